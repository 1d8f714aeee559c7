/*
 * Drives the tabbed bookmark editor in two settings: alone in a window with a logging delegate,
 * and on top of the real main screen, which stores the result. A time source supplies position,
 * name, duration and bookmark file; on Done the tab controller reads it, checks a new bookmark's
 * position against that file, and either raises an alert or calls its delegate. The controller
 * also listens for a posted Done until one has passed. Pushes, slides and keyboard moves finish on
 * the main run loop, so the tests spin it before they look at the outcome.
 */
#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Window.h"

namespace {

// A time tab with fixed answers.
class FixedTime : public ui::ViewController, public BookmarkTimeSource {
public:
    // Both in milliseconds, handed out as the bookmark's position and the record's length; a 20 s
    // record has `d` = 20000.
    float t = 0, d = 0;
    std::string file;
    std::string name = "Mark";
    float bookmarkTime() const override { return t; }
    std::string bookmarkNameStr() const override { return name; }
    float durationTime() const override { return d; }
    std::string bookmarkFilePath() const override { return file; }
};

class RecordingDelegate : public BookmarkTabsControllerDelegate {
public:
    // The answer given before a tab switch; false makes the controller stay on its tab. The
    // question itself is not logged in `calls`.
    bool allow = true;
    // Outcomes in the order they arrived, such as "select 2", "done" or "cancel"; clear it before
    // a step to see that step alone.
    std::vector<std::string> calls;
    bool bookmarkTabsController_shouldSelectViewController(BookmarkTabsController&, ui::ViewController&,
                                                            std::size_t) override
    {
        return allow;
    }
    void bookmarkTabsController_didSelectViewController(BookmarkTabsController&, ui::ViewController&,
                                                         std::size_t index) override
    {
        calls.push_back("select " + std::to_string(index));
    }
    void cancelButton() override { calls.push_back("cancel"); }
    void doneButton() override { calls.push_back("done"); }
};

class BookmarkEditor : public MainScreenTest {
protected:
    // Puts the editor on a navigation stack in a visible window, with each tab inside its own
    // navigation controller. The plain root controller below it gives the editor a stack whose bar
    // it can hide and bring back.
    BookmarkEditor()
    {
        time = std::make_shared<FixedTime>();
        time->tabBarItem().title = "Time";
        photo = std::make_shared<ui::ViewController>();
        photo->tabBarItem().title = "Photo";
        // The note tab gets no title here, so the "Note" expected on its button has to come from
        // the code under test.
        note = std::make_shared<BookmarkAddText>();
        tabs = std::make_shared<BookmarkTabsController>();
        tabs->setDelegate(&delegate);
        tabs->setViewControllers({ std::make_shared<ui::NavigationController>(time),
                                   std::make_shared<ui::NavigationController>(photo),
                                   std::make_shared<ui::NavigationController>(note) });
        tabs->isForNewBookmark = true;
        window = std::make_shared<ui::Window>();
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->push(tabs, false);
        // The expected button widths rest on this width of 320, so the buttons are laid out after
        // the view has taken it.
        tabs->view()->setFrame({ 0, 0, 320, 480 });
        tabs->view()->layoutIfNeeded();
        tabs->layoutTabButtons();
        fnd::RunLoop::main().runFor(0.5);
    }
    // Members are destroyed in reverse order, so `delegate` would go before `tabs`, which was
    // given its address. Letting go of the controllers here ends the fixture's hold on them while
    // the delegate still exists.
    ~BookmarkEditor() override
    {
        ui::Alert::dismissAllForTesting();
        window.reset();
        mainNav.reset();
        nav.reset();
        tabs.reset();
    }

    // The main screen over a 20 s record "a.wav", at the root of the window's navigation controller `mainNav`.
    VORNMP3MurmurcaseViewControlleriPhone& showMainScreen()
    {
        writeWav("a.wav", 20000);
        auto& s = make();
        window->setRootViewController(nullptr);
        // `make()` has to run before this, because the controller wraps `m_screen`.
        mainNav = std::make_shared<ui::NavigationController>(m_screen);
        window->setRootViewController(mainNav);
        return s;
    }

    // Tab buttons are found by tag, 1000 plus the tab's index. `i` must name an existing tab, as
    // the result is dereferenced directly.
    ui::Button& button(std::size_t i)
    {
        return *tabs->tabButtonsContainer()->viewWithTagAs<ui::Button>(1000 + std::int64_t(i));
    }

    std::shared_ptr<FixedTime> time;
    std::shared_ptr<ui::ViewController> photo;
    std::shared_ptr<BookmarkAddText> note;
    std::shared_ptr<BookmarkTabsController> tabs;
    RecordingDelegate delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::NavigationController> mainNav;
};

}

// Follows a press from the button to the delegate: the index changes at once, the delegate hears
// of it after the slide. Then it checks what the selection does on a refusal and when the children
// are replaced.
TEST_F(BookmarkEditor, TabButtonsFillTheRowAndSwitchWithASlide)
{
    std::vector<double> widths;
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < 3; ++i) {
        widths.push_back(button(i).frame().width());
        titles.push_back(button(i).title());
    }
    // 320 / 3 is cut to 106 for the first two buttons; the last takes the rest, 320 - 212 = 108,
    // so no gap is left at the right.
    EXPECT_EQ(widths, (std::vector<double> { 106, 106, 108 }));
    EXPECT_EQ(titles, (std::vector<std::string> { "Time", "Photo", "Note" }));
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_TRUE(button(0).isSelected());
    EXPECT_TRUE(nav->isNavigationBarHidden());

    delegate.calls.clear();
    tabs->tabButtonPressed(button(0));   // the selected tab again
    EXPECT_TRUE(delegate.calls.empty());
    tabs->tabButtonPressed(button(2));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    EXPECT_FALSE(tabs->tabButtonsContainer()->isUserInteractionEnabled()) << "no taps while the tabs slide";
    EXPECT_TRUE(delegate.calls.empty());
    // The slide has to be over within 0.31 s. Looking right after the press would find the row
    // still locked and the delegate not yet called.
    fnd::RunLoop::main().runFor(0.31);
    EXPECT_TRUE(tabs->tabButtonsContainer()->isUserInteractionEnabled());
    EXPECT_EQ(delegate.calls, std::vector<std::string> { "select 2" });
    EXPECT_NE(note->textView, nullptr);
    EXPECT_EQ(note->textView->text(), "") << "a new note starts empty";

    // The delegate may refuse; new children keep the selected one when it is among them.
    delegate.allow = false;
    tabs->tabButtonPressed(button(1));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    delegate.allow = true;
    auto kept = tabs->viewControllers()[2];
    // `kept` moves from index 2 to index 0 of the new list, so the selection follows the
    // controller and not the number.
    tabs->setViewControllers({ kept, tabs->viewControllers()[0] });
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(tabs->selectedViewController(), kept.get());
    // The selected controller is not in this list, so the selection falls back to the first tab.
    tabs->setViewControllers({ std::make_shared<ui::ViewController>() });
    EXPECT_EQ(tabs->selectedIndex(), 0u);
}

// A new bookmark clashes when its position, cut to whole milliseconds, equals a stored one. With
// 12000 stored, 12000.9 becomes 12000 and is refused, while 11999.9 becomes 11999 and passes.
TEST_F(BookmarkEditor, DoneRefusesANewBookmarkOnATakenWholeMillisecond)
{
    Bookmarks b;
    b.add(12000, L"taken", false, 0);
    b.add(19999, L"end", false, 0);
    time->file = docs() + "/Rec.mp3.bm";
    ASSERT_TRUE(b.save(time->file));
    time->d = 20000;
    struct Case {
        float t;
        bool refused;
    };
    for (auto const& c : std::vector<Case> {
             { 12000, true }, { 12000.4f, true }, { 12000.9f, true }, { 11999.9f, false }, { 12001, false },
             { 20000, true },   // the end is compared as d - 0.02 truncated: 19999
         }) {
        SCOPED_TRACE(c.t);
        time->t = c.t;
        delegate.calls.clear();
        // Called directly because a passed Done ends the listening: a posted one would do nothing
        // in the cases after 11999.9.
        tabs->bookmarkAddControllerDone();
        auto* alert = ui::Alert::topmost();
        EXPECT_EQ(alert != nullptr, c.refused);
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), "Bookmark could not be added!");
            EXPECT_EQ(alert->alertMessage(), "One of your bookmarks has the same position time.");
            // Closes the alert, so that `topmost()` in the next case cannot find this one.
            alert->pressButton(std::size_t(0));
        }
        EXPECT_EQ(delegate.calls, c.refused ? std::vector<std::string> {} : std::vector<std::string> { "done" });
    }
    // After a passed Done the editor no longer listens; an edit is never checked; a missing file passes.
    delegate.calls.clear();
    fnd::NotificationCenter::defaultCenter().post("bookmarkAddControllerDone");
    EXPECT_TRUE(delegate.calls.empty());
    // 12000 was refused above for a new bookmark. An edit has to pass, since a bookmark left at
    // its time would match its own stored entry.
    tabs->isForNewBookmark = false;
    time->t = 12000;
    tabs->bookmarkAddControllerDone();
    EXPECT_EQ(delegate.calls, std::vector<std::string> { "done" });
    tabs->isForNewBookmark = true;
    time->file = docs() + "/None.mp3.bm";
    tabs->bookmarkAddControllerDone();
    // Two, because the log still holds the "done" of the edit before.
    EXPECT_EQ(delegate.calls.size(), 2u);
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "stopped: the bar comes back";
}

TEST_F(BookmarkEditor, NoteTabPostsAndFollowsTheKeyboard)
{
    // Selecting the tab loads its view and with it `textView`, which the keyboard steps need.
    tabs->setSelectedIndex(2);
    ASSERT_NE(note->textView, nullptr);
    auto& center = fnd::NotificationCenter::defaultCenter();
    fnd::Dictionary info;
    info["height"] = 216.0;
    info["duration"] = 0.25;
    center.post(ui::TextField::kKeyboardWillShow, nullptr, fnd::Value(info));
    // A second show without a hide in between adds to the inset: 216 + 216 = 432. One hide then
    // takes it back to 0, not to 216.
    center.post(ui::TextField::kKeyboardWillShow, nullptr, fnd::Value(info));
    // Longer than the 0.25 s announced as the keyboard's duration, so the inset has reached its
    // final value.
    fnd::RunLoop::main().runFor(0.3);
    EXPECT_EQ(note->textView->contentInset().bottom, 432);
    center.post(ui::TextField::kKeyboardWillHide, nullptr, fnd::Value(info));
    fnd::RunLoop::main().runFor(0.3);
    EXPECT_EQ(note->textView->contentInset().bottom, 0);

    // The note was never given the delegate; its cancel gets there by way of the tab controller.
    note->cancelAction();
    EXPECT_EQ(delegate.calls.back(), "cancel");
    BookmarkAddText opened("first");
    opened.view();
    EXPECT_EQ(opened.textView->text(), "first");
    EXPECT_EQ(*opened.textStringOriginal, "first");
}

// Runs the whole chain: Done on the note tab, the position check, then the main screen's delegate,
// which writes the note and the bookmark, announces "addedBookmark" and pops the editor.
TEST_F(BookmarkEditor, DoneOnTheMainScreenAddsTheBookmarkWithItsNoteAndCloses)
{
    auto& s = showMainScreen();
    fnd::FileManager::createDirectory(docs() + "/Bookmarks");
    time->file = docs() + "/Bookmarks/a.wav.bm";
    time->t = 20000;   // at the end: stored one millisecond inside
    time->d = 20000;
    // `time` already sits in the fixture's own editor, so this one gets a separate time tab with
    // the same answers.
    auto timeTab = std::make_shared<FixedTime>();
    timeTab->t = time->t;
    timeTab->d = time->d;
    timeTab->file = time->file;
    auto editor = std::make_shared<BookmarkTabsController>();
    editor->setDelegate(s.bookmarkEditorDelegate());
    auto text = std::make_shared<BookmarkAddText>();
    editor->setViewControllers({ std::make_shared<ui::NavigationController>(timeTab),
                                 std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()),
                                 std::make_shared<ui::NavigationController>(text) });
    editor->isForNewBookmark = true;
    s.bookmarksTabBarController = editor;
    mainNav->push(editor, false);
    fnd::RunLoop::main().runFor(0.5);
    editor->setSelectedIndex(2);
    ASSERT_NE(text->textView, nullptr);
    text->textView->setText("Chorus starts");
    int added = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(this, "addedBookmark", [&](fnd::Notification const&) { ++added; });
    text->donButton();
    fnd::RunLoop::main().runFor(0.5);
    // The observer's lambda refers to the local `added`, so it must be gone before the test
    // returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(added, 1);
    EXPECT_EQ(mainNav->topViewController(), m_screen.get()) << "the editor is popped";
    // `editor` still holds the controller here, so this is true because the screen cleared its
    // weak pointer, not because the editor died.
    EXPECT_TRUE(s.bookmarksTabBarController.expired());
    Bookmarks list(time->file);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get_bookmark(0).position, 19999);
    EXPECT_EQ(list.get_bookmark(0).name, L"Mark");
    auto note = Bookmarks::StringWToNSString(list.get_bookmark(0).textPathFile);
    // A prefix test: the note's file name has to begin with the record's base name, "a".
    EXPECT_EQ(note.rfind("a", 0), 0u) << note;
    auto bytes = fnd::FileManager::readFile(docs() + "/Bookmarks/Data/" + note).value_or("");
    // The note is stored as UTF-16, little-endian, behind a byte order mark: 2 bytes plus 2 for
    // each of the 13 characters, 28 in all.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size(), 2u + 2u * std::string("Chorus starts").size());
}

TEST_F(BookmarkEditor, AnEditorOpenedJustAfterTheStopKeepsTheBarHidden)
{
    auto& s = showMainScreen();
    fnd::RunLoop::main().runFor(0.5);
    auto& center = fnd::NotificationCenter::defaultCenter();

    // The stopped screen shows its bar a moment later; an editor opened in that moment keeps it hidden.
    s.setStopState();
    s.startBookmarksTabs(20000, 0, docs() + "/Bookmarks/a.wav.bm", 1);
    // Checked without running the loop first: the editor must be on top before the delayed showing
    // of the bar comes due, or the test would miss that moment.
    ASSERT_NE(dynamic_cast<BookmarkTabsController*>(mainNav->topViewController()), nullptr);
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_TRUE(mainNav->isNavigationBarHidden());
    EXPECT_TRUE(mainNav->navigationBar().isHidden());

    // Closed, the stopped screen has its bar again, and a later stop still shows it.
    center.post("bookmarkAddControllerCancel", nullptr);
    fnd::RunLoop::main().runFor(0.5);
    ASSERT_EQ(mainNav->topViewController(), m_screen.get());
    EXPECT_FALSE(mainNav->isNavigationBarHidden());
    // Hidden by hand, so that the stop below has a bar to show again and the last check cannot
    // pass on the old state.
    mainNav->setNavigationBarHidden(true, false);
    s.setStopState();
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(mainNav->isNavigationBarHidden());
}
