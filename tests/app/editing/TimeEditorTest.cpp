/*
 * Checks the editor for typed times at three levels: the arithmetic that splits, joins and clamps
 * a time, the editor's own screen, and the main screen that opens it and takes its result. An
 * editor starts either with a start and a stop time or, for a bookmark, with one time and a file
 * path. Typed fields are joined into a slider value held within the record, and in range mode the
 * values go into the globals startEditTime and stopEditTime. Done posts a notification, upon which
 * the main screen reads those globals; Cancel in range mode posts nothing.
 */
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/editing/Slider/TimeFields.h"
#include "foundation/DateFormatter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

// Gives the texts in the order of the fields passed, so together with startRow and stopRow a row
// reads hours, minutes, seconds, milliseconds. An empty string is a field that was never written.
std::vector<std::string> rowTexts(std::vector<ui::TextField*> const& fields)
{
    std::vector<std::string> out;
    for (auto* f : fields)
        out.push_back(f->text());
    return out;
}

// Counts the editor's notifications while it lives.
struct Posts {
    // The handlers capture this and are registered under it, and the destructor removes them by
    // the same key. A copy would not be registered, so the object is used where it was made.
    Posts()
    {
        for (char const* name : { "editTimesWasSent", "dissmisPopOver", "bookmarkAddControllerDone",
                                  "bookmarkAddControllerCancel" })
            fnd::NotificationCenter::defaultCenter().addObserver(this, name, [this](fnd::Notification const& n) {
                names.push_back(n.name);
            });
    }
    ~Posts() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> names;
};

// The editor on its own, presented modally in its navigation controller over a plain screen in a shown window.
class TimeEditor : public MainScreenTest {
protected:
    ~TimeEditor() override
    {
        // Alerts are held outside the test object, so one left open by a failed check would be
        // found as the topmost alert by the next test.
        ui::Alert::dismissAllForTesting();
    }

    // The members keep the editor, its root and the window alive. A second call replaces all
    // three, so a reference returned by an earlier call must not be used after it.
    EditTimesViewController& open(std::shared_ptr<EditTimesViewController> editor)
    {
        m_editor = std::move(editor);
        m_root = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        m_window = ui::make<ui::Window>();
        m_window->setRootViewController(m_root);
        m_window->makeKeyAndVisible();
        m_root->present(std::make_shared<ui::NavigationController>(m_editor), false);
        // Runs the main loop so that presentation, layout and first focus are done before a test
        // looks at the fields.
        fnd::RunLoop::main().runFor(0.5);
        return *m_editor;
    }

    bool isShown() const { return m_root->presentedViewController() != nullptr; }

    // Types into the field and leaves it by tapping `next`.
    void typeAndLeave(ui::TextField& field, std::string const& text, ui::TextField& next)
    {
        // A failed ASSERT leaves just this helper, and the calling test goes on. Tapping the next
        // field matters because a row is joined when a field loses the focus, not at each
        // keystroke.
        ASSERT_TRUE(ui::typeInto(field, text));
        ASSERT_TRUE(ui::tap(next));
    }

    void pressDone()
    {
        ASSERT_TRUE(m_editor->navigationItem().rightBarButtonItem()->press());
        // The editor closes over some run-loop time, so isShown would still be true right after
        // the press.
        fnd::RunLoop::main().runFor(0.5);
    }

    std::shared_ptr<EditTimesViewController> m_editor;
    std::shared_ptr<ui::NavigationController> m_root;
    std::shared_ptr<ui::Window> m_window;
};

std::vector<ui::TextField*> startRow(EditTimesViewController& e)
{
    return { e.startTimeTextHH.get(), e.startTimeTextMM.get(), e.startTimeTextSEC.get(), e.startTimeTextMSEC.get() };
}

std::vector<ui::TextField*> stopRow(EditTimesViewController& e)
{
    return { e.stopTimeTextHH.get(), e.stopTimeTextMM.get(), e.stopTimeTextSEC.get(), e.stopTimeTextMSEC.get() };
}

}

// --- The arithmetic --------------------------------------------------------------------------------------------

TEST(TimeFields, SplitsATimeIntoItsRow)
{
    struct Case { float ms; int h, m, s, msec; };
    // Exactly one hour stays 60 minutes, and hours begin one millisecond later: 3600000 gives 0,
    // 60, 0, 0 and 3600001 gives 1, 0, 0, 1. For 3725500 the parts are 3600000 + 2 * 60000 + 5 *
    // 1000 + 500.
    for (auto const& k : std::vector<Case> { { 3600000, 0, 60, 0, 0 }, { 3600001, 1, 0, 0, 1 }, { 999, 0, 0, 0, 999 },
                                             { 0, 0, 0, 0, 0 }, { 65250, 0, 1, 5, 250 }, { 3725500, 1, 2, 5, 500 } }) {
        SCOPED_TRACE(k.ms);
        auto row = edit::splitTime(k.ms);
        EXPECT_EQ(row.hours, k.h);
        EXPECT_EQ(row.minutes, k.m);
        EXPECT_EQ(row.seconds, k.s);
        EXPECT_EQ(row.milliseconds, k.msec);
    }
}

TEST(TimeFields, TypedTextIsReadAsItsLeadingNumberAndNeverGivesANaN)
{
    struct Case { std::string text; double value; };
    // Reading stops at the first character that cannot continue a plain decimal number, so 1e99 is
    // 1, and the words nan and inf have no number at all. 400 nines would overflow a double to
    // infinity and are held at 1e30.
    for (auto const& k : std::vector<Case> { { "", 0 }, { "12", 12 }, { "12abc", 12 }, { "nan", 0 }, { "inf", 0 },
                                             { "1e99", 1 }, { "-5", -5 }, { " 2.5x", 2.5 }, { "+7", 7 }, { ".", 0 },
                                             { std::string(400, '9'), 1e30 } }) {
        SCOPED_TRACE(k.text.substr(0, 20));
        EXPECT_DOUBLE_EQ(edit::fieldNumber(k.text), k.value);
    }
    // Joined and clamped to the record: every field absurd still gives a time inside it.
    std::string const huge(400, '9');
    // This is why the cap is needed: with infinities, hours plus negative seconds would be
    // infinity minus infinity, a NaN. With finite parts the hours dominate, the sum is hugely
    // positive and it clamps to 4000.
    EXPECT_EQ(edit::joinTime(huge, huge, "-" + huge, huge, 4000), 4000);
    EXPECT_EQ(edit::joinTime("", "", "-5", "", 4000), 0);
    EXPECT_EQ(edit::joinTime("0", "0", "4", "5000", 4000), 4000) << "5000 ms in a 4 s record";
    // 1 minute, 2 seconds and 3 milliseconds are 60000 + 2000 + 3 = 62003, well under the limit,
    // so the sum comes back unchanged.
    EXPECT_EQ(edit::joinTime("0", "1", "2", "3", 1e7f), 62003);
    // A NaN compares false with both bounds, so plain minimum and maximum tests would let it
    // through; it has to end as 0.
    EXPECT_EQ(edit::clampTime(std::nan(""), 4000), 0);
}

TEST(TimeFields, FieldRuleByDurationAndRangeInputRule)
{
    struct Rule { float ms; bool h, m, s; };
    // A field opens when the record is at least one of its unit long, with the limit included: 999
    // ms has no seconds, 1000 has. At 3600000 the hours open too, although splitTime writes that
    // very time as 60 minutes.
    for (auto const& k : std::vector<Rule> { { 999, false, false, false }, { 1000, false, false, true },
                                             { 59999, false, false, true }, { 60000, false, true, true },
                                             { 3599999, false, true, true }, { 3600000, true, true, true } }) {
        SCOPED_TRACE(k.ms);
        auto rule = edit::fieldRule(k.ms);
        EXPECT_EQ(rule.hours, k.h);
        EXPECT_EQ(rule.minutes, k.m);
        EXPECT_EQ(rule.seconds, k.s);
    }
    struct Input { std::string text; bool ok; };
    // Range fields take digits and nothing else, so a sign, a point or a space is refused. The
    // empty text must pass, or a field could not be cleared before typing.
    for (auto const& k : std::vector<Input> { { "", true }, { "0", true }, { "123456", true }, { "12a", false },
                                              { "1.5", false }, { "-1", false }, { " ", false } }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(edit::isRangeFieldText(k.text), k.ok);
    }
}

TEST(TimeFields, RangeLengthHasNoLeadingZerosAndNegativeParts)
{
    struct Case { float start, stop; std::string text; bool negative; };
    // Each part carries the sign itself: 1000 - 2500 = -1500 becomes -1 second and -500
    // milliseconds. The negative flag is separate from the text, and equal times are not negative.
    for (auto const& k : std::vector<Case> { { 2500, 1000, "0:0:-1,-500", true }, { 1000, 1000, "0:0:0,0", false },
                                             { 0, 3725500, "1:2:5,500", false }, { 1000, 62003, "0:1:1,3", false } }) {
        SCOPED_TRACE(k.text);
        auto length = edit::rangeLength(k.start, k.stop);
        EXPECT_EQ(length.text, k.text);
        EXPECT_EQ(length.negative, k.negative);
    }
}

// --- The editor's screen ------------------------------------------------------------------------------------------

TEST_F(TimeEditor, RangeModeShowsBothRowsAndRefusesAStartAfterTheStop)
{
    Posts posts;
    // The arguments are duration, start, stop and no record. Start lies after stop on purpose: the
    // editor has to open with such a range and refuse it at Done.
    auto& e = open(std::make_shared<EditTimesViewController>(10000, 2500, 1000, nullptr));
    EXPECT_EQ(e.navigationItem().leftBarButtonItem()->title(), "Cancel");
    EXPECT_EQ(e.navigationItem().rightBarButtonItem()->title(), "Done");
    EXPECT_EQ(e.startTimeLable->text(), "Start record time:");
    EXPECT_EQ(rowTexts(startRow(e)), (std::vector<std::string> { "", "", "2", "500" }))
        << "a 10 s record: hours and minutes are never written";
    EXPECT_EQ(rowTexts(stopRow(e)), (std::vector<std::string> { "", "", "1", "0" }));
    EXPECT_FALSE(e.startTimeTextHH->isEnabled());
    EXPECT_FALSE(e.stopTimeTextMM->isEnabled());
    EXPECT_TRUE(e.stopTimeTextSEC->isEnabled());
    EXPECT_TRUE(e.bookmarkNameText->isHidden());
    EXPECT_TRUE(e.cancelButtonBookmark->isHidden());
    EXPECT_TRUE(e.startButton->isHidden()) << "no record, no bookmark file: no chooser";
    EXPECT_EQ(e.showRecordTime->text(), "0:0:-1,-500");
    EXPECT_EQ(e.showRecordTime->textColor(), ui::Color::redColor());

    // Opening the editor may already have written these globals, so a value no row can produce is
    // put in. Finding -7 afterwards shows that the refused Done did not touch them.
    startEditTime = stopEditTime = -7;
    pressDone();
    ui::Alert* alert = ui::Alert::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Alert");
    EXPECT_EQ(alert->alertMessage(), "The Start time must be less or equal than the Stop time");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Ok" }));
    EXPECT_TRUE(posts.names.empty()) << "nothing handed back";
    EXPECT_EQ(startEditTime, -7);
    EXPECT_TRUE(isShown());
    ASSERT_TRUE(ui::pressAlertButton("Ok"));

    // Typed equal: accepted, handed back and closed.
    typeAndLeave(*e.startTimeTextSEC, "1", *e.startTimeTextMSEC);
    typeAndLeave(*e.startTimeTextMSEC, "0", *e.stopTimeTextSEC);
    EXPECT_EQ(e.showRecordTime->text(), "0:0:0,0");
    EXPECT_NE(e.showRecordTime->textColor(), ui::Color::redColor());
    pressDone();
    EXPECT_EQ(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(posts.names, (std::vector<std::string> { "editTimesWasSent" }));
    EXPECT_EQ(startEditTime, 1000);
    EXPECT_EQ(stopEditTime, 1000);
    EXPECT_FALSE(isShown());
}

TEST_F(TimeEditor, LeavingAFieldJoinsTheRowAndRewritesItOnlyWhenClamped)
{
    auto& e = open(std::make_shared<EditTimesViewController>(4000, 0, 4000, nullptr));
    // The seconds field still holds 0, so the row joins to 5000 ms, is clamped to the 4000 ms
    // record and is written anew as 4 and 0.
    typeAndLeave(*e.startTimeTextMSEC, "5000", *e.startTimeTextSEC);
    EXPECT_EQ(e.sliderStartTime->value(), 4000);
    EXPECT_EQ(rowTexts(startRow(e)), (std::vector<std::string> { "", "", "4", "0" }));

    // Within range the text stays as typed; keystrokes that are not digits are refused in range mode.
    ASSERT_TRUE(ui::typeInto(*e.startTimeTextSEC, "1x.2"));
    EXPECT_EQ(e.startTimeTextSEC->text(), "12");
    ASSERT_TRUE(ui::typeInto(*e.startTimeTextMSEC, "0"));
    typeAndLeave(*e.startTimeTextSEC, "2", *e.stopTimeTextSEC);
    EXPECT_EQ(e.sliderStartTime->value(), 2000);
    EXPECT_EQ(startEditTime, 2000);

    auto& l = open(std::make_shared<EditTimesViewController>(90000, 0, 1000, nullptr));
    typeAndLeave(*l.stopTimeTextSEC, "90", *l.stopTimeTextMSEC);
    EXPECT_EQ(l.sliderStopTime->value(), 90000) << "a 90 s record: 90 in the seconds field is within range";
    EXPECT_EQ(l.stopTimeTextSEC->text(), "90");
    // Now 5 minutes and the 90 seconds left from before join to 390000 ms. Clamping to 90000
    // rewrites the row in normal form, 1 minute 30, while the disabled hours field stays empty.
    typeAndLeave(*l.stopTimeTextMM, "5", *l.stopTimeTextSEC);
    EXPECT_EQ(l.sliderStopTime->value(), 90000);
    EXPECT_EQ(rowTexts(stopRow(l)), (std::vector<std::string> { "", "1", "30", "0" }))
        << "a stop beyond the record shows the duration";
}

TEST_F(TimeEditor, ARecordUnderASecondLeavesOnlyMillisecondsAndFieldsKeepTheirText)
{
    auto& e = open(std::make_shared<EditTimesViewController>(800, 100, 700, nullptr));
    for (auto* f : { e.startTimeTextHH.get(), e.startTimeTextMM.get(), e.startTimeTextSEC.get(),
                     e.stopTimeTextSEC.get() })
        EXPECT_FALSE(f->isEnabled());
    EXPECT_TRUE(e.startTimeTextMSEC->isEnabled());
    e.startTimeTextSEC->setText("3");
    // The drag ends on a whole point of the slider, not exactly at 400, so the text is compared
    // with the value reached, cut to whole milliseconds.
    ASSERT_TRUE(ui::dragSlider(*e.sliderStartTime, 400));
    EXPECT_EQ(e.startTimeTextSEC->text(), "3") << "a disabled field is never rewritten";
    EXPECT_EQ(e.startTimeTextMSEC->text(), std::to_string(int(e.sliderStartTime->value())));
    EXPECT_EQ(startEditTime, e.sliderStartTime->value());
}

TEST_F(TimeEditor, CancelHandsNothingBack)
{
    Posts posts;
    auto& e = open(std::make_shared<EditTimesViewController>(10000, 1000, 2000, nullptr));
    ASSERT_TRUE(ui::dragSlider(*e.sliderStopTime, 8000));
    // The globals change while the slider moves, before any Done, and Cancel does not put them
    // back. It is the lacking notification that keeps the main screen from taking them.
    EXPECT_NEAR(stopEditTime, 8000, 100) << "the app-wide values follow the slider";
    ASSERT_TRUE(e.navigationItem().leftBarButtonItem()->press());
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_TRUE(posts.names.empty());
    EXPECT_FALSE(isShown());
}

TEST_F(TimeEditor, TheStopRowClearsThePhoneKeyboard)
{
    auto& e = open(std::make_shared<EditTimesViewController>(10000, 1000, 2000, nullptr));
    ASSERT_TRUE(ui::tap(*e.stopTimeTextMSEC));
    EXPECT_TRUE(e.keyboardShown);
    EXPECT_FALSE(e.wasTopFieldCliked);
    // A phone keyboard of 216 points leaves the top 264 of 480. All rectangles are converted to
    // window coordinates, so they can be compared with this line however far the content was
    // scrolled.
    double const keyboardTop = 480 - 216;
    ui::Rect const field = e.stopTimeTextMSEC->convertRect(e.stopTimeTextMSEC->bounds(), nullptr);
    EXPECT_LE(field.y() + field.height(), keyboardTop);
    ui::Rect const title = e.stopTimeLable->convertRect(e.stopTimeLable->bounds(), nullptr);
    ui::Rect const visible = e.scrollView->convertRect(e.scrollView->bounds(), nullptr);
    EXPECT_GE(title.y(), visible.y()) << "the row's title stays in sight";
    ui::Rect const slider = e.sliderStopTime->convertRect(e.sliderStopTime->bounds(), nullptr);
    EXPECT_LE(slider.y() + slider.height(), keyboardTop + 0.5);
    // The content has to be taller than the visible area while the keyboard is up, otherwise there
    // would be no room to scroll the stop row above it.
    EXPECT_GT(e.scrollView->contentSize().height, e.scrollView->bounds().height());

    // A start field leaves the content where it is; the hide clears the flags.
    ASSERT_TRUE(ui::tap(*e.startTimeTextMSEC));
    EXPECT_TRUE(e.wasTopFieldCliked);
    e.view()->endEditing(true);
    EXPECT_FALSE(e.keyboardShown);
    EXPECT_FALSE(e.viewMoved);
}

TEST_F(TimeEditor, BookmarkModeTakesAnyTextButKeepsTheTimeInsideTheRecord)
{
    // The default name holds the local time, so the zone is fixed to keep the machine's own
    // setting out. The pattern checks the form of the stamp and not its value.
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    Posts posts;
    // The constructor with one time and a file path selects bookmark mode. The name exists before
    // the view is opened, and the title drops the folder and the .bm ending from the path, leaving
    // Talk.mp3.
    auto editor = std::make_shared<EditTimesViewController>(4000, 1500, "/x/Bookmarks/Talk.mp3.bm");
    std::regex const stamp("Bookmark_\\d{4}-\\d{2}-\\d{2}-\\d{2}:\\d{2}:\\d{2}");
    EXPECT_TRUE(std::regex_match(editor->bookmarkNameStr(), stamp)) << editor->bookmarkNameStr();
    EXPECT_EQ(editor->tabBarItem().title, "Time");
    auto& e = open(editor);
    EXPECT_EQ(e.startTimeLable->text(), "Bookmark time(Talk.mp3)");
    EXPECT_EQ(e.navigationItem().leftBarButtonItem()->customView()->accessibilityLabel(), "Back");
    for (ui::View* v : std::initializer_list<ui::View*> { e.sliderStopTime.get(), e.stopTimeTextSEC.get(),
                                                          e.showRecordTime.get(), e.startButton.get() })
        EXPECT_TRUE(v->isHidden());
    EXPECT_FALSE(e.bookmarkNameText->isHidden());
    EXPECT_TRUE(e.bookmarkNameText->isFirstResponder()) << "the name takes the focus";
    EXPECT_EQ(e.bookmarkNameText->text(), e.bookmarkNameStr());
    EXPECT_EQ(rowTexts(startRow(e)), (std::vector<std::string> { "", "", "1", "500" }));

    // Done without typing keeps the default name and the time.
    pressDone();
    EXPECT_EQ(posts.names, (std::vector<std::string> { "bookmarkAddControllerDone" }));
    EXPECT_EQ(e.bookmarkTime(), 1500);
    EXPECT_TRUE(std::regex_match(e.bookmarkNameStr(), stamp));
    EXPECT_TRUE(isShown()) << "the container decides";
    EXPECT_EQ(ui::Alert::topmost(), nullptr);

    struct Case { std::string text; float time; };
    // The time is the seconds text times 1000, clamped to 0 through 4000: 1e99 reads as 1 and
    // gives 1000, -5 gives 0, and 12abc reads as 12 and is cut to 4000.
    for (auto const& k : std::vector<Case> { { "nan", 0 }, { "inf", 0 }, { "1e99", 1000 }, { "-5", 0 }, { "", 0 },
                                             { "12abc", 4000 } }) {
        SCOPED_TRACE(k.text);
        // Reset in each round, since the editor opened with 500 here and a clamped time may have
        // rewritten the row. Setting texts directly also leaves out keystrokes and the focus, so
        // Done has to read the fields itself.
        e.startTimeTextMSEC->setText("0");
        e.startTimeTextSEC->setText(k.text);
        pressDone();
        EXPECT_TRUE(std::isfinite(e.bookmarkTime()));
        EXPECT_EQ(e.bookmarkTime(), k.time);
    }
    e.startTimeTextSEC->setText("2");
    ASSERT_TRUE(ui::tap(*e.bookmarkNameText));
    // The default name fills the field, so it is selected first to let the typed name replace it.
    e.bookmarkNameText->selectAll();
    ASSERT_TRUE(ui::typeInto(*e.bookmarkNameText, "Chorus"));
    pressDone();
    EXPECT_EQ(e.bookmarkNameStr(), "Chorus");
    EXPECT_EQ(e.bookmarkTime(), 2000);
    // The time the editor was opened with is kept apart from the edited one, and a Done that
    // yields 2000 leaves it at 1500.
    EXPECT_EQ(e.bookmarkTimeOriginal, 1500);

    ASSERT_TRUE(ui::tap(*e.navigationItem().leftBarButtonItem()->customView()));
    // The earlier presses of Done have each left an entry in the list, so the newest one is
    // checked.
    EXPECT_EQ(posts.names.back(), "bookmarkAddControllerCancel");
}

// --- The main screen's side -----------------------------------------------------------------------------------

namespace {

// Puts the real main screen into a navigation controller in a shown window, so the clock can
// present the editor and the whole way there and back is tested. The shared audio state and open
// alerts are cleared at the end.
class TimeEditorOnScreen : public MainScreenTest {
protected:
    ~TimeEditorOnScreen() override
    {
        auto& audio = Screen::getAudioController();
        audio.setEAudioState(kAudioStopped);
        ui::Alert::dismissAllForTesting();
    }

    // A 10 s record selected in audio-edit mode, its screen in a shown window.
    Screen& inEditMode()
    {
        writeWav("a.wav", 10000);
        auto& s = make();
        m_window = ui::make<ui::Window>();
        m_window->setRootViewController(std::make_shared<ui::NavigationController>(m_screen));
        m_window->makeKeyAndVisible();
        fnd::RunLoop::main().runFor(0.5);
        s.selected = 0;
        s.appendButton();
        EXPECT_TRUE(s.isAppendActive);
        return s;
    }

    // Returns null when nothing is presented or when something other than the editor is on top; a
    // dynamic_cast of a null pointer is null again. The editor belongs to the screen, so ask anew
    // after each opening.
    EditTimesViewController* editor()
    {
        auto* nav = dynamic_cast<ui::NavigationController*>(m_screen->presentedViewController());
        return nav ? dynamic_cast<EditTimesViewController*>(nav->topViewController()) : nullptr;
    }

    std::shared_ptr<ui::Window> m_window;
};

}

TEST_F(TimeEditorOnScreen, TheClockOpensTheEditorOnlyWhereItMay)
{
    auto& s = inEditMode();
    // The tap on the time label, as a person does it, with the markers at the end of the record.
    ASSERT_TRUE(ui::tap(*s.currentTime));
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->sliderStartTime->value(), 10000);
    EXPECT_EQ(editor()->sliderStopTime->value(), 10000);
    EXPECT_EQ(editor()->durationTime(), 10000);
    s.presentedViewController()->dismiss(false);
    fnd::RunLoop::main().runFor(0.5);

    auto& audio = Screen::getAudioController();
    struct Case { char const* name; bool mode; bool insert; std::int32_t state; bool opens; };
    // The editor opens in edit mode with no insert armed, and while audio is neither being
    // recorded nor played. Both paused states count as standing still and allow it.
    for (auto const& k : std::vector<Case> { { "outside the mode", false, false, kAudioStopped, false },
                                             { "an insert armed", true, true, kAudioStopped, false },
                                             { "recording", true, false, kAudioRecording, false },
                                             { "playing", true, false, kAudioPlaying, false },
                                             { "recording paused", true, false, kAudioRecordingPaused, true },
                                             { "playback paused", true, false, kAudioPlaybackPaused, true },
                                             { "stopped", true, false, kAudioStopped, true } }) {
        SCOPED_TRACE(k.name);
        s.isAppendActive = k.mode;
        s.isInsertActive = k.insert;
        audio.setEAudioState(k.state);
        s.tauchClock();
        fnd::RunLoop::main().runFor(0.5);
        EXPECT_EQ(editor() != nullptr, k.opens);
        // An editor left open would be found again in the next row and make a refused opening look
        // like a successful one.
        if (auto* shown = s.presentedViewController()) {
            shown->dismiss(false);
            fnd::RunLoop::main().runFor(0.5);
        }
    }
}

TEST_F(TimeEditorOnScreen, DoneSetsExactlyTheTypedRangeAndCancelNothing)
{
    auto& s = inEditMode();
    auto& slider = *s.progressBar2;
    s.tauchClock();
    fnd::RunLoop::main().runFor(0.5);
    auto* e = editor();
    ASSERT_NE(e, nullptr);
    // Each row is joined from its fields: 2 * 1000 + 500 = 2500 and 7 * 1000 + 0 = 7000. Both
    // markers stood at 10000 when the editor opened, so both ends have to change.
    ASSERT_TRUE(ui::typeInto(*e->startTimeTextSEC, "2"));
    ASSERT_TRUE(ui::typeInto(*e->startTimeTextMSEC, "500"));
    ASSERT_TRUE(ui::typeInto(*e->stopTimeTextSEC, "7"));
    ASSERT_TRUE(ui::typeInto(*e->stopTimeTextMSEC, "0"));
    ASSERT_TRUE(e->navigationItem().rightBarButtonItem()->press());
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(s.presentedViewController(), nullptr);
    EXPECT_EQ(slider.leftValue(), 2500);
    EXPECT_EQ(slider.rightValue(), 7000);
    EXPECT_EQ(s.startAppendTime, 2500);
    EXPECT_EQ(s.stopAppendTime, 7000);
    // The label shows hundredths and not milliseconds, so 2500 reads 0:02,50.
    EXPECT_EQ(s.currentTime->text(), "0:02,50-0:07,00");
    EXPECT_TRUE(s.navigationItem().leftBarButtonItems()[0]->isEnabled()) << "trim offered";

    // Cancel after moving a slider: the range stays.
    s.tauchClock();
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_NE(editor(), nullptr);
    // Dragging changes the app-wide start time at once. The range on the main screen must still be
    // the one set by the last Done. The pointer e belongs to the closed editor, hence the new
    // lookup.
    ASSERT_TRUE(ui::dragSlider(*editor()->sliderStartTime, 100));
    ASSERT_TRUE(editor()->navigationItem().leftBarButtonItem()->press());
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(slider.leftValue(), 2500);
    EXPECT_EQ(slider.rightValue(), 7000);
    EXPECT_EQ(s.currentTime->text(), "0:02,50-0:07,00");
}

TEST_F(TimeEditorOnScreen, ARangeWhollyRightOfTheRightMarkerEndsAsExactlyThatRange)
{
    auto& s = inEditMode();
    auto& slider = *s.progressBar2;
    struct Case { float left, right, start, stop; };
    // Single setters would fail in either order. Moving 1000-2000 to 6000-8000 left first stops
    // the left at 2000; moving 6000-8000 to 1000-2000 right first stops the right at 6000. Both
    // ends have to be set together.
    for (auto const& k : std::vector<Case> { { 1000, 2000, 6000, 8000 }, { 6000, 8000, 1000, 2000 },
                                             { 1000, 2000, 1500, 9000 } }) {
        SCOPED_TRACE(k.start);
        slider.setLeftAndRight(k.left, k.right);
        startEditTime = k.start;
        stopEditTime = k.stop;
        // The notification carries no times itself, so the two globals must be filled before it is
        // posted.
        fnd::NotificationCenter::defaultCenter().post("editTimesWasSent", nullptr);
        EXPECT_EQ(slider.leftValue(), k.start);
        EXPECT_EQ(slider.rightValue(), k.stop);
        EXPECT_EQ(s.startAppendTime, k.start);
        EXPECT_EQ(s.stopAppendTime, k.stop);
    }
    // The label follows the last row: 1500 reads 0:01,50 and 9000 reads 0:09,00.
    EXPECT_EQ(s.currentTime->text(), "0:01,50-0:09,00");
}
