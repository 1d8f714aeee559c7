/*
 * Checks the list's multi-select mode and its long-press menu, from the rules for enabling toolbar
 * items to deleting and renaming records. The rule tests call the functions directly; the others
 * drive a screen listing three records. Checks are kept in checksArray as one "YES" or "NO" per
 * row, and the row under the menu in indexPopUpMode, with -1 for no row. Several cases change the
 * list between a command and its answer, to show that the command stays with the chosen record and
 * not with its row number.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/EditMode.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Alert.h"
#include "ui/Menu.h"
#include "ui/Window.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class MultiSelect : public MainScreenTest {
protected:
    // The files must exist before a test calls make(), so that the new screen lists them as row 0
    // a.wav, row 1 b.wav and row 2 c.wav.
    void SetUp() override
    {
        for (char const* name : { "a.wav", "b.wav", "c.wav" })
            writeWav(name, 300);
    }
    void TearDown() override
    {
        // Alerts, the menu and the audio controller are shared between tests, so an open alert, a
        // visible menu or a forced audio state would otherwise carry over into the next one.
        ui::Alert::dismissAllForTesting();
        ui::MenuController::shared().resetForTesting();
        Screen::getAudioController().setEAudioState(kAudioStopped);
        // The window exists only in tests that made a long press, hence the check before the view
        // is taken out of it.
        if (m_window && m_screen)
            m_screen->view()->removeFromSuperview();
    }

    // A long press on the list at `y` (list coordinates), held long enough and let go.
    void longPress(double y)
    {
        // Needs make() to have run, as m_screen is used unchecked. The window is built on the
        // first press and kept for later ones, so the view is added only once.
        if (!m_window) {
            m_window = std::make_shared<ui::Window>(ui::Rect { 0, 0, 320, 480 });
            m_window->addSubview(m_screen->view()->shared_from_this());
        }
        // The touch is sent to the window, so the list position is converted to window coordinates
        // first. With the three records, y = 20 hits row 0, y = 60 hits row 1 and y = 400 lies
        // below the last row.
        ui::Point const at = m_screen->listView->convertPoint({ 100, y }, nullptr);
        m_window->touchDown(at);
        fnd::RunLoop::main().runFor(0.6);
        m_window->touchUp(at);
    }

    std::vector<std::string> menuTitles() { return ui::MenuController::shared().itemTitles(); }

    std::shared_ptr<ui::Window> m_window;
};

}

TEST(EditModeRules, TheToolbarFollowsTheChecksTheCategoryTheJoinAndTheBusyList)
{
    struct Case {
        std::size_t checked;
        bool all, joinRunning, busy;
        // remove, join, rename, send, openIn, move
        bool want[6];
    };
    // One check enables all six items. A second check drops join, rename and openIn, which work on
    // a single record; the "All" category drops move; a running join drops only join. A busy list
    // leaves just send, and that only with something checked.
    for (Case c : std::vector<Case> {
             { 0, false, false, false, { false, false, false, false, false, false } },
             { 1, false, false, false, { true, true, true, true, true, true } },
             { 1, true, false, false, { true, true, true, true, true, false } },
             { 1, false, true, false, { true, false, true, true, true, true } },
             { 2, false, false, false, { true, false, false, true, false, true } },
             { 2, true, false, false, { true, false, false, true, false, false } },
             { 1, false, false, true, { false, false, false, true, false, false } },
             { 0, false, false, true, { false, false, false, false, false, false } } }) {
        SCOPED_TRACE(std::to_string(c.checked) + (c.all ? " All" : "") + (c.joinRunning ? " joining" : "")
                     + (c.busy ? " busy" : ""));
        auto e = edit::toolbarEnabling(c.checked, c.all, c.joinRunning, c.busy);
        // The order must match the order of want, because the two arrays are compared by index.
        bool const got[6] = { e.remove, e.join, e.rename, e.send, e.openIn, e.move };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.want[i]) << "item " << i;
    }
    // Checks beyond the rows never count.
    EXPECT_EQ(edit::checkedCount({ "NO", "YES", "YES" }, 2), 1u);
    // The only "YES" is at index 2, outside the two rows counted, so the answer is -1 for none.
    EXPECT_EQ(edit::firstChecked({ "NO", "NO", "YES" }, 2), -1);
}

TEST_F(MultiSelect, EnteringChecksTheSelectedOrTheQueuedRowsAndLeavingRestoresTheScreen)
{
    auto& s = make();
    s.strCategoryName = "Work";
    // With no transfer running, entering the mode checks the selected row, here row 1.
    s.selected = 1;
    s.toolsButton();
    EXPECT_TRUE(s.editMode);
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "NO", "YES", "NO" }));
    EXPECT_EQ(s.navigationItem().rightBarButtonItem()->name(), "checkAllButton");
    std::vector<std::pair<ui::BarButtonItemPtr, std::string>> const labels {
        { s.deleteButtonTool, "Delete" }, { s.compoundButtonTool, "conjonction" }, { s.editButtonTool, "Edit name:" },
        { s.sendButtonTool, "Send" }, { s.openInButtonTool, "Open In" }, { s.moveToCategoryButtonTool, "Move" },
    };
    for (auto const& [item, label] : labels)
        EXPECT_EQ(item->accessibilityLabel(), label) << item->name();
    EXPECT_TRUE(s.editButtonTool->isEnabled());
    EXPECT_TRUE(s.moveToCategoryButtonTool->isEnabled());
    // The alpha is read after a second of run loop time, not straight after the switch, so that a
    // fade has time to end. The same wait follows leaving the mode.
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_EQ(s.playButton->alpha(), 0);

    // Check-all twice: every row, then none.
    EXPECT_EQ(s.navigationItem().rightBarButtonItem()->accessibilityLabel(), "Check box is not selected");
    // One of three rows is checked at this point. The first press fills in the rest instead of
    // inverting them, and only a press with every row checked clears them all.
    s.checkAction();
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "YES", "YES", "YES" }));
    EXPECT_EQ(s.navigationItem().rightBarButtonItem()->accessibilityLabel(), "Check box is selected");
    EXPECT_FALSE(s.editButtonTool->isEnabled());
    s.checkAction();
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "NO", "NO", "NO" }));
    EXPECT_FALSE(s.deleteButtonTool->isEnabled());

    s.toolsButton();
    EXPECT_FALSE(s.editMode);
    EXPECT_TRUE(s.checksArray.empty());
    EXPECT_EQ(s.navigationItem().rightBarButtonItem()->name(), "categoryButton");
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_EQ(s.playButton->alpha(), 1);

    // With a transfer running, the queued records are the checked ones.
    s.isSendingBox = true;
    // The queue order, c before a, does not matter, since the checks follow the rows. Row 1 is
    // selected below but not queued, and stays unchecked: the queue takes precedence over the
    // selection.
    s.mainArr = { docs() + "/c.wav", docs() + "/a.wav" };
    s.selected = 1;
    s.toolsButton();
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "YES", "NO", "YES" }));
    EXPECT_TRUE(s.sendButtonTool->isEnabled());
    // A queued path that is not plain ASCII: the queue is matched by collation keys, with the same answer.
    s.toolsButton();
    // The bytes CC 81 are the UTF-8 form of a combining acute accent, so this name is not c.wav
    // and row 2 must stay unchecked, while a.wav still matches. The mode was left just above
    // because the queue is matched on entering.
    s.mainArr = { docs() + "/c\xCC\x81.wav", docs() + "/a.wav" };
    s.toolsButton();
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "YES", "NO", "NO" }));
    EXPECT_FALSE(s.deleteButtonTool->isEnabled());
    s.isSendingBox = false;
}

TEST_F(MultiSelect, DeletingTheCheckedRecordsAsksWithTheirCountAndBinsThem)
{
    auto& s = make();
    s.toolsButton();
    // Writing the array directly skips the screen's own handling of a check, so the toolbar is
    // updated by hand before the delete.
    s.checksArray = { "YES", "NO", "YES" };
    s.updateToolBar();
    s.deleteTool();
    ui::Alert* sheet = ui::Alert::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string> { "Delete selected tracks? (2)", "Cancel" }));
    ASSERT_TRUE(sheet->pressButton(std::size_t(0)));
    settle();
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/a.wav"));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/c.wav"));
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/b.wav"));
    EXPECT_EQ(names(), (std::vector<std::string> { "b.wav" }));
    // The array shrinks with the list to one entry per remaining row, and b.wav does not inherit
    // the check that row 0 had for a.wav.
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "NO" }));
}

TEST_F(MultiSelect, TheLongPressMenuOpensOnlyWhenTheListTakesEdits)
{
    auto& s = make();
    struct Case {
        char const* what;
        std::int32_t state;
        bool editMode, appendMode, busy, shown;
    };
    // Only the first case may open the menu. Each of the others differs from it in a single
    // condition, so a menu that appears points to the condition that was ignored.
    for (Case c : { Case { "stopped", kAudioStopped, false, false, false, true },
                    Case { "playing", kAudioPlaying, false, false, false, false },
                    Case { "recording", kAudioRecording, false, false, false, false },
                    Case { "paused", kAudioRecordingPaused, false, false, false, false },
                    Case { "edit mode", kAudioStopped, true, false, false, false },
                    Case { "audio-edit mode", kAudioStopped, false, true, false, false },
                    Case { "Dropbox transfer", kAudioStopped, false, false, true, false } }) {
        SCOPED_TRACE(c.what);
        ui::MenuController::shared().resetForTesting();
        Screen::getAudioController().setEAudioState(c.state);
        s.editMode = c.editMode;
        s.isAppendActive = c.appendMode;
        s.isAutoDropBox = c.busy;
        s.isDownlodingOrUploaDrBox = c.busy;
        longPress(60);
        EXPECT_EQ(ui::MenuController::shared().isMenuVisible(), c.shown);
        EXPECT_EQ(s.indexPopUpMode, c.shown ? 1 : -1);
        // Put back by hand because nothing here chooses a command or lets the row go. Otherwise
        // the 1 from the first case would still be there when the next one expects -1.
        s.indexPopUpMode = -1;
    }
    Screen::getAudioController().setEAudioState(kAudioStopped);
    // The last case leaves the busy flags set. Without this reset the press below the rows would
    // be refused for being busy, and would prove nothing about its position.
    s.editMode = s.isAppendActive = s.isAutoDropBox = s.isDownlodingOrUploaDrBox = false;

    // Below the last row: no menu, no row chosen.
    ui::MenuController::shared().resetForTesting();
    longPress(400);
    EXPECT_FALSE(ui::MenuController::shared().isMenuVisible());
    EXPECT_EQ(s.indexPopUpMode, -1);

    // "All" has no Move; the send title follows the preferred sender.
    s.strCategoryName = "All";
    // Setting 2 selects the title "By FTP", which is expected in both menus below.
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 2);
    longPress(20);
    EXPECT_EQ(menuTitles(), (std::vector<std::string> { "Edit", "By FTP", "Delete" }));
    // Hidden without a command: the row is let go.
    ui::MenuController::shared().setMenuVisible(false);
    settle();
    EXPECT_EQ(s.indexPopUpMode, -1);
    s.strCategoryName = "Work";
    longPress(20);
    EXPECT_EQ(menuTitles(), (std::vector<std::string> { "Edit", "By FTP", "Move", "Delete" }));
    // Unlike hiding the menu, choosing Move must keep the row, because the record is still needed
    // when the category is picked.
    ASSERT_TRUE(ui::MenuController::shared().chooseItem("Move"));
    settle();
    EXPECT_EQ(s.indexPopUpMode, 0) << "kept for the category chosen next";
}

TEST(EditModeRules, TheMenuSendTitleFollowsThePreferredSender)
{
    std::vector<std::string> const want { "Send",         "By E-mail", "By FTP",      "By HTTP", "By SoundCloud",
                                          "By Google Drive", "By DropBox", "By SkyDrive", "By Box",  "By Evernote" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Screen::sendTitle(i), want[std::size_t(i)]) << i;
    // Numbers outside 0 to 9, on either side, fall back to the plain title that 0 also gives.
    EXPECT_EQ(Screen::sendTitle(12), "Send");
    EXPECT_EQ(Screen::sendTitle(-1), "Send");
}

TEST_F(MultiSelect, AListRebuiltUnderTheMenuNeverHandsOverAnotherRecord)
{
    auto& s = make();
    // Delete: the chosen record goes, not the one at its row afterwards.
    longPress(60);   // b.wav
    ASSERT_EQ(s.indexPopUpMode, 1);
    ASSERT_TRUE(ui::MenuController::shared().chooseItem("Delete"));
    writeWav("a0.wav", 300);   // sorts before b.wav: row 1 now holds a0.wav
    // Refreshed between the command and its confirmation. The rows are now a, a0, b, c, so a
    // delete that remembered only row 1 would remove a0.wav instead of b.wav.
    s.refreshList();
    settle();
    ui::Alert* sheet = ui::Alert::topmost();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->pressButton(std::size_t(0)));
    settle();
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/b.wav"));
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/a0.wav"));

    // Rename: the chosen record is gone when the answer comes, so nothing is renamed.
    longPress(60);   // a0.wav
    ASSERT_TRUE(ui::MenuController::shared().chooseItem("Edit"));
    ui::Alert* dialog = ui::Alert::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->alertTextFields().at(0)->text(), "a0");
    // With a0.wav gone, the rows are a and c, so row 1 is now c.wav. Renaming by row number would
    // turn it into New.wav, which is why both names are checked at the end.
    fnd::FileManager::remove(docs() + "/a0.wav");
    s.refreshList();
    settle();
    dialog->alertTextFields().at(0)->setText("New");
    ASSERT_TRUE(dialog->pressButton(std::string("Ok")));
    settle();
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/New.wav"));
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/c.wav"));
}
