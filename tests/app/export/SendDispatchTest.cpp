/*
 * Tests how the main screen's send entries turn chosen records into a queue, counters and a
 * started sender, and how a run is shown, stopped and ended. The method comes from
 * "SenderPreffered" in the user defaults, which has to be set before an entry is called. Several
 * senders are only recorded by name in the pending list, while mail, FTP and the photo album
 * really start. screen() plants recognisable leftovers in the queue and counters, so a test can
 * tell a value left alone from one written anew.
 */
#include <gtest/gtest.h>

#include <functional>

#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "host/DesktopNotifier.h"
#include "mainscreen/MainScreenFixture.h"
#include "mainscreen/PendingOperations.h"
#include "services/SessionBus.h"
#include "support/NotificationService.h"
#include "support/ScopedEnv.h"
#include "services/MailComposeScreen.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// A sender the dispatch sees as busy and stops through the "Cancel uploading" answer.
class BusyFtp : public FtpSenderStatus {
public:
    bool isSending() const override { return sending; }
    void setIsCancel(bool on) override { cancel = on; }
    // Counts the call and ends the run at once, so a test sees both that it was stopped and how
    // often.
    void cancelSending() override
    {
        ++stops;
        sending = false;
    }
    bool sending = true;
    bool cancel = false;
    int stops = 0;
};

class SendDispatch : public MainScreenTest {
protected:
    SendDispatch()
    {
        ui::Alert::dismissAllForTesting();
        ui::Application::resetForTesting();
        // Written before a screen is made, so that it lists them: row 0 is a.wav, row 1 b.wav and
        // so on to row 4, e.wav. The tests name records by these rows.
        for (char const* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" })
            writeWav(name, 200);
    }
    ~SendDispatch() override { ui::Alert::dismissAllForTesting(); }

    std::shared_ptr<ui::Button> m_share = ui::Button::make();

    C& screen()
    {
        C& s = make();
        // Values that no send here would produce together: 7 and 3 with "old" queued mean that the
        // dispatch touched nothing.
        s.countToSendInit = 7;
        s.currentSendingInit = 3;
        s.mainArr = { "old" };
        // Comes last, so that operations recorded while the screen was being made do not count.
        pending::clear();
        return s;
    }
    // The row has to exist; there is no range check.
    std::string path(C& s, std::size_t row) { return s.i_files[row]->getFileName(); }
    void check(C& s, std::vector<std::size_t> rows)
    {
        // Starts from all "NO" at the size of the list, so checks from an earlier call are gone.
        // The order of `rows` leaves no trace here.
        s.checksArray.assign(s.i_files.size(), "NO");
        for (auto r : rows)
            s.checksArray[r] = "YES";
    }
    // The row menu's choice of a row.
    void menuRow(C& s, std::size_t row)
    {
        // The three fields belong together: the row in both indexes and its path. An
        // indexPopUpMode of -1 means that no menu row is chosen.
        s.indexPopUpMode = s.sendingIndex = std::int32_t(row);
        s.indexPopUpPath = path(s, row);
    }
    // Takes the name out of the last line of the events file. A line holding "event":"Send mail"
    // gives Send mail; a missing file or a line without the key gives "".
    static std::string lastEvent()
    {
        auto text = fnd::FileManager::readFile(fnd::Analytics::eventsFile()).value_or("");
        // The closing newline has to go first, or the search for the last line would find an empty
        // one.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::string const line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        std::string const key = "\"event\":\"";
        auto at = line.find(key);
        if (at == std::string::npos)
            return "";
        at += key.size();
        return line.substr(at, line.find('"', at) - at);
    }
    static ui::AlertController* chooser()
    {
        // Null both when no alert is up and when the topmost one is not a chooser.
        return dynamic_cast<ui::AlertController*>(ui::Alert::topmost());
    }
    // The mail composer the run shows first: its subject and attachments' names ("" none shown).
    static std::string composed(C& s)
    {
        auto* shown = dynamic_cast<svc::MailComposeScreen*>(s.presentedViewController());
        if (!shown)
            return "";
        // A subject b.wav with the one attachment b.wav reads "b.wav [b.wav]".
        std::string text = shown->composer().message().subject;
        for (auto const& a : shown->composer().message().attachments)
            text += " [" + a.fileName + "]";
        return text;
    }
    // A server is set, so the composer can be shown; nothing is sent in these tests.
    ScopedEnv m_server { "MURMURCASE_MAIL_SERVER", "smtp://127.0.0.1:9" };
};

}

TEST_F(SendDispatch, EachEntryQueuesTheRecordsCountsAndStartsTheMethod)
{
    enum class From { Menu, Toolbar, Share, Button };
    struct Case {
        char const* what;
        From from;
        int method;
        std::vector<std::size_t> rows;   // checked rows, or the one row chosen
        char const* started;             // recorded operation ("" none)
        std::vector<std::size_t> queue;  // rows in mainArr afterwards (empty: "old" kept)
        std::int64_t count, current;
        char const* event;
        // Empty by default, so most rows can leave it out; it is tested before use because calling
        // an empty std::function throws.
        std::function<void(C&)> setUp = {};
    };
    // The queue follows the list and not the order of checking: rows 4 and 1 become { 1, 4 }, with
    // a count of 2 and a current of 0. FTP and Wi-Fi leave the counters at 7 and 3. Event names
    // are compared letter for letter, and for Evernote they differ between menu and toolbar.
    // Dropbox, method 6, adds files of its own and is tested apart.
    std::vector<Case> const cases {
        { "mail, rows 4 and 1", From::Toolbar, 1, { 4, 1 }, "", { 1, 4 }, 2, 0, "Send mail" },
        { "FTP from the menu keeps the counters", From::Menu, 2, { 3 }, "", { 3 }, 7, 3, "Send ftp" },
        { "Wi-Fi takes its own list", From::Toolbar, 3, { 0, 2 }, "showHTTPViewController", {}, 7, 3, "Send http" },
        { "SoundCloud", From::Menu, 4, { 1 }, "sendSoundCloud", { 1 }, 1, 0, "Send SoundCloud" },
        { "Drive", From::Toolbar, 5, { 0, 3 }, "sendGoogleDrive", { 0, 3 }, 2, 0, "Send GoogleDr" },
        { "Drive as archives", From::Menu, 5, { 4 }, "sendGoogleDriveZip", { 4 }, 1, 0, "Send GoogleDr",
          [](C& s) { s.isSendGoogleDriveAsZip = true; } },
        { "OneDrive", From::Menu, 7, { 2 }, "sendSkyDrive", { 2 }, 1, 0, "Send SkyDr" },
        { "Box", From::Toolbar, 8, { 1, 2, 3 }, "sendBox", { 1, 2, 3 }, 3, 0, "Send Box" },
        { "Evernote from the menu", From::Menu, 9, { 0 }, "sendEvernote", { 0 }, 1, 0, "Send Erernote" },
        { "Evernote from the toolbar", From::Toolbar, 9, { 0 }, "sendEvernote", { 0 }, 1, 0, "Send Evernote" },
        { "share button", From::Share, 4, { 3 }, "sendSoundCloud", { 3 }, 1, 0, "Send SoundCloud" },
        { "send button", From::Button, 8, { 1 }, "sendBox", { 1 }, 1, 0, "Send Box" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        pending::clear();
        ui::Alert::dismissAllForTesting();
        fnd::UserDefaults::standard().setInteger("SenderPreffered", c.method);
        C& s = screen();
        if (c.setUp)
            c.setUp(s);
        std::vector<std::string> want;
        for (auto r : c.queue)
            want.push_back(path(s, r));
        // Kept apart from `want` for Wi-Fi, which leaves the queue alone and hands the chosen
        // paths to its own list.
        std::vector<std::string> chosen;
        for (auto r : c.rows)
            chosen.push_back(path(s, r));
        switch (c.from) {
        case From::Menu:
            menuRow(s, c.rows[0]);
            s.send();
            break;
        case From::Toolbar:
            check(s, c.rows);
            s.sendTool();
            break;
        case From::Share:
            // The share and send buttons go by the selected row, not by the checks or the menu's
            // row.
            s.selected = std::int64_t(c.rows[0]);
            s.shareButtonCellPressed(*m_share);
            break;
        case From::Button:
            s.selected = std::int64_t(c.rows[0]);
            s.sendButton();
            break;
        }
        // An empty `want` stands for a queue left alone, which still holds "old".
        EXPECT_EQ(s.mainArr, want.empty() ? std::vector<std::string> { "old" } : want);
        EXPECT_EQ(s.countToSendInit, c.count);
        EXPECT_EQ(s.currentSendingInit, c.current);
        EXPECT_EQ(lastEvent(), c.event);
        // Mail and FTP have no recorded operation; their start is checked further down by what
        // they show.
        if (*c.started) {
            EXPECT_EQ(pending::calls(), std::vector<std::string> { c.started });
        }
        if (c.method == 3) {
            EXPECT_EQ(pending::httpPaths(), chosen);
        }
        if (c.method == 1) {
            // The mail run starts with the first queued record, whole.
            EXPECT_EQ(composed(s), "b.wav [b.wav]");
            EXPECT_TRUE(s.mailRun);
        }
        if (c.method == 2) {
            // The FTP sender itself was started: without a server it asks for one.
            ASSERT_NE(ui::Alert::topmost(), nullptr);
            EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Need to set Server name in the Settings");
        }
    }
}

TEST_F(SendDispatch, DropboxQueuesTheRecordsThenEachOnesBookmarkFileAndData)
{
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 6);
    C& s = screen();
    std::string const first = path(s, 0);
    // The bookmark file is named after the whole file name of its record, so a.wav has
    // Bookmarks/a.wav.bm.
    std::string const bm = docs() + "/Bookmarks/" + fnd::path::lastPathComponent(first) + ".bm";
    fnd::FileManager::createDirectory(docs() + "/Bookmarks/Data");
    Bookmarks marks;
    // The bookmark names a text and a picture by bare file name; both lie in Bookmarks/Data.
    marks.add(1000, L"b", false, 0, L"n1.txt", { L"p1.png" });
    marks.save(bm);
    fnd::FileManager::writeAtomically(docs() + "/Bookmarks/Data/n1.txt", "note");
    fnd::FileManager::writeAtomically(docs() + "/Bookmarks/Data/p1.png", "png");
    check(s, { 0, 1 });
    s.sendTool();
    // Two records, one bookmark file and its two data files make 5. The second record has no
    // bookmarks and adds nothing but itself.
    EXPECT_EQ(s.mainArr, (std::vector<std::string> { first, path(s, 1), bm, docs() + "/Bookmarks/Data/n1.txt",
                                                     docs() + "/Bookmarks/Data/p1.png" }));
    EXPECT_EQ(s.countToSendInit, 5);
    EXPECT_EQ(s.currentSendingInit, 0);
    EXPECT_EQ(pending::count("sendDropBox2WithoutAutoSync"), 1);
}

TEST_F(SendDispatch, AskOpensTheChooserAndItsRowsSendTheRecordsItWasOpenedFor)
{
    // None of these values picks a sender directly, so each one leads to the chooser.
    for (std::int64_t stored : { 0, 10, -1 }) {
        SCOPED_TRACE(stored);
        ui::Alert::dismissAllForTesting();
        fnd::UserDefaults::standard().setInteger("SenderPreffered", stored);
        C& s = screen();
        menuRow(s, 2);
        s.send();
        ASSERT_NE(chooser(), nullptr);
        EXPECT_EQ(chooser()->alertTitle(), "Choose a send method:");
        EXPECT_EQ(chooser()->preferredStyle(), ui::AlertController::Style::ActionSheet);
        EXPECT_EQ(chooser()->buttonTitles().size(), 12u);
        // Opening the chooser queues nothing yet; that waits for a row to be pressed.
        EXPECT_EQ(s.mainArr, std::vector<std::string> { "old" });
    }

    // Three checked, Dropbox auto-save on: ten rows; a row takes the checked records.
    C& s = screen();
    // The stored method is still -1 from the last pass of the loop, so the chooser opens again. Of
    // its 12 rows, "Open In" goes because several records are checked and "By DropBox" because
    // auto-save is on.
    s.isAutoDropBox = true;
    check(s, { 4, 0, 2 });
    s.sendTool();
    ASSERT_NE(chooser(), nullptr);
    auto titles = chooser()->buttonTitles();
    EXPECT_EQ(titles.size(), 10u);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Open In"), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "By DropBox"), 0);
    pending::clear();
    ASSERT_TRUE(chooser()->pressButton("By E-mail"));
    EXPECT_EQ(s.mainArr, (std::vector<std::string> { path(s, 0), path(s, 2), path(s, 4) }));
    EXPECT_EQ(s.countToSendInit, 7);   // the mail flow counts for itself
    EXPECT_EQ(composed(s), "a.wav [a.wav]");
    // The mail run is dropped and its composer taken down, so that neither stands in the way of
    // the sends that follow.
    s.mailRun.reset();
    s.dismiss(false);

    // After a row-menu choice a row lets the row go, so the next toolbar send takes the checked rows.
    menuRow(s, 1);
    s.send();
    ASSERT_TRUE(chooser()->pressButton("By Photo album"));
    EXPECT_EQ(s.indexPopUpMode, -1);
    EXPECT_EQ(s.mainArr, std::vector<std::string> { path(s, 1) });
    EXPECT_EQ(s.countToSendInit, 1);
    EXPECT_EQ(lastEvent(), "Add Photo album");
    EXPECT_TRUE(s.isSendigToPhotoAlbum);
    s.stopSendingPhotoAlbum();   // a running album export would make the toolbar ask "Cancel uploading"
    s.sendTool();
    ASSERT_TRUE(chooser()->pressButton("By Box"));
    // The checks made before the mail send are still in place, so rows 0, 2 and 4 are sent and not
    // the menu's row 1.
    EXPECT_EQ(s.mainArr, (std::vector<std::string> { path(s, 0), path(s, 2), path(s, 4) }));
    EXPECT_EQ(s.countToSendInit, 3);

    // "Cancel" sends nothing and keeps the row.
    pending::clear();
    menuRow(s, 3);
    s.send();
    ASSERT_TRUE(chooser()->pressButton("Cancel"));
    EXPECT_TRUE(pending::calls().empty());
    EXPECT_EQ(s.indexPopUpMode, 3);
}

TEST_F(SendDispatch, OneCheckedRowOffersOpenInAndThePadShowsAPopoverAtTheListsFoot)
{
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 0);
    C& s = screen();
    check(s, { 1 });
    s.sendTool();
    ASSERT_NE(chooser(), nullptr);
    EXPECT_EQ(chooser()->buttonTitles().size(), 12u);
    EXPECT_EQ(chooser()->sourceView(), nullptr);
    ui::Alert::dismissAllForTesting();
    // With a second row checked, "Open In" is no longer offered, as it takes a single record.
    check(s, { 1, 2 });
    s.sendTool();
    auto titles = chooser()->buttonTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Open In"), 0);
    ui::Alert::dismissAllForTesting();

    s.showViewControler_openIn_deviceiPhone(false, true, true);
    ASSERT_NE(chooser(), nullptr);
    EXPECT_EQ(chooser()->sourceView(), s.view());
    // The popover hangs on a rectangle without height along the bottom edge of the view, as wide
    // as the list.
    ui::Rect const r = chooser()->sourceRect();
    EXPECT_EQ(r.x(), 0);
    EXPECT_EQ(r.y(), s.view()->frame().height());
    EXPECT_EQ(r.width(), s.listView->bounds().width());
    EXPECT_EQ(r.height(), 0);
}

TEST_F(SendDispatch, OpenInHandsTheFirstCheckedRecordToTheOpenerAtItsRow)
{
    std::vector<std::string> opened;
    // Notes each path and reports success, so no other application is started.
    ui::Application::shared().setDocumentOpener([&](std::string const& p) {
        opened.push_back(p);
        return true;
    });
    C& s = screen();
    check(s, { 2, 4 });
    s.openIn();
    // Rows 2 and 4 are checked, but only the first of them is opened.
    EXPECT_EQ(opened, std::vector<std::string> { path(s, 2) });
    ASSERT_TRUE(s.docInteractionController);
    EXPECT_EQ(s.docInteractionController->delegate(), &s);
    ui::Rect const cell = s.listView->rectForRow(ui::IndexPath::make(2));
    ui::Rect const at = s.docInteractionController->presentedRect();
    // The menu is placed relative to the cell of the opened row: 40 to the right of its corner and
    // 33 below it.
    EXPECT_EQ(at.x(), cell.x() + 40);
    EXPECT_EQ(at.y(), cell.y() + 33);
    EXPECT_EQ(at.width(), 1500);
    EXPECT_EQ(at.height(), 40);
    EXPECT_EQ(s.docInteractionController->presentedInView(), s.listView.get());

    // The chooser's "Open In" takes the menu's row; the one controller is reused.
    auto* first = s.docInteractionController.get();
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 0);
    menuRow(s, 3);
    s.send();
    ASSERT_TRUE(chooser()->pressButton("Open In"));
    EXPECT_EQ(opened.back(), path(s, 3));
    EXPECT_EQ(s.docInteractionController.get(), first);
    EXPECT_EQ(s.indexPopUpMode, -1);
    EXPECT_EQ(ui::Alert::topmost(), nullptr);

    // Nothing checked: nothing opens. An opener that refuses is said.
    check(s, {});
    s.openIn();
    // Still the two from before: one by openIn() and one by the chooser.
    EXPECT_EQ(opened.size(), 2u);
    ui::Application::shared().setDocumentOpener([](std::string const&) { return false; });
    check(s, { 0 });
    s.openIn();
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "The record cannot be opened in another app");
}

TEST_F(SendDispatch, ABusySenderIsNeverReplacedAndCancelUploadingStopsIt)
{
    // Method 4 would start sendSoundCloud, so an empty pending list shows that the busy sender
    // held it back.
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 4);
    C& s = screen();
    struct Case {
        char const* what;
        std::function<void(C&)> busy;
    };
    for (auto const& c : std::vector<Case> {
             { "Evernote", [](C& s) { s.isSendingEvernote = true; } },
             { "Google Drive", [](C& s) { s.isSendingGoogleDrive = true; } },
             { "Dropbox", [](C& s) { s.isDownlodingOrUploaDrBox = true; } } }) {
        SCOPED_TRACE(c.what);
        c.busy(s);
        for (int entry = 0; entry < 3; ++entry) {
            ui::Alert::dismissAllForTesting();
            pending::clear();
            // All three ways of choosing are filled in, so each entry has a record it could send
            // and only the busy sender can stop it.
            check(s, { 0 });
            menuRow(s, 1);
            s.selected = 1;
            if (entry == 0)
                s.sendTool();
            else if (entry == 1)
                s.send();
            else
                s.shareButtonCellPressed(*m_share);
            EXPECT_EQ(s.mainArr, std::vector<std::string> { "old" }) << entry;
            EXPECT_TRUE(pending::calls().empty()) << entry;
            // Toolbar and menu ask whether to cancel; the share button does nothing and says
            // nothing.
            if (entry < 2) {
                ASSERT_NE(ui::Alert::topmost(), nullptr);
                EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Cancel uploading");
            } else {
                EXPECT_EQ(ui::Alert::topmost(), nullptr);
            }
        }
        // Cleared so that the next case is busy through its own flag alone.
        s.isSendingEvernote = s.isSendingGoogleDrive = s.isDownlodingOrUploaDrBox = false;
    }

    // NO keeps the Evernote upload; YES stops it; YES after the run ended stops nothing.
    s.isSendingEvernote = true;
    s.sendTool();
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("NO"));
    EXPECT_TRUE(s.isSendingEvernote);
    EXPECT_TRUE(s.wasPressedCancel);
    s.sendTool();
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("YES"));
    EXPECT_FALSE(s.isSendingEvernote);
    EXPECT_EQ(pending::count("stopSendingEvernote"), 1);
    s.wasPressedCancel = true;
    s.isSendingBox = true;
    s.sendTool();
    // The run ends while the question is still open. The answer therefore has to look again at
    // what is running: it stops nothing, yet still clears wasPressedCancel.
    s.isSendingBox = false;
    pending::clear();
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("YES"));
    EXPECT_TRUE(pending::calls().empty());
    EXPECT_FALSE(s.wasPressedCancel);

    // A single-record send during an FTP run cancels that run and sends nothing.
    auto ftp = std::make_shared<BusyFtp>();
    // From here on the screen sees a busy FTP sender, while the test keeps its own pointer to read
    // the counts afterwards.
    s.senderFtp = ftp;
    menuRow(s, 2);
    s.send();
    EXPECT_TRUE(ftp->cancel);
    EXPECT_EQ(ftp->stops, 1);
    EXPECT_EQ(s.mainArr, std::vector<std::string> { "old" });
}

TEST_F(SendDispatch, TheShareButtonWaitsForTheRecorderAndFallsBackToTheListsRow)
{
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 8);
    C& s = screen();
    // In edit mode the button is ignored, though row 1 is selected.
    s.editMode = true;
    s.selected = 1;
    s.shareButtonCellPressed(*m_share);
    EXPECT_TRUE(pending::calls().empty());
    s.editMode = false;
    s.selected = -1;
    s.shareButtonCellPressed(*m_share);   // no selected row in the list: row 0
    EXPECT_EQ(s.mainArr, std::vector<std::string> { path(s, 0) });
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.sendingIndex, 0);
    pending::clear();
    // Unlike the share button, this one has no fallback: with no row selected it sends nothing.
    s.selected = -1;
    s.sendButton();
    EXPECT_TRUE(pending::calls().empty());
}

TEST_F(SendDispatch, TheProgressTitleAndTheEndOfARun)
{
    C& s = screen();
    // The index counts from 0 and is shown from 1. A single file shows only its percentage; index
    // 1 of 5 gives "2/5-42%".
    s.setSendProgress(0, 1, 42);
    EXPECT_EQ(s.navigationItem().title(), "42%");
    s.setSendProgress(1, 5, 42);
    EXPECT_EQ(s.navigationItem().title(), "2/5-42%");
    // Set to a real row first, so that the -1 below is seen to come from endSendRun().
    s.sendingIndex = 2;
    s.endSendRun();
    EXPECT_EQ(s.navigationItem().title(), "");
    EXPECT_EQ(s.countToSendInit, 0);
    EXPECT_EQ(s.currentSendingInit, 0);
    EXPECT_EQ(s.sendingIndex, -1);
    ASSERT_TRUE(s.sendButtonTool);
    EXPECT_EQ(s.sendButtonTool->image().name(), "send_tool1.png");
}

TEST_F(SendDispatch, TheEndMessageIsADesktopNotificationInTheBackgroundWhileAServerAnswers)
{
    // Declared before the notifier and the service, which use it, and so destroyed after them.
    SessionBus bus;
    host::DesktopNotifier notifier("Recorder");
    auto& app = ui::Application::shared();
    host::useDesktopNotifications(app, notifier);
    app.registerUserNotificationSettings(ui::NotificationAlert | ui::NotificationSound);
    app.launch();
    C& s = screen();

    // No server on the bus: an alert, even in the background.
    app.enterBackground();
    // Permission is registered and the app is in the background, but nothing on the bus can show a
    // notification yet.
    EXPECT_FALSE(s.areNotificationsEnabled());
    s.showSendEndMessage("File upload failed with error", "disk full");
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "File upload failed with error");
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "disk full");
    ui::Alert::dismissAllForTesting();

    // From here a service answers on the bus, so the same kind of message takes the other way out.
    NotificationService server;
    EXPECT_TRUE(s.areNotificationsEnabled());
    s.showSendEndMessage("", "Files were sent");
    EXPECT_EQ(ui::Alert::topmost(), nullptr);
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "Files were sent");
    EXPECT_EQ(got[0].appName, "Recorder");
    EXPECT_FALSE(got[0].soundName.empty());

    // In front the message is an alert with "Ok".
    app.enterForeground();
    app.becomeActive();
    s.showSendEndMessage("", "Files were sent");
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->buttonTitles(), std::vector<std::string> { "Ok" });
    // Still the one from before: in front, the alert takes the place of the notification and does
    // not come on top of it.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(SendDispatch, AFailureOfCodeOneShowsNothingInFrontButIsStillANotificationBehind)
{
    SessionBus bus;
    host::DesktopNotifier notifier("Recorder");
    auto& app = ui::Application::shared();
    host::useDesktopNotifications(app, notifier);
    app.registerUserNotificationSettings(ui::NotificationAlert | ui::NotificationSound);
    app.launch();
    NotificationService server;
    screen();
    struct Case { int code; bool background; bool alert; bool notification; };
    // Code 1 is silent only in front, where codes 0 and 2 show the alert. In the background codes
    // 1 and 0 both become a notification, and no alert is shown.
    for (auto const& c : { Case { 1, false, false, false }, Case { 0, false, true, false }, Case { 2, false, true, false },
                           Case { 1, true, false, true }, Case { 0, true, false, true } }) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << (c.background ? " behind" : " in front"));
        ui::Alert::dismissAllForTesting();
        if (c.background) {
            app.enterBackground();
        } else {
            app.enterForeground();
            app.becomeActive();
        }
        // The service keeps all it has received over the cases, so each case counts only what it
        // adds.
        std::size_t const before = server.received().size();
        exportend::showFailureMessage(c.code, "refused");
        // A missing alert is put into words, so that one comparison covers both outcomes and a
        // failure shows which of them occurred.
        EXPECT_EQ(ui::Alert::topmost() ? ui::Alert::topmost()->alertTitle() : "(no alert)",
                  c.alert ? "File upload failed with error" : "(no alert)");
        EXPECT_EQ(server.received().size() - before, c.notification ? 1u : 0u);
    }
}

TEST_F(SendDispatch, TheSplitQuestionAndTheComposersDriveTheMailRun)
{
    fnd::UserDefaults::standard().setInteger("SenderPreffered", 1);
    C& s = screen();
    s.splitNum = 0;
    s.chunkSizeSplit = 1500;   // each record is a little over 3 parts
    // The fatal assertion inside returns from the lambda only; the test itself goes on after it.
    auto ask = [&] {
        menuRow(s, 0);
        s.send();
        ASSERT_NE(ui::Alert::topmost(), nullptr);
        EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "Split e-mail confirmation send");
        EXPECT_EQ(ui::Alert::topmost()->alertMessage().rfind("a.wav", 0), 0u);
    };
    // "Cancel": the run ends, nothing is composed, the queue is let go.
    ask();
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("Cancel"));
    EXPECT_EQ(composed(s), "");
    EXPECT_TRUE(s.mainArr.empty());
    // The run object gets a moment of the run loop to be let go before it is looked for.
    fnd::RunLoop::main().runFor(0.1);
    EXPECT_FALSE(s.mailRun);

    // "Ok": part 1 of 3; a draft goes on to part 2 once its composer has gone; Cancel there ends the run.
    ask();
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("Ok"));
    std::string const first = composed(s);
    // Compared only up to the slash, so the total number of parts is left open.
    EXPECT_EQ(first.rfind("a.wav.001 1/", 0), 0u) << first;
    auto* shown = dynamic_cast<svc::MailComposeScreen*>(s.presentedViewController());
    ASSERT_NE(shown, nullptr);
    // Copied while the composer is up, because the path is needed again after the composer and the
    // run have gone.
    std::string const part1 = shown->composer().message().attachments.at(0).path;
    EXPECT_TRUE(fnd::FileManager::exists(part1));
    shown->composer().save();
    // Time for the first composer to go and the one for part 2 to come up.
    fnd::RunLoop::main().runFor(1.0);
    std::string const second = composed(s);
    EXPECT_EQ(second.rfind("a.wav.002 2/", 0), 0u) << second;
    // Looked up anew, since the pointer from before belongs to the composer of part 1.
    shown = dynamic_cast<svc::MailComposeScreen*>(s.presentedViewController());
    ASSERT_NE(shown, nullptr);
    shown->composer().cancel();
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_EQ(composed(s), "");
    EXPECT_FALSE(fnd::FileManager::exists(part1)) << "the run's parts go with it";
    EXPECT_FALSE(s.mailRun);
    EXPECT_TRUE(s.mainArr.empty());
}
