/*
 * Sends text commands to a host::AutomationSession and checks both the JSON answer and what the
 * touched views report. The fixture builds a window, passes it to the session in an Environment
 * and gathers the parsed answers in a vector; ask() submits lines, lets the main run loop run and
 * returns the newest answer. Controls, recognisers and the table's delegate write into counters
 * and vectors of the fixture, which the tests compare with the answers. Run loop and application
 * are shared by the whole process, so SetUp resets them before it builds the screen, and TearDown
 * destroys the session ahead of the views it works on.
 */
#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "host/AutomationSession.h"
#include "host/detail/EventMapper.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/GestureRecognizer.h"
#include "ui/Menu.h"
#include "ui/Layer.h"
#include "ui/TableView.h"
#include "ui/TreeDump.h"
#include "ui/Window.h"

// The gesture commands against a small screen: a table of 30 rows with a play button in each row (shown in the
// even rows only), a slider, a pad with long-press, pan and swipe recognisers, two buttons named "deleteButton"
// (one hidden) and one more under a hidden panel.

namespace {

// Feeds the table and notes which rows were selected, played or deleted. A delete is noted but not
// carried out: the row count stays as it was.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::int64_t numberOfRows(ui::TableView&, std::int64_t) override { return rows; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath p) override
    {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) {
            // The button is made once per cell and stays with it through reuse, so whatever
            // depends on the row must be set after this branch.
            cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "row");
            auto play = ui::make<ui::Button>(ui::Rect { 250, 7, 60, 30 });
            play->setName("playButton");
            cell->contentView().addSubview(play);
        }
        cell->textLabel().setText("Record " + std::to_string(p.row));
        auto* play = static_cast<ui::Button*>(cell->viewNamed("playButton"));
        // Set both ways, since a reused cell may come from a row of the other parity: row 26 gives
        // 26 % 2 = 0 and shows the button, row 25 gives 1 and hides it.
        play->setHidden(p.row % 2 == 1);
        // A reused button still carries the action of its former row; without the removal one tap
        // would note that row as well as the present one.
        play->removeTarget(this);
        // The path is copied into the action because p is gone when this call returns, well before
        // a tap arrives.
        play->addTarget(this, [this, p](ui::Control&) { played.push_back(p.row); }, ui::TouchUpInside);
        return cell;
    }
    void didSelectRow(ui::TableView&, ui::IndexPath p) override { selected.push_back(p.row); }
    void commitEditingStyle(ui::TableView&, ui::CellEditingStyle, ui::IndexPath p) override { deleted.push_back(p.row); }

    std::int64_t rows = 30;
    std::vector<std::int64_t> selected, played, deleted;
};

class Sheet : public ui::ActionSheetDelegate {
public:
    void clickedButtonAtIndex(ui::ActionSheet&, std::int64_t index) override { clicked = index; }
    // Starts below zero so that a click on button 0 can be told from no click.
    std::int64_t clicked = -2;
};

class AutomationGestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These three hold state for the whole process, so they are cleared before the window is
        // made and shown; otherwise a test could start with what the last one left.
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::MenuController::shared().resetForTesting();
        window = std::make_shared<ui::Window>(ui::Rect { 0, 0, 320, 480 });
        window->makeKeyAndVisible();

        table = ui::make<ui::TableView>(ui::Rect { 0, 0, 320, 220 });
        table->setName("list");
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(table);

        volume = ui::make<ui::Slider>(ui::Rect { 10, 230, 300, 30 });
        volume->setName("volume");
        // With a range of 0 to 2 the slide test can ask for 1.5 or 2 and have 2.5 refused.
        volume->setMaximumValue(2);
        volume->addTarget(this, [this](ui::Control&) { ++volumeChanges; }, ui::ValueChanged);
        window->addSubview(volume);

        pad = ui::make<ui::View>(ui::Rect { 10, 270, 300, 100 });
        pad->setName("pad");
        longPress = std::make_shared<ui::LongPressGestureRecognizer>();
        longPress->addTarget(this, [this](ui::GestureRecognizer& g) { pressStates.push_back(g.state()); });
        pan = std::make_shared<ui::PanGestureRecognizer>();
        pan->setCancelsTouchesInView(false);
        // Overwritten at every call of the action, so it shows how far a drag has come midway and
        // keeps the final translation after the release.
        pan->addTarget(this, [this](ui::GestureRecognizer&) { panned = pan->translationIn(nullptr); });
        swipe = std::make_shared<ui::SwipeGestureRecognizer>();
        swipe->setDirection(ui::SwipeGestureRecognizer::Up);
        swipe->addTarget(this, [this](ui::GestureRecognizer&) { ++swipes; });
        for (auto const& r : std::vector<std::shared_ptr<ui::GestureRecognizer>> { longPress, pan, swipe })
            pad->addGestureRecognizer(r);
        window->addSubview(pad);

        // Makes one of the three buttons that share a name. They differ in the counter they raise,
        // which is how a test tells which one a tap reached.
        auto button = [&](ui::Rect frame, int* count) {
            auto b = ui::make<ui::Button>(frame);
            b->setName("deleteButton");
            // The counter's address is copied, not captured by reference: the action outlives this
            // lambda's parameters, while the counters live as long as the fixture.
            b->addTarget(this, [count](ui::Control&) { ++*count; }, ui::TouchUpInside);
            return b;
        };
        // The three places do not overlap (x from 10, 120 and 230, widths 100, 100 and 80), so
        // which button gets the tap depends on the choice by name and not on one covering another.
        hiddenDelete = button({ 10, 380, 100, 40 }, &hiddenTaps);
        hiddenDelete->setHidden(true);
        shownDelete = button({ 120, 380, 100, 40 }, &shownTaps);
        panel = ui::make<ui::View>(ui::Rect { 230, 380, 80, 40 });
        panel->setHidden(true);
        // This button's own hidden flag is never set; it is out of sight through its parent alone,
        // which is the case the session has to notice.
        panel->addSubview(button({ 0, 0, 80, 40 }, &panelTaps));
        for (auto const& v : std::vector<ui::ViewPtr> { hiddenDelete, shownDelete, panel })
            window->addSubview(v);

        host::AutomationSession::Environment env;
        env.window = window.get();
        // A failed ASSERT leaves this lambda and not the test. The line that would not parse is
        // then lacking in the answers, and ask() reports the count.
        env.answer = [this](std::string const& line) {
            auto v = fnd::Value::fromJson(line);
            ASSERT_TRUE(v) << line;
            answers.push_back(*v);
        };
        env.background = [this] { mapper.minimized(); };
        // The order counts: the life-cycle test expects the notice of entering the foreground
        // before the one of becoming active.
        env.foreground = [this] {
            mapper.restored();
            mapper.focusGained();
        };
        session = std::make_unique<host::AutomationSession>(env);
    }

    void TearDown() override
    {
        // The session goes first because its environment holds a plain pointer to the window and
        // callbacks that capture the fixture.
        session.reset();
        // Alerts and the menu are reached through shared objects, not through the fixture, so its
        // end would not take them away from the next test.
        ui::Alert::dismissAllForTesting();
        ui::MenuController::shared().resetForTesting();
    }

    // Runs the commands to their answers (the clock moves as far as they need) and answers the last.
    fnd::Value const& ask(std::vector<std::string> const& lines, double seconds = 5)
    {
        // The count is taken before submitting, so that answers left by earlier commands are not
        // taken for new ones.
        std::size_t before = answers.size();
        for (auto const& l : lines)
            session->submit(l);
        // The time is shared by the whole batch and not given to each line, so several slow
        // commands in one call must fit into it together.
        fnd::RunLoop::main().runFor(seconds);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing.
        EXPECT_EQ(answers.size(), before + lines.size());
        // With no new answer an empty value is added, so that back() is valid and the caller does
        // not read an older answer as its own.
        if (answers.size() == before)
            answers.push_back(fnd::Value());
        // The reference points into the vector and may dangle once another answer is added.
        // Callers finish with it before the next ask().
        return answers.back();
    }
    static bool ok(fnd::Value const& a) { return a["ok"].boolValue(); }
    static std::string error(fnd::Value const& a) { return a["error"].stringValue(); }

    // Declared ahead of the table and the window, so it is destroyed after them: the table was
    // given a plain pointer to it as data source and delegate.
    Rows rows;
    host::detail::EventMapper mapper { 1, {} };
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<ui::Slider> volume;
    std::shared_ptr<ui::View> pad, panel;
    std::shared_ptr<ui::Button> hiddenDelete, shownDelete;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress;
    std::shared_ptr<ui::PanGestureRecognizer> pan;
    std::shared_ptr<ui::SwipeGestureRecognizer> swipe;
    std::unique_ptr<host::AutomationSession> session;
    std::vector<fnd::Value> answers;
    // One entry for each call of the long-press action, so a complete hold leaves two here: Began
    // and Ended.
    std::vector<ui::GestureRecognizer::State> pressStates;
    ui::Point panned;
    int swipes = 0, volumeChanges = 0, hiddenTaps = 0, shownTaps = 0, panelTaps = 0;
};

}

TEST_F(AutomationGestures, TapReachesOnlyTheShownFrontmostViewOfAName)
{
    EXPECT_TRUE(ok(ask({ "tap deleteButton" }))) << answers.back().toJson();
    EXPECT_EQ(shownTaps, 1);
    EXPECT_EQ(hiddenTaps + panelTaps, 0);

    // Two shown: the one added last is in front.
    panel->setHidden(false);
    EXPECT_TRUE(ok(ask({ "tap deleteButton" })));
    EXPECT_EQ(panelTaps, 1);
    EXPECT_EQ(shownTaps, 1);

    // Transparent, outside the window, under a hidden ancestor, hidden: none is shown.
    panel->setAlpha(0);
    // The window is 320 wide, so a button that starts at x 400 lies wholly outside it.
    shownDelete->setFrame({ 400, 380, 100, 40 });
    auto const& a = ask({ "tap deleteButton" });
    EXPECT_FALSE(ok(a));
    // The three are the button with its own hidden flag, the one moved off the window and the one
    // in the transparent panel.
    EXPECT_EQ(error(a), "no shown view named deleteButton (3 hidden or off screen)");
    // Two taps from before, one on the shown button and one in the panel; the refused one added
    // nothing.
    EXPECT_EQ(shownTaps + hiddenTaps + panelTaps, 2);
}

TEST_F(AutomationGestures, RowScrollsTheRowIntoViewAndTapsItOrAViewInIt)
{
    // Row 24 begins at 24 * 44 = 1056 points, far below the 220 the table shows, so it has no cell
    // yet and the command can succeed only by scrolling.
    EXPECT_EQ(table->cellForRow(ui::IndexPath::make(24)), nullptr);
    EXPECT_TRUE(ok(ask({ "row list 24" }))) << answers.back().toJson();
    EXPECT_EQ(rows.selected, (std::vector<std::int64_t> { 24 }));

    // Every row has a play button; the shown one of row 26 is the one tapped, and the hidden one of 25 is not.
    EXPECT_TRUE(ok(ask({ "row list 0:26 playButton" }))) << answers.back().toJson();
    // The count in the error is 1 although other rows have hidden play buttons too: the search
    // stays inside the cell of the row asked for.
    auto const& hidden = ask({ "row list 25 playButton" });
    EXPECT_FALSE(ok(hidden));
    EXPECT_EQ(error(hidden), "no shown view named playButton (1 hidden or off screen) in row 25 of list");
    EXPECT_EQ(rows.played, (std::vector<std::int64_t> { 26 }));

    // After row 25 the five visible rows are far from row 3, so the bracket form has to bring its
    // row into view as well.
    EXPECT_TRUE(ok(ask({ "tap list[3]" })));
    EXPECT_EQ(rows.selected, (std::vector<std::int64_t> { 24, 3 }));

    struct Case {
        std::string line, error;
    };
    // Rows count from 0, so with 30 of them 29 is the last and 30 the first refused. The other
    // cases are a section past the only one, a view of the wrong kind and a name that is not
    // there.
    for (auto const& c : std::vector<Case> {
             { "row list 30", "row 30 is out of range: section 0 of list has 30 rows" },
             { "row list 1:0", "section 1 is out of range: list has 1 sections" },
             { "row volume 0", "\"volume\" is no table view (it is a Slider)" },
             { "row missing 0", "no shown view named missing" },
         }) {
        SCOPED_TRACE(c.line);
        auto const& a = ask({ c.line });
        EXPECT_FALSE(ok(a));
        EXPECT_EQ(error(a), c.error);
    }
    // Still the two selections from above: a refused line must not touch a row on its way to the
    // error.
    EXPECT_EQ(rows.selected.size(), 2u);
}

TEST_F(AutomationGestures, DumpListsTheVisibleRowsOfTablesAndTheTextOfLayers)
{
    // Put straight into the pad's layer, with no view of its own, so the dump can find this text
    // only by walking the layers.
    auto text = std::make_shared<ui::TextLayer>(ui::Rect { 0, 0, 50, 20 });
    text->setString("79%");
    pad->layer().addSublayer(text);
    ask({ "row list 20" });
    auto const& dump = ask({ "dump" });
    // Stays empty if no direct subview of the window is called "list"; the size check below then
    // fails and prints it.
    fnd::Value list;
    for (auto const& v : dump["tree"]["subviews"].arrayValue())
        if (v["name"].stringValue() == "list")
            list = v;
    auto const& visible = list["visibleRows"].arrayValue();
    ASSERT_EQ(visible.size(), 5u) << list.toJson();   // 220 points of 44-point rows, ending at row 20
    for (std::size_t i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(visible[i]["section"].intValue(), 0);
        // Row 20 ends at 21 * 44 = 924 points. Less the 220 visible that puts the top at 704 = 16
        // * 44, so the first row is exactly 16.
        EXPECT_EQ(visible[i]["row"].intValue(), std::int64_t(16 + i));
        EXPECT_EQ(visible[i]["text"].stringValue(), "Record " + std::to_string(16 + i));
    }
    // A set, because the order of the subviews is not what is tested. It also shows that no cell
    // of a row scrolled past is left in the tree.
    std::set<std::int64_t> cellRows;
    for (auto const& v : list["subviews"].arrayValue())
        if (v["class"].stringValue() == "TableViewCell")
            cellRows.insert(v["row"].intValue());
    EXPECT_EQ(cellRows, (std::set<std::int64_t> { 16, 17, 18, 19, 20 }));
    EXPECT_EQ(ui::findInDump(dump["tree"], "pad")["layerText"].toJson(), "[\"79%\"]");
}

TEST_F(AutomationGestures, HoldDragAndSwipeTakeTheirTimeOnTheClock)
{
    // Submitted without ask(), which would run on to the answer; the test has to look while the
    // finger is still down.
    session->submit("hold pad 1");
    fnd::RunLoop::main().runFor(0.7);
    EXPECT_TRUE(answers.empty()) << "answered before the release";
    EXPECT_EQ(pressStates, (std::vector<ui::GestureRecognizer::State> { ui::GestureRecognizer::State::Began }));
    // Now 1.1 seconds in all, past the one second of the hold, so the release and the answer have
    // come.
    fnd::RunLoop::main().runFor(0.4);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(ok(answers[0])) << answers[0].toJson();
    EXPECT_EQ(pressStates.back(), ui::GestureRecognizer::State::Ended);

    session->submit("drag pad 60 -20 0.5");
    // At 0.3 of 0.5 seconds the finger must be under way: more than 0 and less than the full 60
    // points.
    fnd::RunLoop::main().runFor(0.3);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_GT(panned.x, 0);
    EXPECT_LT(panned.x, 60) << "the drag arrived in one step";
    fnd::RunLoop::main().runFor(0.3);
    ASSERT_EQ(answers.size(), 2u);
    // Compared as equal, so the last step has to land on the requested offset and not merely near
    // it.
    EXPECT_DOUBLE_EQ(panned.x, 60);
    EXPECT_DOUBLE_EQ(panned.y, -20);
    // The two entries are those of the hold before; the drag added none.
    EXPECT_EQ(pressStates.size(), 2u) << "a quick drag is no long press";

    EXPECT_TRUE(ok(ask({ "swipe pad up" })));
    EXPECT_EQ(swipes, 1);
    ask({ "swipe pad left" });
    EXPECT_EQ(swipes, 1) << "the recogniser takes upward swipes only";

    // A leftward swipe across a row shows its delete button; a tap on the row takes it away.
    auto const& swiped = ask({ "swipe list[2] left" });
    EXPECT_TRUE(ok(swiped)) << swiped.toJson();
    // The answer gives the path as section and row, so [0,2] is row 2 of section 0.
    EXPECT_EQ(swiped["deleteConfirmation"].toJson(), "[0,2]");
    EXPECT_EQ(table->rowShowingDeleteConfirmation(), ui::IndexPath::make(2));
    ask({ "row list 2" });
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    EXPECT_TRUE(rows.selected.empty()) << "the tap that cancels selects nothing";
    // Both lines go in one batch: the second finds by name the button that the first brings up,
    // which works because commands run in the order they were submitted.
    ask({ "swipe list[4] left", "tap deleteConfirmationButton" });
    EXPECT_EQ(rows.deleted, (std::vector<std::int64_t> { 4 }));
}

TEST_F(AutomationGestures, GesturesRefuseWhatIsCoveredOrMissing)
{
    // Spans y 260 to 380, over the whole pad (270 to 370). The slider stands above that, so it is
    // moved to y 300 to come under the cover too.
    auto cover = ui::make<ui::View>(ui::Rect { 0, 260, 320, 120 });
    window->addSubview(cover);
    volume->setFrame({ 10, 300, 300, 30 });
    for (std::string line : { "hold pad 1", "drag pad 10 10", "swipe pad up", "slide volume 1" }) {
        SCOPED_TRACE(line);
        auto const& a = ask({ line });
        EXPECT_FALSE(ok(a));
        // The views still count as shown, so the refusal comes from the touch and not from the
        // search by name. The missing view further down gets a different error.
        EXPECT_NE(error(a).find("did not take the touch (disabled or covered)"), std::string::npos) << error(a);
        // A finger left down would mix with the touches of the next command.
        EXPECT_FALSE(window->isTouching()) << "a refused gesture left its finger down";
    }
    EXPECT_TRUE(pressStates.empty());
    EXPECT_EQ(swipes + volumeChanges, 0);
    auto const& missing = ask({ "hold nothing 1" });
    EXPECT_EQ(error(missing), "no shown view named nothing");
}

TEST_F(AutomationGestures, PinchZoomsWhatZoomsUnderTheViewAndAnswersTheScale)
{
    // Names the view to zoom and owns it. It is declared before the scroll view, which gets a
    // plain pointer to it as delegate.
    struct Zooms : ui::ScrollViewDelegate {
        ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return picture.get(); }
        std::shared_ptr<ui::View> picture = ui::make<ui::View>(ui::Rect { 0, 0, 300, 300 });
    } zooms;
    auto photo = ui::make<ui::ScrollView>(ui::Rect { 10, 270, 300, 100 });
    photo->addSubview(zooms.picture);
    photo->setDelegate(&zooms);
    // The minimum lies under 0.2 so that the start value is within the range. The maximum is left
    // at its default, which the second pinch runs into.
    photo->setMinimumZoomScale(0.1);
    photo->setZoomScale(0.2);
    zooms.picture->setName("picture");
    window->addSubview(photo);
    auto const& in = ask({ "pinch picture 2.5" });
    ASSERT_TRUE(ok(in)) << in.toJson();
    // The pinch multiplies the present scale: 0.2 * 2.5 = 0.5. The next would give 0.5 * 9 = 4.5
    // and stops at 1.
    EXPECT_DOUBLE_EQ(photo->zoomScale(), 0.5);
    EXPECT_DOUBLE_EQ(in["zoomScale"].doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(ask({ "pinch picture 9" })["zoomScale"].doubleValue(), 1) << "up to the maximum";
    // The scroll view has the same frame as the pad and lies on top of it, so it must go before
    // the pad can be pinched. It also must not stay in the window with a delegate that ends with
    // this test.
    photo->removeFromSuperview();
    EXPECT_EQ(error(ask({ "pinch pad 2" })), "nothing zooms at \"pad\"");
}

TEST_F(AutomationGestures, SlideMovesTheThumbUntilTheValueIsReached)
{
    // Both ends of the range and two values between. Neighbours differ, so each round has to move
    // the thumb and fire the action.
    for (double target : { 1.5, 0.0, 2.0, 0.37 }) {
        SCOPED_TRACE(target);
        int before = volumeChanges;
        auto const& a = ask({ "slide volume " + fnd::Value(target).stringValue() });
        ASSERT_TRUE(ok(a)) << a.toJson();
        // The thumb moves over points, so the value is met within a tolerance: 2 / 272, about
        // 0.0074, with 2 as the range and 300 as the slider's width.
        EXPECT_NEAR(volume->value(), target, 2.0 / (300 - 28));
        // The answer reports the value the slider really took, not the one asked for.
        EXPECT_DOUBLE_EQ(a["value"].doubleValue(), volume->value());
        EXPECT_GT(volumeChanges, before) << "the value changed without the control's action";
    }
    struct Case {
        std::string line, error;
    };
    for (auto const& c : std::vector<Case> {
             { "slide volume 2.5", "\"volume\" goes from 0 to 2" },
             { "slide pad 1", "\"pad\" is no slider (it is a View)" },
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(error(ask({ c.line })), c.error);
    }
    volume->setEnabled(false);
    EXPECT_FALSE(ok(ask({ "slide volume 1" })));
    // Still the last target of the loop above; the disabled slider did not move.
    EXPECT_NEAR(volume->value(), 0.37, 0.01);
}

TEST_F(AutomationGestures, MenuChoosesFromTheShownSheetPopoverOrEditMenu)
{
    EXPECT_EQ(error(ask({ "menu Rename" })), "no menu, action sheet or popover shown");

    Sheet delegate;
    // The error below lists the buttons as Delete, Rename, Cancel. Counted from 0 that makes
    // Rename index 1, the value the delegate must receive.
    auto sheet = std::make_shared<ui::ActionSheet>("Record", &delegate, "Cancel", "Delete",
                                                   std::vector<std::string> { "Rename" });
    sheet->showInView(window.get());
    auto const& wrong = ask({ "menu Share" });
    EXPECT_FALSE(ok(wrong));
    EXPECT_EQ(error(wrong), "no item \"Share\" is shown (there are: Delete, Rename, Cancel)");
    EXPECT_TRUE(ok(ask({ "menu Rename" }, 1))) << answers.back().toJson();
    EXPECT_EQ(delegate.clicked, 1);

    // A plain alert is no menu.
    auto alert = std::make_shared<ui::AlertView>("Delete?", "", nullptr, "Cancel", std::vector<std::string> { "Delete" });
    alert->show();
    EXPECT_FALSE(ok(ask({ "menu Delete" })));
    // The refused command left the alert standing; it is cleared so that the edit menu is the one
    // thing shown.
    ui::Alert::dismissAllForTesting();

    std::vector<std::string> chosen;
    auto& menu = ui::MenuController::shared();
    // The items capture a local vector, so they may be chosen only while this test runs.
    menu.setMenuItems({ { "Copy", [&] { chosen.push_back("Copy"); } }, { "Trim", [&] { chosen.push_back("Trim"); } } });
    menu.setTargetRect({ 0, 0, 100, 44 }, table.get());
    menu.setMenuVisible(true);
    EXPECT_EQ(error(ask({ "menu Cut" })), "the menu has no item \"Cut\" (it has: Copy, Trim)");
    EXPECT_TRUE(ok(ask({ "menu Trim" })));
    EXPECT_EQ(chosen, (std::vector<std::string> { "Trim" }));
    EXPECT_FALSE(menu.isMenuVisible());
}

TEST_F(AutomationGestures, BackgroundAndForegroundGoThroughTheWindowsLifeCycle)
{
    std::vector<std::string> heard;
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (char const* name : { ui::Application::kDidEnterBackground, ui::Application::kWillEnterForeground,
                              ui::Application::kDidBecomeActive })
        center.addObserver(this, name, [&heard, name](fnd::Notification const&) { heard.push_back(name); });
    // Brings the application into the active state first. The notices this causes are thrown away
    // by the clear, so the list holds those of the two commands alone.
    ui::Application::shared().becomeActive();
    heard.clear();

    auto const& down = ask({ "background" });
    EXPECT_TRUE(ok(down));
    EXPECT_EQ(down["state"].stringValue(), "background");
    EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Background);
    auto const& up = ask({ "foreground" });
    EXPECT_EQ(up["state"].stringValue(), "active");
    EXPECT_EQ(heard, (std::vector<std::string> { ui::Application::kDidEnterBackground,
                                                 ui::Application::kWillEnterForeground,
                                                 ui::Application::kDidBecomeActive }));
    // The centre is shared by the process and the observers refer to the local list, so they have
    // to be removed before it ends.
    center.removeObserver(this);
}

TEST_F(AutomationGestures, MalformedLinesAnswerAndTheChannelGoesOn)
{
    // The explicit length keeps the zero byte in the string; built from the literal alone it would
    // stop there.
    for (std::string line : { std::string("drag pad ten 0"), std::string("swipe pad sideways"),
                              std::string("row list -1"), std::string("slide volume"), std::string("\xff\xfe\0tap", 5),
                              std::string(100000, 'x') }) {
        std::size_t before = answers.size();
        session->submit(line);
        fnd::RunLoop::main().runUntilIdle();
        // ASSERT, since the checks after it read the newest answer. The fixture also parses each
        // one, so even input that is not valid text must be answered with valid JSON.
        ASSERT_EQ(answers.size(), before + 1);
        EXPECT_FALSE(ok(answers.back()));
        EXPECT_NE(error(answers.back()), "");
    }
    EXPECT_TRUE(ok(ask({ "tap deleteButton" })));
}
