/*
 * Builds alerts as the main screen would show them, presses their buttons and checks what the
 * screen does with each answer. The shared helper hands the screen to the alert, presses a button
 * by index and lets queued work settle; the tests then read the screen's fields, the user
 * defaults, the files on disk and the calls noted in pending. The name dialog test has the screen
 * open its own dialog instead, because the record being edited matters there. Alerts, defaults and
 * the LANGUAGE variable are shared by the whole process, so open alerts are dismissed after each
 * test and the translation test puts LANGUAGE back.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Import.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

using testing_support::readAll;

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

// A sender that reports a running transfer and only notes what it is told. The flag and the
// counter are separate because cancelling takes two calls, setIsCancel and cancelSending, and a
// test can check both.
class RecordingFtp : public FtpSenderStatus {
public:
    // Stays true even after cancelSending, so a test that wants the next transfer in line to be
    // stopped has to reset senderFtp itself.
    bool isSending() const override { return true; }
    void setIsCancel(bool cancel) override { cancelled = cancel; }
    void cancelSending() override { ++stops; }
    bool cancelled = false;
    int stops = 0;
};

class AlertRouter : public MainScreenTest {
protected:
    // Open alerts are reached through static calls, so one left here would still be found by
    // topmost in the next test.
    void TearDown() override { ui::Alert::dismissAllForTesting(); }

    // An alert of the main screen, shown and answered as a person does.
    void answer(std::int64_t tag, std::string const& title, std::string const& message,
                std::vector<std::string> const& buttons, std::size_t index, std::string const& typed = {},
                bool textField = false)
    {
        // The list must hold at least one title: the first becomes the alert's cancel button and
        // the rest follow it, so index counts through the list as the caller wrote it.
        std::vector<std::string> others(buttons.begin() + 1, buttons.end());
        auto alert = std::make_shared<ui::AlertView>(title, message, m_screen.get(), buttons.front(), others);
        alert->setTag(tag);
        // The typed text is used only when textField is set; otherwise it is dropped without
        // notice.
        if (textField) {
            alert->setAlertViewStyle(ui::AlertView::Style::PlainTextInput);
            alert->textFieldAtIndex(0)->setText(typed);
        }
        alert->show();
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(alert->pressButton(index));
        settle();
    }

    // Names of the direct entries, subfolders included. A set makes two snapshots comparable
    // whatever order the directory is read in.
    std::set<std::string> folder(std::string const& dir) const
    {
        std::set<std::string> names;
        for (auto const& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
};

}

TEST_F(AlertRouter, EachAlertIsRecognisedInOrderAndItsButtonsAct)
{
    auto& s = make();
    auto& defaults = fnd::UserDefaults::standard();
    std::vector<std::string> const cancelOk { "Cancel", "Ok" };
    // One alert, the button pressed and the expected effects. The calls are compared as a list, so
    // their order counts as well as their number.
    struct Case {
        std::string what;
        std::int64_t tag;
        std::string title, message;
        std::vector<std::string> buttons;
        std::size_t index;
        std::vector<std::string> calls;
        int isIcloud;     // -1: not written
        int cancel;       // wasPressedCancel: 1 set, 0 cleared, -1 left as it was
        bool warningShown = false;
    };
    // The tag 2 case titled "Trim" guards the order of recognition: were the title looked at
    // first, its button 1 would start a trim instead of stopping the query and copying the
    // documents.
    std::vector<Case> const cases {
        { "tag 2 continue", 2, "You're Not Using iCloud", "What would you like to do",
          { "Continue Using iCloud", "Keep a Local Copy", "Keep on iCloud Only" }, 0, {}, 1, -1 },
        { "tag 2 local copy", 2, "You're Not Using iCloud", "What would you like to do",
          { "Continue Using iCloud", "Keep a Local Copy", "Keep on iCloud Only" }, 1,
          { "stopQuery", "copyDocumentsFromiCloud" }, 0, -1 },
        { "tag 2 iCloud only", 2, "You're Not Using iCloud", "What would you like to do",
          { "Continue Using iCloud", "Keep a Local Copy", "Keep on iCloud Only" }, 2, {}, 1, -1, true },
        { "tag 2 titled Trim: the tag wins", 2, "Trim", "", { "Cancel", "YES" }, 1,
          { "stopQuery", "copyDocumentsFromiCloud" }, 0, -1 },
        { "tag 5 cancel", 5, "Warning", "All your recordings will be removed. Continue?", cancelOk, 0, {}, -1, -1 },
        { "tag 5 ok", 5, "Warning", "All your recordings will be removed. Continue?", cancelOk, 1, { "stopQuery" },
          0, -1 },
        { "tag 3 ok", 3, "iCloud", "", cancelOk, 1, { "switchOnToinitializeiCloudAccess" }, -1, -1 },
        { "tag 3 cancel", 3, "iCloud", "", cancelOk, 0, {}, 0, -1 },
        { "trim cancel", 0, "Trim", "", { "Cancel", "YES" }, 0, {}, -1, -1 },
        // "Settings" opens the Send and About tabs (built; the settings tests check what they show).
        { "need-to settings", 0, "Alert", "Need to login into Box in the Settings", { "Settings", "Ok" }, 0, {}, -1,
          -1 },
        { "need-to ok", 0, "Alert", "Need to set Server name in the Settings", { "Settings", "Ok" }, 1, {}, -1, -1 },
        // Without a mail run waiting for it the answer sends nothing (the mail tests answer a real one).
        { "split ok", 0, "Split e-mail confirmation send", "", cancelOk, 1, {}, -1, 0 },
        { "split cancel", 0, "Split e-mail confirmation send", "", cancelOk, 0, {}, -1, 1 },
        { "cancel uploading no", 0, "", "Cancel uploading", { "NO", "YES" }, 0, {}, -1, 1 },
        { "cancel uploading, nothing runs", 0, "", "Cancel uploading", { "NO", "YES" }, 1, {}, -1, 0 },
        { "rename cancel", 0, "Edit name:", "", cancelOk, 0, {}, -1, 1 },
        { "naming cancel", 0, "New Recording", "", cancelOk, 0, {}, -1, 1 },
        { "other alert, button 0", 0, "Something", "else", cancelOk, 0, {}, -1, 1 },
        { "other alert, button 1", 0, "Something", "else", cancelOk, 1, {}, -1, 0 },
    };
    for (auto const& c : cases) {
        // Each case runs with the flag set and clear beforehand. With one start value alone, "left
        // as it was" could not be told from an assignment of that same value.
        for (bool before : { false, true }) {
        SCOPED_TRACE(c.what + (before ? ", flag set before" : ", flag clear before"));
        // An earlier case may leave an alert open, as "tag 2 iCloud only" does with its "Warning",
        // and the topmost check below would then find it.
        ui::Alert::dismissAllForTesting();
        pending::clear();
        // Removed rather than set to false, so that a case which never writes the key reads null
        // and differs from one which writes false.
        defaults.removeObject("isIcloud");
        defaults.setBool("isFullIcloud", false);
        defaults.setObject("currentCategory", fnd::Value(std::string("Work")));
        s.strCategoryName = "Work";
        s.wasPressedCancel = before;
        // One queued file, so that "split cancel" has something to drop.
        s.mainArr = { "/queued.mp3" };
        answer(c.tag, c.title, c.message, c.buttons, c.index);
        EXPECT_EQ(pending::calls(), c.calls);
        if (c.isIcloud < 0)
            EXPECT_TRUE(defaults.objectForKey("isIcloud").isNull());
        else
            EXPECT_EQ(defaults.boolForKey("isIcloud"), c.isIcloud == 1);
        // For -1 the expected value is the one set before the answer: a case started with true
        // must still read true. For 0 or 1 the start value plays no part.
        EXPECT_EQ(s.wasPressedCancel, c.cancel < 0 ? before : c.cancel == 1);
        // With no alert open topmost gives null and the left side is false, which matches the
        // cases that expect no warning.
        ui::Alert* top = ui::Alert::topmost();
        EXPECT_EQ(top && top->alertTitle() == "Warning", c.warningShown);
        // These extra checks are chosen by the case's text. Rewording a case in the table without
        // changing it here would skip them silently.
        if (c.what == "tag 5 ok") {
            // Removed, then written again by the load of "All" at most.
            auto category = defaults.objectForKey("currentCategory");
            EXPECT_TRUE(category.isNull() || category.stringValue() == "All");
            EXPECT_EQ(s.strCategoryName, "All");
            // Removing the recordings also takes the screen from "Work" back to the "All" list in
            // the local root folder.
            EXPECT_EQ(s.strFolderName, LibraryLocations::getRootLocalURL());
        }
        if (c.what == "tag 3 ok") {
            EXPECT_TRUE(defaults.boolForKey("isFullIcloud"));
        }
        if (c.what == "split cancel") {
            EXPECT_TRUE(s.mainArr.empty());
        }
        }
    }
}

TEST_F(AlertRouter, CancelUploadingStopsOnlyTheFirstRunningTransfer)
{
    auto& s = make();
    auto ftp = std::make_shared<RecordingFtp>();
    // Two transfers count as running, the FTP one and the Box one. A single YES may stop only the
    // FTP one, so the Box flag and its stop count must not move.
    s.senderFtp = ftp;
    s.isSendingBox = true;
    answer(0, "", "Cancel uploading", { "NO", "YES" }, 1);
    EXPECT_TRUE(ftp->cancelled);
    EXPECT_EQ(ftp->stops, 1);
    EXPECT_TRUE(s.isSendingBox);
    EXPECT_EQ(pending::count("stopSendingBox"), 0);

    // With the FTP sender gone the same answer reaches the Box transfer, which is now the first
    // one running.
    s.senderFtp.reset();
    answer(0, "", "Cancel uploading", { "NO", "YES" }, 1);
    EXPECT_EQ(pending::count("stopSendingBox"), 1);
    EXPECT_FALSE(s.isSendingBox);
}

TEST_F(AlertRouter, TheImportAnswersKeepAnotherWaitingFile)
{
    std::string const old = writeMp3("Talk.mp3", 4);
    auto& s = make();
    std::string const inbox = lib::inboxFolder();
    // The order of the buttons matters because Talk.mp3 carries over between rounds: Stop must
    // come while it still has its first 4 frames, and Keep Both must come last, as it is the one
    // that creates Talk1.mp3.
    for (std::size_t button : { 0u, 1u, 2u }) {
        SCOPED_TRACE(button);
        // Both inbox files are written anew each round, since the answer uses up the incoming one
        // whichever button is pressed.
        std::string const incoming = writeFile("Inbox/Talk.mp3", testing_support::mp3FrameBytes(8));
        std::string const waiting = writeFile("Inbox/Other.mp3", testing_support::mp3FrameBytes(3));
        s.setStrRecordingPathName(incoming);
        answer(0, "Import track", "", { "Stop", "Replace", "Keep Both" }, button);
        EXPECT_FALSE(fnd::FileManager::exists(incoming));
        EXPECT_EQ(readAll(waiting), testing_support::mp3FrameBytes(3)) << "the other file waits on";
        // A frame is 417 bytes, so Stop leaves 4 * 417 = 1668 bytes and Replace makes it 8 * 417 =
        // 3336. Keep Both expects 3336 too, because the round before has already replaced the
        // file.
        EXPECT_EQ(fnd::FileManager::attributes(old)->size, (button == 0 ? 4u : 8u) * 417);
        EXPECT_EQ(fnd::FileManager::exists(docs() + "/Talk1.mp3"), button == 2);
    }
    EXPECT_TRUE(fnd::FileManager::isDirectory(inbox));
}

TEST_F(AlertRouter, TheNameDialogsRenameTheirOwnRecordWithItsExtensionOrNothing)
{
    writeMp3("Memo.mp3", 4);
    writeMp3("Zeta.mp3", 4);
    auto& s = make();
    // Opens the name dialog for one record. Both the row and the path are set, because the row
    // alone can come to mean another record when the list is rebuilt. The lambda returns a value,
    // so it can use only EXPECT and tests for null by hand; callers must ASSERT on the result.
    auto open = [&](std::string const& name) {
        s.editToolIndex = std::int32_t(s.getIndTrackByPath(docs() + "/" + name));
        s.editToolPath = docs() + "/" + name;
        s.showDialog(name);
        ui::Alert* dialog = ui::Alert::topmost();
        EXPECT_NE(dialog, nullptr);
        EXPECT_EQ(dialog ? dialog->alertTitle() : "", "Edit name:");
        // The field offers the name without its extension, so the person never edits the
        // extension.
        EXPECT_EQ(dialog ? dialog->alertTextFields().at(0)->text() : "", fnd::path::deletingPathExtension(name));
        return dialog;
    };

    // Refused typed names: the alert says so and nothing moves.
    for (char const* typed : { "../x", "a/b", "..", "." }) {
        // Each of these would leave the folder or name a folder rather than a file if joined to
        // the path as typed.
        SCOPED_TRACE(typed);
        auto before = folder(docs());
        ui::Alert* dialog = open("Memo.mp3");
        ASSERT_NE(dialog, nullptr);
        dialog->alertTextFields().at(0)->setText(typed);
        ASSERT_TRUE(dialog->pressButton(std::string("Ok")));
        settle();
        // The whole folder is compared, so a file moved under an unexpected name shows up as well
        // as a missing one.
        EXPECT_EQ(folder(docs()), before);
        ui::Alert* refusal = ui::Alert::topmost();
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->alertMessage(), "Invalid name");
        ui::Alert::dismissAllForTesting();
    }

    // The list rebuilt under the open dialog: the row now holds another record, which keeps its name.
    {
        ui::Alert* dialog = open("Zeta.mp3");
        ASSERT_NE(dialog, nullptr);
        // The rebuild happens between opening the dialog and pressing Ok. editToolIndex keeps its
        // old number while editToolPath still names Zeta.mp3, and since the two no longer agree
        // nothing may be renamed, neither the record now in the row nor Zeta.mp3.
        s.clearList();
        writeMp3("Alpha.mp3", 4);
        s.updateTrackList2(s.strFolderName, s.strCategoryName);
        settle();
        dialog->alertTextFields().at(0)->setText("Renamed");
        ASSERT_TRUE(dialog->pressButton(std::string("Ok")));
        settle();
        EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Renamed.mp3"));
        EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Zeta.mp3"));
        EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Alpha.mp3"));
    }

    // "Mine" keeps the old extension.
    ui::Alert* dialog = open("Memo.mp3");
    ASSERT_NE(dialog, nullptr);
    dialog->alertTextFields().at(0)->setText("Mine");
    ASSERT_TRUE(dialog->pressButton(std::string("Ok")));
    settle();
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Mine.mp3"));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Memo.mp3"));
    // Ok must leave the cancel flag clear, so that later steps do not take the rename for a
    // cancelled one.
    EXPECT_FALSE(s.wasPressedCancel);
}

TEST_F(AlertRouter, TranslatedAlertsAreRecognisedByTheirTranslatedTexts)
{
    writeWav("Memo.wav", 2000);
    auto& s = make();
    // Loaded after the screen, which takes its images from the real bundle.
    testing_support::TempDir bundle;
    // Holds just the texts these checks need. The "trimmed" entry ends up in a file name, which is
    // why the result below is Memo_gekürzt1.wav.
    bundle.write("strings/de.json", R"({"Trim": "Kürzen", "trimmed": "gekürzt", "Cancel uploading": "Hochladen abbrechen",
        "Split e-mail confirmation send": "Geteilte E-Mail senden", "Edit name:": "Name bearbeiten:"})");
    fnd::Locations::setBundleForTesting(bundle.path());
    char const* before = std::getenv("LANGUAGE");
    // Copied at once because setenv may invalidate the pointer from getenv. Afterwards the pointer
    // serves only to tell an unset variable from a set one.
    std::string const saved = before ? before : "";
    ::setenv("LANGUAGE", "de", 1);
    auto ftp = std::make_shared<RecordingFtp>();
    s.senderFtp = ftp;
    // The trim answer works on the selected record and on the append times, in milliseconds: 500
    // to 1500 of a 2000 ms file.
    s.selected = s.getIndTrackByPath(docs() + "/Memo.wav");
    s.startAppendTime = 500;
    s.stopAppendTime = 1500;

    answer(0, "Kürzen", "", { "Abbrechen", "JA" }, 1);
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Memo_gekürzt1.wav")) << "the trim, its result named in German";
    answer(0, "", "Hochladen abbrechen", { "NEIN", "JA" }, 1);
    EXPECT_EQ(ftp->stops, 1);
    // The German split question is known by its title: its Cancel lets the send queue go.
    s.mainArr = { "/queued.mp3" };
    answer(0, "Geteilte E-Mail senden", "", { "Abbrechen", "Ok" }, 0);
    EXPECT_TRUE(s.mainArr.empty());
    // The English title is not the German alert's: any other alert's cancel, the send queue kept.
    s.mainArr = { "/queued.mp3" };
    // Cleared so that the check below sees this cancel set the flag, not an earlier answer.
    s.wasPressedCancel = false;
    answer(0, "Split e-mail confirmation send", "", { "Abbrechen", "Ok" }, 0);
    EXPECT_EQ(s.mainArr.size(), 1u);
    EXPECT_TRUE(s.wasPressedCancel);
    // The rename needs row and path to agree, and the row is looked up again because the trim has
    // added a record to the list.
    s.editToolIndex = std::int32_t(s.getIndTrackByPath(docs() + "/Memo.wav"));
    s.editToolPath = docs() + "/Memo.wav";
    answer(0, "Name bearbeiten:", "", { "Abbrechen", "Ok" }, 1, "Mine", true);
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Mine.wav"));

    // No ASSERT stands directly in this test between setting LANGUAGE and here, since one that
    // failed would leave the test early and later tests would run in German.
    if (before)
        ::setenv("LANGUAGE", saved.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    fnd::Locations::setBundleForTesting("");
}
