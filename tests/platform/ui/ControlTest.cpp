/*
 * Sends touches, keys and gestures through a window to buttons, sliders, switches, segments, text
 * fields, pickers and the edit menu, and checks what they report back. The usual path is to add a
 * control to the fixture's window, hook up its events with record(), act on it through the window
 * and compare the log. Some controls are tested without a window, where only their values and not
 * their touch handling matter. Observers and delegates local to a test are detached at its end
 * where something longer-lived still refers to them.
 */
#include "UiTest.h"

#include "foundation/NotificationCenter.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// A window with a few controls, and a log of the events each sends.
class UiControlTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window = make<Window>();
        window->makeKeyAndVisible();
    }

    // Adds one target per event, with this as the key, so a single removeTarget(this) takes all of
    // them off. The name goes into each entry ("b:down") so that several controls can share the
    // log; it is copied into the closure along with e, since both are gone by the time an event
    // fires.
    void record(Control& c, std::string const& name)
    {
        struct E {
            unsigned event;
            char const* text;
        };
        for (auto e : { E { TouchDown, "down" }, E { TouchUpInside, "upInside" }, E { TouchUpOutside, "upOutside" },
                        E { TouchCancel, "cancel" }, E { ValueChanged, "changed" }, E { TouchDragExit, "exit" } })
            c.addTarget(this, [this, name, e](Control&) { log.push_back(name + ":" + e.text); }, e.event);
    }

    std::shared_ptr<Window> window;
    std::vector<std::string> log;
};

}

TEST_F(UiControlTest, TapSendsTouchDownThenUpInside)
{
    auto button = make<Button>(Rect { 20, 20, 100, 44 });
    window->addSubview(button);
    record(*button, "b");
    EXPECT_TRUE(tap(*button));
    EXPECT_EQ(log, (std::vector<std::string> { "b:down", "b:upInside" }));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(UiControlTest, ReleasingFarOutsideSendsUpOutside)
{
    auto button = make<Button>(Rect { 20, 20, 100, 44 });
    window->addSubview(button);
    record(*button, "b");
    EXPECT_TRUE(pressAndRelease(*button, Release::Outside));
    // Leaving the button is reported on its own, between the press and the release.
    EXPECT_EQ(log, (std::vector<std::string> { "b:down", "b:exit", "b:upOutside" }));
}

TEST_F(UiControlTest, ReleasingWithinTheSlopStillCountsAsInside)
{
    auto button = make<Button>(Rect { 100, 100, 100, 44 });
    window->addSubview(button);
    record(*button, "b");
    window->touchDown({ 150, 120 });
    // The bottom edge is at 100 + 44 = 144, so 200 is outside the frame but near enough to count;
    // only the last event is checked here.
    window->touchMove({ 150, 200 });   // 56 points below the bottom edge
    window->touchUp({ 150, 200 });
    EXPECT_EQ(log.back(), "b:upInside");
}

TEST_F(UiControlTest, DisabledHiddenAndCoveredButtonsGetNothing)
{
    auto button = make<Button>(Rect { 20, 20, 100, 44 });
    window->addSubview(button);
    record(*button, "b");
    button->setEnabled(false);
    EXPECT_FALSE(tap(*button));
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_FALSE(tap(*button));
    button->setHidden(false);
    // Spans y 0 to 100 and so lies over the whole button, which ends at 64. Being added later, it
    // is in front.
    auto cover = make<View>(Rect { 0, 0, 320, 100 });
    window->addSubview(cover);
    EXPECT_FALSE(tap(*button));
    // Checked once for all three refusals: disabled, hidden and covered.
    EXPECT_TRUE(log.empty());
    cover->setUserInteractionEnabled(false);   // a view that takes no touches lets them through
    EXPECT_TRUE(tap(*button));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(UiControlTest, RemovedTargetsAreNotCalled)
{
    auto button = make<Button>(Rect { 20, 20, 100, 44 });
    window->addSubview(button);
    int other = 0;
    // Uses the address of the counter as a second key, to show that removing one target leaves the
    // others in place.
    button->addTarget(&other, [&](Control&) { ++other; }, TouchUpInside);
    record(*button, "b");
    button->removeTarget(this);
    tap(*button);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(other, 1);
}

TEST_F(UiControlTest, ButtonShowsTheValuesOfItsState)
{
    Button b(Rect { 0, 0, 100, 40 });
    b.setTitle("Record");
    b.setTitle("Stop", StateSelected);
    b.setImage(Image::named("record"));
    b.setTitleColor(Color::redColor(), StateHighlighted);
    EXPECT_EQ(b.currentTitle(), "Record");
    b.setSelected(true);
    EXPECT_EQ(b.currentTitle(), "Stop");
    // No image was set for the selected state, so the Normal one is used.
    EXPECT_EQ(b.currentImage().name(), "record");   // falls back to Normal
    b.setSelected(false);
    b.setHighlighted(true);
    EXPECT_EQ(b.currentTitleColor(), Color::redColor());
    // Highlighted has a color of its own but no title, so the two values come from different
    // states at the same time.
    EXPECT_EQ(b.titleLabel().text(), "Record");
    fnd::Dictionary d;
    b.describe(d);
    EXPECT_EQ(d["text"].stringValue(), "Record");
    EXPECT_EQ(d["image"].stringValue(), "record");
}

TEST_F(UiControlTest, SliderDraggedToAValueSendsChangesAndTouchUp)
{
    auto slider = make<Slider>(Rect { 20, 200, 280, 31 });
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    window->addSubview(slider);
    record(*slider, "s");
    EXPECT_TRUE(dragSlider(*slider, 75));
    EXPECT_NEAR(slider->value(), 75, 0.01);
    EXPECT_EQ(log.front(), "s:down");
    EXPECT_EQ(log.back(), "s:upInside");
    // A continuous slider reports along the way, so the number of changes depends on the steps of
    // the drag; only a lower bound is fixed.
    EXPECT_GE(std::count(log.begin(), log.end(), "s:changed"), 2);   // continuous

    log.clear();
    slider->setContinuous(false);
    dragSlider(*slider, 10);
    // When not continuous, the whole drag gives a single change.
    EXPECT_EQ(std::count(log.begin(), log.end(), "s:changed"), 1);
    EXPECT_NEAR(slider->value(), 10, 0.01);
}

TEST_F(UiControlTest, SliderValueIsClampedAndATouchOffTheThumbMovesNothing)
{
    Slider s(Rect { 0, 0, 200, 31 });
    s.setMaximumValue(10);
    s.setValue(42);
    EXPECT_EQ(s.value(), 10);
    // Lowering the maximum pulls the current value down with it, from 10 to 5, with no call to
    // setValue.
    s.setMaximumValue(5);
    EXPECT_EQ(s.value(), 5);

    auto slider = make<Slider>(Rect { 20, 200, 280, 31 });
    window->addSubview(slider);
    record(*slider, "s");
    // The track itself doesn't take the value: a drag has to start on the thumb, which sits at the
    // left end here.
    window->touchDown({ 250, 215 });   // on the track, far from the thumb at 0
    window->touchMove({ 260, 215 });
    window->touchUp({ 260, 215 });
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "s:changed"), 0);
}

TEST_F(UiControlTest, SwitchAndSegmentsChangeOnTap)
{
    auto sw = make<Switch>(Rect { 20, 20, 10, 10 });
    // The switch keeps its own size and ignores the 10 by 10 it was given.
    EXPECT_EQ(sw->frame().size, (Size { 51, 31 }));
    auto seg = make<SegmentedControl>(std::vector<std::string> { "One", "Two", "Three" });
    seg->setFrame({ 20, 100, 300, 29 });
    window->addSubview(sw);
    window->addSubview(seg);
    record(*sw, "sw");
    record(*seg, "seg");
    tap(*sw);
    EXPECT_TRUE(sw->isOn());
    // Three segments share 300 points from x = 20, 100 each, so the last covers 220 to 320 and 270
    // picks index 2.
    window->touchDown({ 270, 110 });
    window->touchUp({ 270, 110 });
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    window->touchDown({ 270, 110 });   // the same segment again: no change
    window->touchUp({ 270, 110 });
    EXPECT_EQ(std::count(log.begin(), log.end(), "sw:changed"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "seg:changed"), 1);
}

TEST_F(UiControlTest, TapRecognizerOnAViewLeavesTheButtonInsideItsTaps)
{
    auto panel = make<View>(Rect { 0, 0, 320, 200 });
    auto button = make<Button>(Rect { 20, 20, 100, 44 });
    panel->addSubview(button);
    window->addSubview(panel);
    record(*button, "b");
    int taps = 0;
    auto recognizer = std::make_shared<TapGestureRecognizer>();
    recognizer->addTarget(this, [&](GestureRecognizer& g) {
        // Counts only the end of the gesture, so other state changes can't add to the number.
        if (g.state() == GestureRecognizer::State::Ended)
            ++taps;
    });
    panel->addGestureRecognizer(recognizer);

    tap(*button);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(log.back(), "b:upInside");
    // Inside the panel but outside the button, which ends at x = 120 and y = 64.
    tapAt(*window, { 200, 150 });
    EXPECT_EQ(taps, 1);
}

TEST_F(UiControlTest, LongPressBeginsAfterItsDurationAndCancelsTheTouch)
{
    auto row = make<View>(Rect { 0, 0, 320, 44 });
    window->addSubview(row);
    std::vector<GestureRecognizer::State> states;
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->addTarget(this, [&](GestureRecognizer& g) { states.push_back(g.state()); });
    row->addGestureRecognizer(press);

    // True although no gesture began, so the result doesn't say whether the press was recognized;
    // the recorded states do.
    EXPECT_TRUE(longPress(*row, 0.4));
    EXPECT_TRUE(states.empty());   // released too soon
    EXPECT_TRUE(longPress(*row, 0.6));
    EXPECT_EQ(states, (std::vector<GestureRecognizer::State> { GestureRecognizer::State::Began,
                                                                 GestureRecognizer::State::Ended }));
}

TEST_F(UiControlTest, TextFieldAsksItsDelegateForEveryCharacter)
{
    struct Delegate : TextFieldDelegate {
        std::vector<std::string> asked;
        int returns = 0;
        int ended = 0;
        bool shouldChangeCharacters(TextField&, TextRange r, std::string const& s) override
        {
            // Written as location+length:text. Typing has length 0 at the cursor; deleting has the
            // length to remove and an empty text.
            asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
            return s != "/";
        }
        bool textFieldShouldReturn(TextField& f) override
        {
            ++returns;
            // Giving up first responder here is what ends the editing, so one Return raises both
            // counters.
            f.resignFirstResponder();
            return true;
        }
        void textFieldDidEndEditing(TextField&) override { ++ended; }
    } delegate;
    auto field = make<TextField>(Rect { 20, 20, 200, 30 });
    field->setDelegate(&delegate);
    window->addSubview(field);
    int changes = 0;
    field->addTarget(this, [&](Control&) { ++changes; }, EditingChanged);

    EXPECT_TRUE(typeInto(*field, "a/b"));
    EXPECT_EQ(field->text(), "ab");
    // One each for "a" and "b"; the refused "/" changes nothing and sends no event.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(window->pressKey(Key::Backspace));
    EXPECT_EQ(field->text(), "a");
    // "b" is asked for at 1, the same place as "/", because the refused character never moved the
    // cursor. Backspace then asks to remove one unit at 1.
    EXPECT_EQ(delegate.asked, (std::vector<std::string> { "0+0:a", "1+0:/", "1+0:b", "1+1:" }));
    window->pressKey(Key::Return);
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_EQ(delegate.ended, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(window->typeText("x"));   // nobody takes text now
}

TEST_F(UiControlTest, TextRangesCountUtf16UnitsAndDeletionTakesWholeCharacters)
{
    struct Delegate : TextFieldDelegate {
        std::vector<std::string> asked;
        bool shouldChangeCharacters(TextField& f, TextRange r, std::string const& s) override
        {
            // Offsets count UTF-16 units, so a character outside the basic plane moves the next
            // one by 2: the emoji at 2 puts the thumb at 4.
            asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
            // What the delegate cuts out by the range is exactly what goes, never half of a character.
            auto bytes = utf8Bytes(f.text(), r);
            // An empty result would mean that the range cuts a character's units in two or runs
            // past the text. Being in the callback, this is checked for each edit, typed or
            // deleted.
            EXPECT_TRUE(bytes) << asked.back();
            return true;
        }
    } delegate;
    auto field = make<TextField>(Rect { 20, 20, 200, 30 });
    field->setDelegate(&delegate);
    window->addSubview(field);
    std::string const thumb = "👍🏽";                    // a thumb and its skin tone
    std::string const family = "👨‍👩‍👧";   // three joined by joiners
    std::string const accent = "é";                                // e and a combining acute
    for (std::string const& s : { std::string("é"), std::string("ß"), std::string("😀"), thumb, family, accent })
        ASSERT_TRUE(typeInto(*field, s));
    // Typed a character (code point) at a time, each at its UTF-16 place.
    EXPECT_EQ(delegate.asked, (std::vector<std::string> { "0+0:\u00e9", "1+0:\u00df", "2+0:\U0001F600", "4+0:\U0001F44D",
                                                          "6+0:\U0001F3FD", "8+0:\U0001F468", "10+0:\u200D",
                                                          "11+0:\U0001F469", "13+0:\u200D", "14+0:\U0001F467",
                                                          "16+0:e", "17+0:\u0301" }));
    delegate.asked.clear();
    std::vector<std::string> left;
    while (!field->text().empty()) {
        // Stops the loop if the key isn't taken; otherwise the text would never become empty.
        ASSERT_TRUE(window->pressKey(Key::Backspace));
        left.push_back(field->text());
    }
    // Deletion takes what the reader sees as one character, though it was typed in several parts:
    // e and its accent are 2 units at 16, the family is 2+1+2+1+2 = 8 units at 8, and the thumb
    // with its skin tone is 4 units at 4.
    EXPECT_EQ(delegate.asked, (std::vector<std::string> { "16+2:", "8+8:", "4+4:", "2+2:", "1+1:", "0+1:" }));
    EXPECT_EQ(left, (std::vector<std::string> { "éß😀" + thumb + family, "éß😀" + thumb,
                                                "éß😀", "éß", "é", "" }));

    field->setText("a😀b");
    field->selectAll();
    // The text is 1 + 2 + 1 = 4 UTF-16 units, but 1 + 4 + 1 = 6 bytes in UTF-8.
    EXPECT_EQ(field->selectedRange(), (TextRange { 0, 4 }));
    // The range is a location and a length in UTF-16 units, while the pair is a begin and an end
    // in bytes. Units 1+2 are the emoji, bytes 1 to 5. The last case has a length that would wrap
    // around if simply added to the location, and must still be refused.
    struct Case { TextRange range; std::optional<std::pair<std::size_t, std::size_t>> bytes; };
    for (auto const& c : std::vector<Case> {
             { { 0, 1 }, std::pair<std::size_t, std::size_t> { 0, 1 } },
             { { 1, 2 }, std::pair<std::size_t, std::size_t> { 1, 5 } },
             { { 1, 1 }, std::nullopt },   // half of the emoji's surrogate pair
             { { 3, 1 }, std::pair<std::size_t, std::size_t> { 5, 6 } },
             { { 4, 1 }, std::nullopt },   // past the end
             { { 1, SIZE_MAX }, std::nullopt } }) {
        SCOPED_TRACE(std::to_string(c.range.location) + "+" + std::to_string(c.range.length));
        EXPECT_EQ(utf8Bytes(field->text(), c.range), c.bytes);
    }
    field->setDelegate(nullptr);   // the delegate goes before the window
}

TEST_F(UiControlTest, NumberPadFieldsTakeDigitsOnlyAndSecureFieldsShowBullets)
{
    auto field = make<TextField>(Rect { 20, 20, 200, 30 });
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setSecureTextEntry(true);
    window->addSubview(field);
    typeInto(*field, "12a3");
    EXPECT_EQ(field->text(), "123");
    // One bullet for each digit kept; text() still gives the real value.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022");
    fnd::Dictionary d;
    field->describe(d);
    EXPECT_EQ(d["text"].stringValue(), "\u2022\u2022\u2022");   // the dump never shows a secret
}

TEST_F(UiControlTest, PickerPicksTellTheDelegateAndCodeSelectionsDoNot)
{
    struct Formats : PickerViewDataSource, PickerViewDelegate {
        std::vector<std::string> names { "MP3 128", "MP3 192", "WAV 44.1" };
        std::vector<std::int64_t> picked;
        std::int64_t numberOfComponents(PickerView&) override { return 1; }
        std::int64_t numberOfRows(PickerView&, std::int64_t) override { return std::int64_t(names.size()); }
        std::string titleForRow(PickerView&, std::int64_t row, std::int64_t) override { return names[std::size_t(row)]; }
        void didSelectRow(PickerView&, std::int64_t row, std::int64_t) override { picked.push_back(row); }
    } formats;
    // Declared after its data source, so it is destroyed first and never holds a pointer to a dead
    // object.
    PickerView picker;
    picker.setDelegate(&formats);
    picker.setDataSource(&formats);
    // Three rows make 2 the last index. Selecting from code clamps to it and tells the delegate
    // nothing, while pick acts for the person: it reports row 1 and refuses row 3 without
    // clamping.
    picker.selectRow(7, 0);   // clamped
    EXPECT_EQ(picker.selectedRow(0), 2);
    EXPECT_TRUE(formats.picked.empty());
    EXPECT_TRUE(picker.pick(1));
    EXPECT_FALSE(picker.pick(3));
    EXPECT_EQ(formats.picked, (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(picker.titleForRow(picker.selectedRow(0), 0), "MP3 192");
}

TEST_F(UiControlTest, EditMenuRunsTheChosenItemAndSaysItHid)
{
    auto& menu = MenuController::shared();
    // Hides the fixture's log of the same name, so only the menu's entries are compared.
    std::vector<std::string> log;
    fnd::NotificationCenter::defaultCenter().addObserver(this, MenuController::kDidHideMenu,
                                                         [&](auto const&) { log.push_back("hidden"); });
    menu.setMenuItems({ { "Rename", [&] { log.push_back("rename"); } }, { "Delete", [&] { log.push_back("delete"); } } });
    EXPECT_FALSE(menu.chooseItem("Rename"));   // not shown yet
    menu.setTargetRect({ 0, 0, 320, 44 }, window.get());
    menu.setMenuVisible(true);
    // An unknown title is refused and leaves the menu up, which is why "Rename" can still be
    // chosen next.
    EXPECT_FALSE(menu.chooseItem("Copy"));
    EXPECT_TRUE(menu.chooseItem("Rename"));
    // The menu is hidden before the item's action runs, so an action finds it already gone.
    EXPECT_EQ(log, (std::vector<std::string> { "hidden", "rename" }));
    EXPECT_FALSE(menu.isMenuVisible());
    // The observer holds a reference to the local log, so it must not outlive this test.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(UiControlTest, CountDownPickerKeepsWholeMinutes)
{
    DatePicker picker;
    picker.setDatePickerMode(DatePicker::Mode::CountDownTimer);
    int changes = 0;
    picker.addTarget(this, [&](Control&) { ++changes; }, ValueChanged);
    picker.setCountDownDuration(125);
    // 125 seconds are cut down to 2 whole minutes. Setting from code sends no ValueChanged;
    // picking does.
    EXPECT_EQ(picker.countDownDuration(), 120);
    EXPECT_EQ(changes, 0);
    picker.pickCountDownDuration(48 * 3600);
    // Two days are held to the longest duration, 23 hours 59 minutes, or 86340 seconds.
    EXPECT_EQ(picker.countDownDuration(), 24 * 3600 - 60);
    EXPECT_EQ(changes, 1);
}

TEST_F(UiControlTest, SelectedTextIsReplacedByTypingAndTheKeyboardIsAnnounced)
{
    std::vector<std::string> keyboard;
    for (auto name : { TextField::kKeyboardWillShow, TextField::kKeyboardWillHide })
        fnd::NotificationCenter::defaultCenter().addObserver(this, name, [&keyboard](fnd::Notification const& n) {
            // Element 1 of the end frame is its y: 264 when the keyboard is up and 480 when it has
            // gone, 216 points lower.
            keyboard.push_back(n.name + " " + n.userInfo["endFrame"].at(1).stringValue());
        });
    auto field = make<TextField>(Rect { 20, 20, 200, 30 });
    field->setText("Rec 2024");
    window->addSubview(field);
    tap(*field);
    field->selectAll();
    window->typeText("Lecture");
    EXPECT_EQ(field->text(), "Lecture");
    field->selectAll();
    // With a selection Backspace removes all of it, not just the last character.
    window->pressKey(Key::Backspace);
    EXPECT_EQ(field->text(), "");
    field->resignFirstResponder();
    EXPECT_EQ(keyboard, (std::vector<std::string> { std::string(TextField::kKeyboardWillShow) + " 264",
                                                    std::string(TextField::kKeyboardWillHide) + " 480" }));
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(UiControlTest, PanReportsItsTranslationFromBeganToEnded)
{
    auto marker = make<ImageView>(Rect { 100, 100, 16, 16 });
    // Set on purpose, since a view with it off lets touches through to what lies behind.
    marker->setUserInteractionEnabled(true);
    window->addSubview(marker);
    std::vector<std::string> seen;
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget(this, [&](GestureRecognizer& g) {
        auto t = static_cast<PanGestureRecognizer&>(g).translationIn(window.get());
        seen.push_back(std::to_string(int(g.state())) + ":" + std::to_string(int(t.x)));
    });
    marker->addGestureRecognizer(pan);
    // Four steps of 10 points each. The first reaches just 10, which isn't past the threshold, so
    // the pan begins at the second with 20 already covered and ends at 40.
    drag(*window, { 108, 108 }, { 148, 108 }, 4);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "1:20");   // began once past 10 points
    EXPECT_EQ(seen.back(), "3:40");
    // Back to its starting state after the end, ready for another gesture.
    EXPECT_EQ(pan->state(), GestureRecognizer::State::Possible);
    tap(*marker);   // a tap is no pan
    EXPECT_EQ(seen.back(), "3:40");
}
