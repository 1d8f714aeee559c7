/*
 * Runs the Dropbox sync, its download phases and the deletion queue against a fake server, then
 * checks the files left on both sides, the requests logged and what the user was shown. One Screen
 * object stands in for the three screen interfaces, and its scripts decide how prompts are
 * answered; a prompt without a script stays open. Transfer, sync and deletions are made over the
 * same fields(), so a test starts work by calling one of them or by filling those fields, then
 * pumps with runUntil until syncIdle() or a condition of its own holds. Whole syncs begin with
 * syncStart2(), shorter runs with runPhase() or runFrom().
 */
#include "VORNMurmurcase/cloudsync/DropboxSync.h"
#include "VORNMurmurcase/cloudsync/DropboxDeletions.h"

#include "DropboxFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/DropboxApi.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

namespace {

using testing_support::FakeDropbox;
using testing_support::TempDir;
using Fault = FakeDropbox::Fault;
namespace fs = std::filesystem;

// The main screen as the transfer and the sync see it; prompts are answered by a script of button titles.
struct Screen : cloudsync::DropboxTransferScreen, cloudsync::DropboxSyncScreen, cloudsync::DropboxDownloadScreen {
    std::string folder;
    // File name without folder -> category. The category decides the remote folder: Rec1.mp3 in
    // "Work" goes up as Work/Rec1.mp3.
    std::map<std::string, std::string> categories;
    std::vector<std::pair<std::string, std::string>> alerts, endMessages;
    std::vector<std::string> prompts, logs, titles;
    std::map<std::string, std::string> answers;   // file name -> the button its prompt is answered with
    // The first two are keyed by bookmark file name, the third by record name. The values are the
    // full paths that belong together with that file, so a test states here what goes when the
    // file is deleted or replaced.
    std::map<std::string, std::vector<std::string>> linkedLocal, linkedRemote, recordRemote;
    // Makes renameTrackLocalWithoutDropBoxSync() return without renaming. That method has no
    // result, so the refusal shows only in the file keeping its old name.
    bool refuseRename = false;
    int began = 0;
    // Runs at each localFolder() call, before the folder is returned; a test uses it to look at
    // the sync from inside a phase.
    std::function<void()> onPhaseStart;

    bool internetActive() override { return true; }
    // A name not in the map gives an empty category. Up.mp3 in the deletion tests is such a name,
    // and it is expected in the server's Uncategorized folder.
    std::string categoryOfFile(std::string const& name) override
    {
        auto it = categories.find(name);
        return it == categories.end() ? "" : it->second;
    }
    void setTitle(std::string const& title) override { titles.push_back(title); }
    void showSendImage(bool) override {}
    void updateToolBar() override {}
    void syncEnded() override {}
    void showAlert(std::string const& title, std::string const& message) override { alerts.emplace_back(title, message); }
    void showLoginAlert() override { alerts.emplace_back("Alert", "login"); }
    void showEndMessage(std::string const& title, std::string const& message) override
    {
        endMessages.emplace_back(title, message);
    }
    // Two scripts feed this method. The overwrite confirmation takes the next entry of
    // `confirmations`; other prompts are looked up in `answers` by the file name that opens the
    // title, so "Rec1.mp3 - The recording ..." is found under "Rec1.mp3". The name is cut at the
    // first space, which means that scripted file names must not contain one.
    void askUser(std::string const& title, std::vector<std::string> const& buttons,
                 std::function<void(std::size_t)> answer) override
    {
        prompts.push_back(title);
        if (title == "Title overwrite from dropbox") {
            if (!confirmations.empty()) {
                std::string const button = confirmations.front();
                // Taken off the script before the button is pressed: the answer may raise the next
                // prompt from within the call, and that one has to find the next entry.
                confirmations.erase(confirmations.begin());
                press(buttons, button, answer);
            }
            return;
        }
        auto named = answers.find(title.substr(0, title.find(' ')));
        if (named == answers.end())
            return;   // left open
        auto it = std::find(buttons.begin(), buttons.end(), named->second);
        // A scripted button that the prompt does not offer fails the test and returns here,
        // leaving the prompt unanswered instead of passing an index past the last button.
        ASSERT_NE(it, buttons.end());
        answer(std::size_t(it - buttons.begin()));
    }
    void signOut() override { logs.push_back("signed out"); }

    std::string localFolder() override
    {
        if (onPhaseStart)
            onPhaseStart();
        return folder;
    }
    // The path is reduced to its file name for the lookup, so the tables need no temporary folder
    // names. A bookmark file without an entry has nothing linked to it.
    std::vector<std::string> dataFilesLinkedToBookmark(std::string const& path, bool local) override
    {
        auto& table = local ? linkedLocal : linkedRemote;
        auto it = table.find(fs::path(path).filename().string());
        return it == table.end() ? std::vector<std::string> {} : it->second;
    }
    std::vector<std::string> filesToDeleteOnDropBox(std::string const& name) override { return recordRemote[name]; }
    std::map<std::string, std::optional<std::vector<std::string>>> dataNames;   // bookmark file -> names; nullopt unreadable
    // Tells two cases apart: a file without an entry counts as readable and naming nothing, while
    // an entry of nullopt stands for a file that could not be read. The clean-up removes nothing
    // in the second case.
    std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const& path) override
    {
        auto it = dataNames.find(fs::path(path).filename().string());
        return it == dataNames.end() ? std::vector<std::string> {} : it->second;
    }
    bool isLocalAudioFileDorBookmark(std::string const& bm) override
    {
        // stem() strips just the last extension, so "Rec1.mp3.bm" becomes "Rec1.mp3", which is
        // then looked for directly in the library folder.
        std::string record = fs::path(bm).stem().string();
        return fs::exists(folder + "/" + record);
    }
    // Moves the category along with the file. Without that the renamed record would have no
    // category, and the Keep both test could not find it under Work on the server.
    void renameTrackLocalWithoutDropBoxSync(std::string const& oldPath, std::string const& newName) override
    {
        if (refuseRename)
            return;
        fs::rename(oldPath, fs::path(oldPath).parent_path() / newName);
        auto it = categories.find(fs::path(oldPath).filename().string());
        if (it != categories.end()) {
            categories[newName] = it->second;
            categories.erase(it);
        }
    }
    // A fixed stamp keeps the Keep both name predictable: Rec1.mp3 becomes
    // Rec1_2026121713:25:07.mp3.
    std::string timeStamp() override { return "2026121713:25:07"; }

    // The record list and the download prompts: alerts answered in order by `alertAnswers`, the overwrite
    // confirmation by `confirmations`; an empty script leaves the prompt open.
    std::string shown = "All";
    std::map<std::string, std::string> listed;   // path -> category, as imported and not forgotten
    // These lists keep the order of the calls, repeats included. `alertAnswers` and
    // `confirmations` are scripts instead: they are used up from the front.
    std::vector<std::string> created, forgotten, placed, alertTitles, alertMessages, alertAnswers, confirmations;
    std::vector<std::pair<std::string, std::string>> rowProgress;
    // Gets a path for each progress text that arrives while the record is in `listed`. If it ends
    // up as long as `rowProgress`, no progress came for a record not yet listed.
    std::vector<std::string> listedWhenProgressShown;
    int reloads = 0;

    std::string shownCategory() override { return shown; }
    void addCategory2(std::string const& category) override { created.push_back(category); }
    // Fills two maps with different keys: `listed` by full path, `categories` by file name.
    // forgetImportedTrack() has to undo both, or a failed download would leave its category
    // behind.
    void importTrackToCategory(std::string const& path, std::string const& category) override
    {
        listed[path] = category;
        categories[fs::path(path).filename().string()] = category;
    }
    void forgetImportedTrack(std::string const& path) override
    {
        forgotten.push_back(path);
        listed.erase(path);
        categories.erase(fs::path(path).filename().string());
    }
    std::vector<std::string> awaitingDeletion;
    // Compares the whole server path exactly, so a test has to list the record and its bookmark
    // file separately.
    bool awaitsDeletion(std::string const& serverPath) override
    {
        return std::find(awaitingDeletion.begin(), awaitingDeletion.end(), serverPath) != awaitingDeletion.end();
    }
    void reloadList(bool) override { ++reloads; }
    void showRowProgress(std::string const& path, std::string const& text) override
    {
        rowProgress.emplace_back(path, text);
        if (listed.count(path))
            listedWhenProgressShown.push_back(path);
    }
    // Returns true just for records imported through importTrackToCategory(). An overwritten
    // record was on the device before, is not in `listed` and gives false.
    bool refreshPlacedTrack(std::string const& path) override
    {
        placed.push_back(path);
        return listed.count(path) > 0;
    }
    // Title and message are noted before the script is consulted, so an alert that stays open is
    // counted too. The decision table relies on this: its last row expects two alerts with a
    // single scripted answer.
    void askWithAlert(std::string const& title, std::string const& message, std::vector<std::string> const& buttons,
                      std::function<void(std::size_t)> answer) override
    {
        alertTitles.push_back(title);
        alertMessages.push_back(message);
        if (alertAnswers.empty())
            return;
        std::string const button = alertAnswers.front();
        alertAnswers.erase(alertAnswers.begin());
        press(buttons, button, answer);
    }
    // Turns a button's text into its index, which is what the answer callback takes. Tests can
    // thus name buttons by text, whatever their order in the prompt.
    static void press(std::vector<std::string> const& buttons, std::string const& button,
                      std::function<void(std::size_t)> const& answer)
    {
        auto it = std::find(buttons.begin(), buttons.end(), button);
        ASSERT_NE(it, buttons.end()) << button;
        answer(std::size_t(it - buttons.begin()));
    }
    void syncBegan() override { ++began; }
    void log(std::string const& line) override { logs.push_back(line); }
};

// Puts one Screen, a transfer and a sync on top of the fixture's local and server folders. Both
// work on the fixture's fields, so tests read and set isSyncingDrBox, mainArr and the like
// directly.
class DropboxSyncTest : public DropboxFixture {
protected:
    DropboxSyncTest() : DropboxFixture(2) {}
    void SetUp() override
    {
        DropboxFixture::SetUp();
        isAutoDropBox = true;
        sendingIndex = -1;
        screen.folder = local.path();
        // The two records that most tests use belong to Work. A test that adds another record has
        // to give it a category itself, or it is not compared with the server's Work folder.
        screen.categories = { { "Rec1.mp3", "Work" }, { "Rec2.mp3", "Work" } };
        // The transfer comes first because the sync is made from it. The same Screen serves each
        // of them, so prompts and alerts of both end up in one place and in one order.
        transfer = cloudsync::DropboxTransfer::make(fields(), screen, apiSource());
        sync = cloudsync::DropboxSync::make(fields(), screen, screen, *transfer, apiSource());
        sync->setDownloadScreen(&screen);
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp: the sync was made from the transfer, and both
        // work on fields of the fixture, whose own TearDown therefore comes last.
        sync.reset();
        transfer.reset();
        DropboxFixture::TearDown();
    }
    // Needs all three fields at rest: no sync, no phase (-1) and no request under way. After a
    // stop the first two reset at once, while the transfer flag is checked only once the run loop
    // has been pumped.
    bool syncIdle() const { return !isSyncingDrBox && stateFileEN == -1 && !isDownlodingOrUploaDrBox; }
    // A phase run on its own, as if the sync had reached it; true once its list has ended.
    void runPhase(void (cloudsync::DropboxSync::*start)())
    {
        // Set by hand because syncStart2(), which sets it otherwise, is bypassed here.
        isSyncingDrBox = true;
        ((*sync).*start)();
        // Waits for an empty list and no request under way; an empty list alone would also hold
        // while the last file is still being transferred.
        runUntil([&] { return mainArr.empty() && !isDownlodingOrUploaDrBox; });
        settle();
    }
    // Argument text is added for just two routes, deletion and metadata. Other routes stay bare,
    // so they can be compared as plain names such as "files/list_folder".
    std::vector<std::string> routes() const
    {
        std::vector<std::string> out;
        for (auto const& r : fake->log())
            out.push_back(r.route + (r.route == "files/delete_v2" || r.route == "files/get_metadata" ? " " + r.argument : ""));
        return out;
    }
    Screen screen;
    std::shared_ptr<cloudsync::DropboxTransfer> transfer;
    std::shared_ptr<cloudsync::DropboxSync> sync;
};

// Runs a full sync in both directions. Going up, Rec1 is missing on the server and is sent, Rec2
// has the same size and is passed over, Notes.txt is no record. Coming down, Other.MP3 and
// Third.wav are fetched, while Odd.Mp3 falls out for its mixed-case extension and Empty.mp3 for
// its size of zero.
TEST_F(DropboxSyncTest, ASyncListsInPagesAndBringsEachSideWhatItLacks)
{
    fake->setPageSize(2);
    // The folder exists but holds no files, so the bookmark listing comes back empty.
    fs::create_directories(server.file("Bookmarks/Data"));
    local.write("Rec1.mp3", "new record");
    local.write("Rec2.mp3", "same");
    local.write("Notes.txt", "not a record");
    // Four bytes on both sides but different letters. Size alone decides, so each side must still
    // have its own text afterwards.
    server.write("Work/Rec2.mp3", "SAME");
    server.write("Home/Other.MP3", "listed");
    server.write("Home/Odd.Mp3", "not listed");
    server.write("Home/Empty.mp3", "");
    server.write("Home/Third.wav", "listed");
    std::vector<std::string> listed;
    // localFolder() is called repeatedly, so the listing is copied only while `listed` is still
    // empty; this keeps the first one that has entries.
    screen.onPhaseStart = [&] {
        if (listed.empty())
            listed = sync->listDBfiles().paths();
    };
    sync->syncStart2();
    EXPECT_TRUE(isSyncingDrBox);
    EXPECT_EQ(screen.began, 1);
    sync->syncStart2();   // a network change meanwhile
    runUntil([&] { return syncIdle(); });

    // Sorted because the test is about which files are listed, not about their order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> { "/Home/Other.MP3", "/Home/Third.wav", "/Work/Rec2.mp3" }));
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "new record");
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec2.mp3")), "SAME") << "equal sizes are passed over";
    auto const r = routes();
    // An assertion rather than an expectation, since r[0] and r.back() below would be invalid on
    // an empty log.
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0], "files/list_folder");
    EXPECT_GE(count("files/list_folder/continue"), 2u) << "pages of two";
    EXPECT_EQ(count("files/list_folder"), 3u) << "the records' two listings, then the bookmark files' (empty); one sync only";
    // rfind with position 0 tests for a prefix, so a continued listing would pass here as well as
    // a first one.
    EXPECT_EQ(r.back().rfind("files/list_folder", 0), 0u) << "the empty listing of bookmark files ends the sync";
    EXPECT_EQ(count("files/upload"), 1u);
    EXPECT_EQ(testing_support::readAll(local.file("Other.MP3")), "listed");
    EXPECT_EQ(testing_support::readAll(local.file("Third.wav")), "listed");
    EXPECT_EQ(testing_support::readAll(local.file("Rec2.mp3")), "same") << "equal sizes are left alone";
    EXPECT_FALSE(fs::exists(local.file("Odd.Mp3")));
    EXPECT_FALSE(fs::exists(local.file("Empty.mp3")));
    EXPECT_TRUE(screen.alerts.empty());
    EXPECT_TRUE(screen.endMessages.empty()) << "no completion message with auto sync on";
}

// The local and both remote copies have equal sizes, so nothing but the name lying in two folders
// can cause the alert. The sync then ends by itself, before anything is downloaded.
TEST_F(DropboxSyncTest, ARecordNameInSeveralRemoteFoldersStopsTheSyncWithTheNumberedAlert)
{
    local.write("Rec1.mp3", "take");
    server.write("Work/Rec1.mp3", "take");
    server.write("Home/Rec1.mp3", "take");
    sync->syncStart2();
    runUntil([&] { return syncIdle(); });
    ASSERT_EQ(screen.alerts.size(), 1u);
    std::string const message = screen.alerts[0].second;
    // The first line of the message is its introduction; the numbered records start after the line
    // break, as "number.name: folders".
    auto const line = message.find('\n');
    ASSERT_NE(line, std::string::npos);
    std::string const first = message.substr(line + 1);
    EXPECT_EQ(first.rfind("1.Rec1.mp3: ", 0), 0u) << message;
    // The folders may come in either order, so both spellings are accepted.
    EXPECT_TRUE(first == "1.Rec1.mp3: Home,Work\n" || first == "1.Rec1.mp3: Work,Home\n") << message;
    EXPECT_EQ(count("files/download"), 0u);
}

// The title tells the causes apart: a 409 gives getDBList when the path is not found and
// getDBList4 for another path error, a 500 gives getDBList3. In these three cases the user sees
// the same end message. A 401 takes another way: it signs out and turns auto sync off.
TEST_F(DropboxSyncTest, ListingFailuresEndTheSyncWithTheirTitles)
{
    struct Row {
        int status;
        std::string body;
        std::string title;
    };
    for (auto const& [status, body, title] : std::vector<Row> {
             { 409, FakeDropbox::routeError({ "path", "not_found" }), "getDBList" },
             { 409, FakeDropbox::routeError({ "path", "malformed_path" }), "getDBList4" },
             { 500, "{}", "getDBList3" } }) {
        SCOPED_TRACE(title);
        // End messages are cleared for each row so that exactly one can be expected. The titles
        // keep growing over the rows, so the last one is compared.
        screen.endMessages.clear();
        fake->addFault("files/list_folder", { Fault::Kind::Status, status, body, 0 });
        sync->syncStart2();
        runUntil([&] { return syncIdle(); });
        ASSERT_EQ(screen.endMessages.size(), 1u);
        EXPECT_EQ(screen.endMessages[0].first, "File upload failed with error");
        ASSERT_FALSE(screen.titles.empty());
        EXPECT_EQ(screen.titles.back(), title);
    }
    fnd::UserDefaults::standard().setBool("isAutoDropBox", true);
    // The sign-out is seen through the Screen's log line, and isAutoDropBox must have gone from
    // true to false.
    fake->addFault("files/list_folder", { Fault::Kind::Status, 401, FakeDropbox::routeError({ "invalid_access_token" }), 0 });
    sync->syncStart2();
    runUntil([&] { return syncIdle(); });
    EXPECT_EQ(screen.logs.back(), "signed out");
    EXPECT_FALSE(isAutoDropBox);

    // Signed out: no sync begins at all.
    isAutoDropBox = true;
    // Auto sync is on again at this point, so the missing sign-in is the one thing that holds the
    // sync back. The unchanged request count shows that not even a listing went out.
    signedIn = false;
    std::size_t const requests = fake->log().size();
    sync->syncStart2();
    EXPECT_FALSE(isSyncingDrBox);
    EXPECT_EQ(fake->log().size(), requests);
}

// The upload is held back by a delay, so the stop comes while a request is under way. The state
// fields are read straight after syncStop2(), without pumping the run loop: the stop has to reset
// them within the call.
TEST_F(DropboxSyncTest, TurningAutoSyncOffStopsARunningSyncAtOnce)
{
    local.write("Rec1.mp3", "take");
    fake->addFault("files/upload", { Fault::Kind::Delay, 0, {}, 5 });
    sync->syncStart2();
    runUntil([&] { return count("files/upload") == 1; });
    sync->syncStop2();   // the settings' switch turned off
    isAutoDropBox = false;
    EXPECT_FALSE(isSyncingDrBox);
    EXPECT_EQ(stateFileEN, -1);
    // Counted after the stop and compared after settle(): the cancelled upload must not lead on to
    // a next file, a next phase or a retry.
    std::size_t const requests = fake->log().size();
    settle();
    EXPECT_EQ(fake->log().size(), requests);
    EXPECT_TRUE(screen.alerts.empty()) << "the cancelled request shows nothing";
    // Checked after settle() and not next to the two fields above, as the cancelled request may
    // still have to report back before this flag falls.
    EXPECT_FALSE(isDownlodingOrUploaDrBox);
}

// Three records, three prompts, three answers in one sync. Only a prompt's answer lets the walk go
// on, so the order of the prompts is also the order in which the records were handled.
TEST_F(DropboxSyncTest, TheRecordPromptsAndTheirAnswersForAll)
{
    // Rec1 differs; Rec2 is new here but its name lies in another remote folder; Rec3 differs too.
    local.write("Rec1.mp3", "a longer local take");
    local.write("Rec2.mp3", "two");
    local.write("Rec3.mp3", "a longer third");
    // The fixture gives categories to Rec1 and Rec2 only. Rec3 needs Work to be matched with the
    // server's Work/Rec3.mp3.
    screen.categories["Rec3.mp3"] = "Work";
    server.write("Work/Rec1.mp3", "short");
    server.write("Home/Rec2.mp3", "two");
    server.write("Work/Rec3.mp3", "short");
    // Rec1 has remote files to delete although its answer is Keep both. Its copy on the server is
    // expected to survive, which shows that this answer does not use the list.
    screen.recordRemote["Rec1.mp3"] = { "/Work/Rec1.mp3", "/Bookmarks/Rec1.mp3.bm" };
    screen.recordRemote["Rec3.mp3"] = { "/Work/Rec3.mp3" };
    screen.answers = { { "Rec1.mp3", "Keep both" }, { "Rec2.mp3", "Skip" }, { "Rec3.mp3", "Overwrite" } };
    sync->syncStart2();
    runUntil([&] { return syncIdle(); });

    // Keep both renames the local record with the stamp and checks that name as new; the download phase then
    // brings the server's Rec1.mp3, which the device no longer has.
    EXPECT_EQ(testing_support::readAll(local.file("Rec1_2026121713:25:07.mp3")), "a longer local take");
    EXPECT_EQ(testing_support::readAll(local.file("Rec1.mp3")), "short");
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1_2026121713:25:07.mp3")), "a longer local take");
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "short") << "the old remote name stays";
    EXPECT_FALSE(fs::exists(server.file("Work/Rec2.mp3"))) << "skipped";
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec3.mp3")), "a longer third");
    // Exactly three prompts: the renamed Rec1 goes up without asking again. For Rec2 the text
    // names Home, where the server has the file, and Work, its local category, where the upload
    // would have put a second one.
    EXPECT_EQ(screen.prompts,
              (std::vector<std::string> {
                  "Rec1.mp3 - The recording with the same name exists on your Dropbox. What would you like to do "
                  "with the recording?",
                  "Rec2.mp3 - contains in several folders on your Dropbox:Home,Work. Would you like to rename the "
                  "local recording in order to upload it into Dropbox?",
                  "Rec3.mp3 - The recording with the same name exists on your Dropbox. What would you like to do "
                  "with the recording?" }));
}

TEST_F(DropboxSyncTest, OverwriteForAllCarriesFromRecordsToBookmarkFilesUntilAListEndsStored)
{
    local.write("Rec1.mp3", "a longer local take");
    local.write("Rec2.mp3", "two");
    local.write("Bookmarks/Rec1.mp3.bm", "<a longer bookmark file/>");
    local.write("Bookmarks/Data/n.txt", "note");
    server.write("Work/Rec1.mp3", "short");
    server.write("Home/Rec2.mp3", "two");
    server.write("Bookmarks/Rec1.mp3.bm", "<short/>");
    server.write("Bookmarks/Data/n.txt", "old note");
    server.write("Bookmarks/Data/p.PNG", "kept");
    screen.recordRemote["Rec1.mp3"] = { "/Work/Rec1.mp3" };
    // What the server holds for this bookmark file. The photo is listed too, although its
    // upper-case extension keeps it from being uploaded; deleting it would remove it for good.
    screen.linkedRemote["Rec1.mp3.bm"] = { "/Bookmarks/Rec1.mp3.bm", "/Bookmarks/Data/n.txt", "/Bookmarks/Data/p.PNG" };
    // The record list ends with the skipped Rec2, so the answer stays for the bookmark files.
    screen.answers = { { "Rec1.mp3", "Overwrite for all" }, { "Rec2.mp3", "Skip" } };
    sync->syncStart2();
    runUntil([&] { return syncIdle(); });
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "a longer local take");
    EXPECT_EQ(screen.prompts.size(), 2u) << "the bookmark file's prompt is answered by the record's answer";
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Rec1.mp3.bm")), "<a longer bookmark file/>");
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/n.txt")), "note")
        << "deleted with the bookmark file, then sent again by the data phase";
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/p.PNG")), "kept") << "never sent again, so kept";
    EXPECT_FALSE(transfer->answers().isOverUploadAll) << "cleared by a list that ended with a stored file";
    // The bookmark file's upload came after its deletions.
    auto const log = fake->log();
    // Both keep the last matching position in the log. Zero can stand for "not found" because the
    // sync's first request is a listing, hence the check that lastDelete is above zero before the
    // two are compared.
    std::size_t lastDelete = 0, bookmarkUpload = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].route == "files/delete_v2")
            lastDelete = i;
        if (log[i].route == "files/upload" && log[i].argument.find("Rec1.mp3.bm") != std::string::npos)
            bookmarkUpload = i;
    }
    EXPECT_GT(lastDelete, 0u);
    EXPECT_LT(lastDelete, bookmarkUpload);
}

// Covers two upload phases that ask nothing. A bookmark file whose record is not on the device is
// deleted locally with its linked files instead of being sent; a note that differs in size
// replaces the server's copy directly.
TEST_F(DropboxSyncTest, BookmarkFilesWithoutTheirRecordAndNotesOfAnotherSize)
{
    local.write("Gone.mp3.bm.keep", "");   // not a bookmark file
    std::string const orphan = local.write("Bookmarks/Gone.mp3.bm", "<orphan/>");
    std::string const orphanNote = local.write("Bookmarks/Data/gone.txt", "orphan note");
    // Lists the bookmark file itself beside its note: the files to remove are taken from this
    // list, and both must be gone after the phase.
    screen.linkedLocal["Gone.mp3.bm"] = { orphan, orphanNote };
    runPhase(&cloudsync::DropboxSync::syncUploadStartBookmarks2);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(orphanNote));
    EXPECT_EQ(count("files/upload"), 0u);

    local.write("Bookmarks/Data/n.txt", "a longer note");
    // Note extensions are matched in lower case when uploading, so this file stays on the device
    // only.
    local.write("Bookmarks/Data/SHOUT.TXT", "never sent");
    server.write("Bookmarks/Data/n.txt", "note");
    runPhase(&cloudsync::DropboxSync::syncUploadStartData2);
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/n.txt")), "a longer note");
    EXPECT_FALSE(fs::exists(server.file("Bookmarks/Data/SHOUT.TXT")));
    EXPECT_TRUE(screen.prompts.empty());
}

// Both Skip answers leave the two sides different, and the sync remembers it; Overwrite makes them
// equal. The clean-up test shows the use of the mark: while a bookmark file is unsettled, no note
// or photo is removed.
TEST_F(DropboxSyncTest, ABookmarkFileOfAnotherSizeLeftAsItIsIsNotedUnsettled)
{
    local.write("Rec1.mp3", "take");
    local.write("Bookmarks/Rec1.mp3.bm", "<a longer bookmark file/>");
    for (auto const& [answer, unsettled] : std::vector<std::pair<std::string, bool>> {
             { "Skip", true }, { "Skip for all", true }, { "Overwrite", false } }) {
        SCOPED_TRACE(answer);
        server.write("Bookmarks/Rec1.mp3.bm", "<short/>");
        // Without this, Skip for all from the second row would answer the third row's prompt and
        // Overwrite would not be reached.
        transfer->answers().clear();
        // A new sync for each row, because the unsettled mark belongs to the sync object and would
        // carry over from the row before. The download screen has to be set again on the new one.
        sync.reset();
        sync = cloudsync::DropboxSync::make(fields(), screen, screen, *transfer, apiSource());
        sync->setDownloadScreen(&screen);
        screen.answers = { { "Rec1.mp3.bm", answer } };
        runPhase(&cloudsync::DropboxSync::syncUploadStartBookmarks2);
        EXPECT_EQ(sync->hasUnsettledBookmarkFile(), unsettled);
    }
}

// After a refused rename the record still has its old name. Sending it now would replace the
// server's different copy, which is just what Keep both is meant to prevent, so nothing may be
// uploaded.
TEST_F(DropboxSyncTest, ARefusedRenamePassesTheRecordOver)
{
    local.write("Rec1.mp3", "a longer local take");
    server.write("Work/Rec1.mp3", "short");
    screen.refuseRename = true;
    screen.answers = { { "Rec1.mp3", "Keep both" } };
    runPhase(&cloudsync::DropboxSync::syncUploadStartAudio2);
    EXPECT_TRUE(fs::exists(local.file("Rec1.mp3")));
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "short");
    EXPECT_EQ(count("files/upload"), 0u);
}

// A note or photo may go only if it is certain that no bookmark file names it. Two things take
// that certainty away, an unsettled bookmark file and one that cannot be read; in either case the
// clean-up removes nothing on both sides and says so in the log.
TEST_F(DropboxSyncTest, TheCleanUpRemovesUnusedNotesAndPhotosOnBothSidesUnlessABookmarkFileIsUnsettledOrUnreadable)
{
    struct Case {
        std::string what;
        bool unsettled, unreadable, removed;
    };
    for (auto const& [what, unsettled, unreadable, removed] : std::vector<Case> {
             { "settled", false, false, true }, { "unsettled", true, false, false }, { "unreadable", false, true, false } }) {
        SCOPED_TRACE(what);
        // The request log grows over the three rows, so deletions are counted as a difference from
        // here.
        std::size_t const deletesBefore = count("files/delete_v2");
        local.write("Bookmarks/Rec1.mp3.bm", "<bookmarks/>");
        // The broken file is there in the unreadable row only. Removing it in the other rows does
        // no harm if it is not there, as fs::remove then just returns false.
        if (unreadable)
            local.write("Bookmarks/Broken.mp3.bm", "<bookm");
        else
            fs::remove(local.file("Bookmarks/Broken.mp3.bm"));
        screen.dataNames = { { "Rec1.mp3.bm", std::vector<std::string> { "used.txt", "Photo.png" } },
                             { "Broken.mp3.bm", std::nullopt } };
        // Two files are named by Rec1.mp3.bm and three are not. Of those three, Kept.PNG is still
        // expected to stay, so an upper-case extension keeps a file out of the clean-up.
        for (auto f : { "used.txt", "Photo.png", "unused.txt", "unused.png", "Kept.PNG" }) {
            local.write(std::string("Bookmarks/Data/") + f, f);
            server.write(std::string("Bookmarks/Data/") + f, f);
        }
        // A new sync drops the unsettled mark of the row before. Otherwise the unreadable row
        // would remove nothing because of that mark, and the test would prove nothing about
        // unreadable files.
        sync.reset();
        sync = cloudsync::DropboxSync::make(fields(), screen, screen, *transfer, apiSource());
        if (unsettled)
            sync->noteUnsettledBookmarkFile();
        sync->checkForDBDataFilePresent();
        // When nothing is to be removed this holds at once, and the settle() after it gives a
        // wrong deletion the time to show up.
        runUntil([&] { return count("files/delete_v2") >= deletesBefore + (removed ? 2 : 0); });
        settle();
        for (auto f : { "used.txt", "Photo.png", "Kept.PNG" }) {
            EXPECT_TRUE(fs::exists(local.file(std::string("Bookmarks/Data/") + f))) << f;
            EXPECT_TRUE(fs::exists(server.file(std::string("Bookmarks/Data/") + f))) << f;
        }
        for (auto f : { "unused.txt", "unused.png" }) {
            EXPECT_EQ(fs::exists(local.file(std::string("Bookmarks/Data/") + f)), !removed) << f;
            EXPECT_EQ(fs::exists(server.file(std::string("Bookmarks/Data/") + f)), !removed) << f;
        }
        // Two requests, one each for unused.txt and unused.png.
        EXPECT_EQ(count("files/delete_v2") - deletesBefore, removed ? 2u : 0u);
        if (!removed) {
            ASSERT_FALSE(screen.logs.empty());
            EXPECT_NE(screen.logs.back().find("nothing removed"), std::string::npos) << screen.logs.back();
        }
    }
}

// The deletion queue of records deleted to the bin, beside the transfer and the sync of the same fields.
class DropboxDeletionsTest : public DropboxSyncTest {
protected:
    void SetUp() override
    {
        DropboxSyncTest::SetUp();
        // `paths` is the list the queue works on: tests assign to it afterwards, start the queue
        // and expect it to be empty in the end.
        deletions = cloudsync::DropboxDeletions::make(fields(), paths, *transfer, apiSource(),
                                                      [this](std::string const& line) { screen.logs.push_back(line); });
    }
    void TearDown() override
    {
        deletions.reset();
        DropboxSyncTest::TearDown();
    }
    // Both have to be finished, since either may be waiting for the other: deletions for a running
    // sync or upload, a sync for running deletions.
    void runToEnd() { runUntil([&] { return !deletions->isOutstanding() && syncIdle(); }); }
    // The paths in the order they were asked for, taken from the request bodies. Refused requests
    // are included, so this shows what was sent and not what was deleted.
    std::vector<std::string> deleted() const
    {
        std::vector<std::string> out;
        for (auto const& r : fake->log())
            if (r.route == "files/delete_v2")
                out.push_back(nlohmann::json::parse(r.argument).value("path", ""));
        return out;
    }
    std::vector<std::string> paths;
    std::shared_ptr<cloudsync::DropboxDeletions> deletions;
};

// A 409, here for a file that is not on the server, counts as done and the queue goes on. Another
// failure ends it: C gets a 500, D is not asked for, and the list is emptied rather than kept for
// a retry. The user is told nothing in either case.
TEST_F(DropboxDeletionsTest, PathsGoOneAfterTheOtherPastA409AndAnotherFailureEndsTheQueueSilently)
{
    for (auto f : { "Work/A.mp3", "Bookmarks/A.mp3.bm", "Work/C.mp3", "Work/D.mp3" })
        server.write(f, "x");
    paths = { "/Work/A.mp3", "/Bookmarks/Missing.mp3.bm", "/Bookmarks/A.mp3.bm", "/Work/C.mp3", "/Work/D.mp3" };
    // Faults are used up one per request, in order. Three delays of zero change nothing and let
    // the first three deletions through, so the 500 hits the fourth, /Work/C.mp3.
    for (int i = 0; i < 3; ++i)
        fake->addFault("files/delete_v2", { Fault::Kind::Delay, 0, {}, 0 });
    fake->addFault("files/delete_v2", { Fault::Kind::Status, 500, "{}", 0 });
    deletions->startdeleteDropBoxServerFiles2();
    deletions->startdeleteDropBoxServerFiles2();   // the batch's call after the record's: nothing is sent twice
    runToEnd();
    EXPECT_EQ(deleted(), (std::vector<std::string> { "/Work/A.mp3", "/Bookmarks/Missing.mp3.bm", "/Bookmarks/A.mp3.bm",
                                                     "/Work/C.mp3" }));
    EXPECT_FALSE(fs::exists(server.file("Work/A.mp3")));
    EXPECT_FALSE(fs::exists(server.file("Bookmarks/A.mp3.bm"))) << "the 409 before did not stop the queue";
    EXPECT_TRUE(fs::exists(server.file("Work/C.mp3")));
    EXPECT_TRUE(fs::exists(server.file("Work/D.mp3"))) << "not asked for after the failure";
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(screen.alerts.empty());
    EXPECT_TRUE(screen.endMessages.empty());

    // The queue is not stuck: a later deletion goes.
    paths = { "/Work/D.mp3" };
    deletions->startdeleteDropBoxServerFiles2();
    runToEnd();
    EXPECT_FALSE(fs::exists(server.file("Work/D.mp3")));
}

// Deletions, uploads and syncs share one connection state, so they must take turns. The three
// parts check each wait: deletions behind an upload, deletions behind a sync, and a sync behind
// deletions.
TEST_F(DropboxDeletionsTest, DeletionsWaitForAnUploadAndASyncThenGoAndASyncWaitsForThem)
{
    // An export runs: the deletion waits until it has ended.
    server.write("Work/Old.mp3", "x");
    mainArr = { local.write("Up.mp3", "upload") };
    // Together with mainArr these fields form an export queue of one file, positioned at its
    // start, as sendDropBox2WithoutAutoSync() expects it.
    countToSendInit = 1;
    currentSendingInit = 0;
    // Holds the upload at its metadata request, so that the transfer is still running when the
    // deletion is asked for.
    fake->addFault("files/get_metadata", { Fault::Kind::Delay, 0, {}, 0.5 });
    transfer->sendDropBox2WithoutAutoSync();
    paths = { "/Work/Old.mp3" };
    deletions->startdeleteDropBoxServerFiles2();
    runUntil([&] { return count("files/get_metadata") == 1; });
    settle();
    EXPECT_TRUE(isDownlodingOrUploaDrBox);
    EXPECT_EQ(count("files/delete_v2"), 0u);
    runToEnd();
    EXPECT_TRUE(fs::exists(server.file("Uncategorized/Up.mp3")));
    EXPECT_FALSE(fs::exists(server.file("Work/Old.mp3")));
    EXPECT_EQ(mainArr, std::vector<std::string> {}) << "the upload queue was never the deletions' list";

    // A sync runs: the deletion waits for its end.
    server.write("Work/Old2.mp3", "x");
    fake->addFault("files/list_folder", { Fault::Kind::Delay, 0, {}, 0.5 });
    sync->syncStart2();
    paths = { "/Work/Old2.mp3" };
    deletions->startdeleteDropBoxServerFiles2();
    runUntil([&] { return count("files/list_folder") >= 1; });
    settle();
    EXPECT_TRUE(isSyncingDrBox);
    // The one deletion counted here is Old.mp3 from the part before; Old2.mp3 has not been asked
    // for yet.
    EXPECT_EQ(count("files/delete_v2"), 1u);
    runToEnd();
    EXPECT_FALSE(fs::exists(server.file("Work/Old2.mp3")));
    EXPECT_EQ(fake->log().back().route, "files/delete_v2") << "after the sync's last request";

    // Deletions under way: a sync asked for now starts once they have ended.
    server.write("Work/Old3.mp3", "x");
    // Gone.mp3 is not on the server, so the last answer of this queue is a refusal. The waiting
    // sync has to start after that as well.
    paths = { "/Work/Old3.mp3", "/Work/Gone.mp3" };
    fake->addFault("files/delete_v2", { Fault::Kind::Delay, 0, {}, 0.3 });
    deletions->startdeleteDropBoxServerFiles2();
    std::size_t const listings = count("files/list_folder");
    // The callback is kept until the deletions have ended. It must not run within this call, which
    // the next line checks.
    deletions->startSyncAfter([&] { sync->syncStart2(); });
    EXPECT_FALSE(isSyncingDrBox);
    runUntil([&] { return isSyncingDrBox; });
    EXPECT_TRUE(paths.empty()) << "the sync began after the last deletion's answer";
    runToEnd();
    EXPECT_GT(count("files/list_folder"), listings) << "the sync ran";
}

// The upload is started while the first of three deletions is unanswered. Neither queue may take
// over or empty the other's list: the deletions must all arrive once and in order, and the record
// must reach the server.
TEST_F(DropboxDeletionsTest, ARecordStoppedWhileDeletionsAreOutstandingGoesUpAndEveryDeletionArrives)
{
    for (auto f : { "Work/A.mp3", "Bookmarks/A.mp3.bm", "Bookmarks/Data/a.txt" })
        server.write(f, "x");
    paths = { "/Work/A.mp3", "/Bookmarks/A.mp3.bm", "/Bookmarks/Data/a.txt" };
    fake->addFault("files/delete_v2", { Fault::Kind::Delay, 0, {}, 0.3 });
    deletions->startdeleteDropBoxServerFiles2();
    runUntil([&] { return count("files/delete_v2") == 1; });
    // The auto-save of the stopped recording, as the main screen queues it.
    mainArr = { local.write("Rec1.mp3", "new take") };
    countToSendInit = 1;
    currentSendingInit = 0;
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_EQ(deleted(), (std::vector<std::string> { "/Work/A.mp3", "/Bookmarks/A.mp3.bm", "/Bookmarks/Data/a.txt" }));
    for (auto f : { "Work/A.mp3", "Bookmarks/A.mp3.bm", "Bookmarks/Data/a.txt" })
        EXPECT_FALSE(fs::exists(server.file(f))) << f;
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "new take");
}

// The list is emptied within the call when nobody is signed in. Keeping it would send these paths
// to whichever account signs in next, so the second start must find nothing to do.
TEST_F(DropboxDeletionsTest, AListFilledWhileSignedOutIsDroppedWithALogLine)
{
    server.write("Work/A.mp3", "x");
    signedIn = false;
    paths = { "/Work/A.mp3" };
    deletions->startdeleteDropBoxServerFiles2();
    EXPECT_TRUE(paths.empty());
    ASSERT_FALSE(screen.logs.empty());
    EXPECT_NE(screen.logs.back().find("no user is signed in"), std::string::npos) << screen.logs.back();
    signedIn = true;   // perhaps another account
    deletions->startdeleteDropBoxServerFiles2();
    settle();
    EXPECT_EQ(count("files/delete_v2"), 0u);
    EXPECT_TRUE(fs::exists(server.file("Work/A.mp3")));
}

// The index returns the paths of names found in more than one folder: Rec1 gives two, Rec2 and Top
// none. textMessage() groups paths by file name and collects their folders; a file at the top
// level has none. The Keep both name puts an underscore and the stamp before the extension.
TEST(DropboxNames, SameNamesAcrossFoldersAndTheKeepBothName)
{
    cloudsync::DropboxNameIndex index;
    for (auto p : { "/Work/Rec1.mp3", "/Home/Rec1.mp3", "/Work/Rec2.mp3", "/Top.mp3" })
        index.add(p);
    EXPECT_EQ(cloudsync::checkForCopiesOnDB(index, { "Rec1.mp3", "Rec2.mp3", "Top.mp3" }),
              (std::vector<std::string> { "/Work/Rec1.mp3", "/Home/Rec1.mp3" }));
    auto folders = cloudsync::textMessage({ "/Work/Rec1.mp3", "/Home/Rec1.mp3", "/Top.mp3" });
    EXPECT_EQ(folders["Rec1.mp3"], (std::set<std::string> { "Home", "Work" }));
    EXPECT_TRUE(folders["Top.mp3"].empty());
    EXPECT_EQ(cloudsync::keepBothName("Rec1.mp3", "2026121713:25:07"), "Rec1_2026121713:25:07.mp3");
}

// --- The download phases --------------------------------------------------------------------------------------

TEST(DropboxDownloadNames, SizeTextsServerCategoriesAndNamesFromTheServer)
{
    // The unit changes just above one million bytes: 1,000,000 still reads "1000.00 Kb", 1,000,001
    // reads "1.00 Mb". Both units divide by powers of 1000, not 1024.
    for (auto const& [bytes, text] : std::vector<std::pair<std::int64_t, std::string>> {
             { 2'500'000, "2.50 Mb" }, { 800'000, "800.00 Kb" }, { 1'000'000, "1000.00 Kb" }, { 1'000'001, "1.00 Mb" },
             { 0, "0.00 Kb" } })
        EXPECT_EQ(cloudsync::downloadSizeText(bytes), text) << bytes;
    // The first folder of the path is the category, so Rec3 in /Work/Old belongs to Work. A file
    // at the top level falls under Uncategorized.
    for (auto const& [path, category] : std::vector<std::pair<std::string, std::string>> {
             { "/Work/Rec1.mp3", "Work" }, { "/Work/Old/Rec3.mp3", "Work" }, { "/Rec2.wav", "Uncategorized" },
             { "/Uncategorized/Rec4.mp3", "Uncategorized" } })
        EXPECT_EQ(cloudsync::serverCategory(path), category) << path;
    // Refused are empty and dot names, control characters and text that is not valid UTF-8, while
    // accented letters pass. The length limit is 246 bytes: with the nine of ".download" that
    // makes 255, the usual maximum for a file name. The name with a NUL is built with its length
    // of 7, as it would otherwise end after the "a".
    for (auto const& [name, safe] : std::vector<std::pair<std::string, bool>> {
             { "Rec1.mp3", true }, { "Café été.mp3", true }, { "..", false }, { ".", false }, { "", false },
             { std::string("a\0b.mp3", 7), false }, { "a\r\nb.mp3", false }, { "\xff\xfe.mp3", false },
             { "\xed\xa0\x80.mp3", false }, { std::string(246, 'x'), true }, { std::string(247, 'x'), false } })
        EXPECT_EQ(cloudsync::isSafeServerName(name), safe) << name.size();
}

// Enters the sync at the listing of a download phase, so the upload phases before it cannot change
// the files first. The preset categories are cleared, so a record is unknown to the device unless
// a test says otherwise.
class DropboxDownloadTest : public DropboxSyncTest {
protected:
    void SetUp() override
    {
        DropboxSyncTest::SetUp();
        fs::create_directories(server.file("Bookmarks/Data"));
        screen.categories.clear();
    }
    // The sync from the listing of a download phase on, as if the phases before had run.
    void runFrom(int phase)
    {
        // The extensions listed for each phase: 2 for records, 1 for bookmark files, 5 for notes
        // and photos. Each is given in lower and upper case only. at() throws for another phase
        // number.
        std::map<int, std::vector<std::string>> const extensions { { 2, { "mp3", "MP3", "wav", "WAV" } },
                                                                   { 1, { "bm", "BM" } },
                                                                   { 5, { "txt", "png", "TXT", "PNG" } } };
        isSyncingDrBox = true;
        sync->getDBList(extensions.at(phase), phase);
        runUntil([&] { return syncIdle(); });
    }
    std::vector<std::string> downloaded() const
    {
        std::vector<std::string> out;
        for (auto const& r : fake->log())
            if (r.route == "files/download")
                out.push_back(nlohmann::json::parse(r.argument).value("path", ""));
        return out;
    }
    // Looks through the library and its subfolders for files ending in ".download", the name data
    // has while it is arriving.
    bool noTemporaries() const
    {
        for (auto const& e : fs::recursive_directory_iterator(local.path()))
            if (e.path().extension() == ".download")
                return false;
        return true;
    }
};

// Each row runs the same eight or so files through another set of answers. New.mp3 comes without
// asking, Empty.mp3 is refilled, Equal.mp3 is left, and the three Diff files raise the conflict
// alert. Overwriting needs a second confirmation, and Overwrite for all needs it once.
TEST_F(DropboxDownloadTest, TheDecisionTableWithItsAnswersForAll)
{
    struct Row {
        std::string what;
        std::vector<std::string> answers, confirmations;
        std::vector<std::string> contents;   // Diff1..3 afterwards
        std::size_t alerts, sheets;
        bool ends;
    };
    std::string const l1 = "local longer 1", l2 = "local longer 2", l3 = "local longer 3";
    // In the third row NO protects just Diff1; the answer for all stands, so Diff2 and Diff3 are
    // overwritten without another question. In the fourth row NO follows a single Overwrite, so
    // Diff2 asks again, finds no script and leaves the walk waiting with two alerts shown.
    for (auto const& row : std::vector<Row> {
             { "Overwrite for all: one confirmation", { "Overwrite for all" }, { "YES" }, { "srv1", "srv2", "srv3" }, 1, 1, true },
             { "Skip for all", { "Skip for all" }, {}, { l1, l2, l3 }, 1, 0, true },
             { "NO after Overwrite for all keeps the answer", { "Overwrite for all" }, { "NO" }, { l1, "srv2", "srv3" }, 1, 1, true },
             { "Overwrite, NO, then no answer", { "Overwrite" }, { "NO" }, { l1, l2, l3 }, 2, 1, false } }) {
        SCOPED_TRACE(row.what);
        for (auto const& e : fs::directory_iterator(local.path()))
            fs::remove_all(e.path());
        // Assigns to the existing object instead of making another, because the transfer and the
        // sync were made with this one. The assignment also clears the folder, which is why it is
        // set again.
        screen = {};
        screen.folder = local.path();
        screen.alertAnswers = row.answers;
        screen.confirmations = row.confirmations;
        local.write("Diff1.mp3", l1);
        local.write("Diff2.mp3", l2);
        local.write("Diff3.mp3", l3);
        local.write("Empty.mp3", "");
        local.write("Equal.mp3", "LOCAL");
        for (auto name : { "Diff1.mp3", "Diff2.mp3", "Diff3.mp3", "Empty.mp3", "Equal.mp3" })
            screen.categories[name] = "Work";
        server.write("Home/New.mp3", "new");
        server.write("Work/Diff1.mp3", "srv1");
        server.write("Work/Diff2.mp3", "srv2");
        server.write("Work/Diff3.mp3", "srv3");
        server.write("Work/Empty.mp3", "filled");
        server.write("Work/Equal.mp3", "SERVR");

        isSyncingDrBox = true;
        sync->getDBList({ "mp3", "MP3", "wav", "WAV" }, 2);
        // The unfinished row never becomes idle, so it is waited for by its number of alerts;
        // settle() then gives a surplus alert the time to appear.
        runUntil([&] { return row.ends ? syncIdle() : screen.alertTitles.size() == row.alerts; });
        settle();
        EXPECT_EQ(screen.alertTitles.size(), row.alerts);
        EXPECT_EQ(std::count(screen.prompts.begin(), screen.prompts.end(), "Title overwrite from dropbox"),
                  std::ptrdiff_t(row.sheets));
        ASSERT_FALSE(screen.alertTitles.empty());
        EXPECT_EQ(screen.alertTitles[0], "Diff1.mp3-The recording with the same name exists on your iOS device. What "
                                         "would you like to do with the recording?");
        // "local longer 1" has 14 bytes, 0.014 Kb, shown as 0.01; "srv1" has 4 bytes and rounds to
        // 0.00.
        EXPECT_EQ(screen.alertMessages[0], "Local file size: 0.01 Kb\nServer file size: 0.00 Kb");
        EXPECT_EQ(syncIdle(), row.ends) << "the walk waits while a prompt is open";
        if (!row.ends) {
            // Ends the walk that still waits for its second answer, so the next row does not start
            // on top of it.
            sync->syncStop2();
            settle();
        }
        EXPECT_EQ(testing_support::readAll(local.file("Diff1.mp3")), row.contents[0]);
        EXPECT_EQ(testing_support::readAll(local.file("Diff2.mp3")), row.contents[1]);
        EXPECT_EQ(testing_support::readAll(local.file("Diff3.mp3")), row.contents[2]);
        EXPECT_EQ(testing_support::readAll(local.file("New.mp3")), "new") << "new records come before the conflicts";
        // Only the new record was imported. The overwritten ones were in the library already and
        // must not be added to the list a second time.
        EXPECT_EQ(screen.listed, (std::map<std::string, std::string> { { local.file("New.mp3"), "Home" } }));
        EXPECT_EQ(screen.categories["Diff1.mp3"], "Work") << "an overwritten record keeps its category";
        if (row.ends) {
            EXPECT_EQ(testing_support::readAll(local.file("Empty.mp3")), "filled") << "an empty copy is fetched again";
            EXPECT_EQ(testing_support::readAll(local.file("Equal.mp3")), "LOCAL") << "equal sizes are left alone";
        }
        // The answers for all must not outlive the sync, whether it ended by itself or was stopped
        // with a prompt open.
        EXPECT_FALSE(sync->isOverDownloadAll);
        EXPECT_FALSE(sync->isSkipDownloadAll);
        EXPECT_TRUE(noTemporaries());
        EXPECT_TRUE(screen.endMessages.empty());
    }
}

TEST_F(DropboxDownloadTest, AnEmptyCopyInAnotherCategoryAsksWithItsSize)
{
    local.write("Rec1.mp3", "");
    screen.categories["Rec1.mp3"] = "Home";
    server.write("Work/Rec1.mp3", "server take");
    screen.alertAnswers = { "Skip" };
    runFrom(2);
    ASSERT_EQ(screen.alertMessages.size(), 1u);
    EXPECT_EQ(screen.alertMessages[0], "Local file size: 0.00 Kb\nServer file size: 0.01 Kb");
    EXPECT_EQ(fs::file_size(local.file("Rec1.mp3")), 0u);
    EXPECT_TRUE(downloaded().empty());
}

// A record is listed before its data arrives, so that its row can show progress, and refreshed
// once the file is in place. Its category comes from the server's first folder and is announced
// for each record, which is why both names appear twice in `created`.
TEST_F(DropboxDownloadTest, ANewRecordJoinsItsServerFolderIsListedWithItsProgressAndPutInPlace)
{
    server.write("Work/Rec1.mp3", std::string(300'000, 'a'));
    server.write("Work/Old/Rec3.mp3", "three");
    server.write("Rec2.wav", "two");
    server.write("Uncategorized/Rec4.mp3", "four");
    fake->addFault("files/download", { Fault::Kind::NoLength, 0, {}, 0 });   // the first answer has no length
    runFrom(2);
    EXPECT_EQ(screen.listed, (std::map<std::string, std::string> { { local.file("Rec1.mp3"), "Work" },
                                                                   { local.file("Rec2.wav"), "Uncategorized" },
                                                                   { local.file("Rec3.mp3"), "Work" },
                                                                   { local.file("Rec4.mp3"), "Uncategorized" } }));
    EXPECT_EQ(screen.created, (std::vector<std::string> { "Uncategorized", "Uncategorized", "Work", "Work" }));
    EXPECT_EQ(testing_support::readAll(local.file("Rec1.mp3")), std::string(300'000, 'a'));
    EXPECT_EQ(testing_support::readAll(local.file("Rec3.mp3")), "three");
    // One refresh for each of the four records, made once its file has been put in place.
    EXPECT_EQ(screen.placed.size(), 4u);
    EXPECT_TRUE(noTemporaries());
    ASSERT_FALSE(screen.rowProgress.empty());
    EXPECT_EQ(screen.listedWhenProgressShown.size(), screen.rowProgress.size()) << "listed before its data arrives";
    // The first download (Rec2.wav, without a length) shows 0%; the others count up to 100%.
    std::map<std::string, std::vector<std::string>> texts;
    for (auto const& [path, text] : screen.rowProgress)
        texts[fs::path(path).filename().string()].push_back(text);
    // Without a length there is no total to divide by, so the text stays at 0% to the end.
    for (auto const& text : texts["Rec2.wav"])
        EXPECT_EQ(text, "0%");
    ASSERT_FALSE(texts["Rec1.mp3"].empty());
    EXPECT_EQ(texts["Rec1.mp3"].back(), "100%");
    EXPECT_TRUE(screen.endMessages.empty());
}

// Two protections against leftovers. A download must succeed although a file with its temporary
// name exists already, and a sync start removes such files from the library, Bookmarks and
// Bookmarks/Data.
TEST_F(DropboxDownloadTest, AStaleTemporaryNeverBlocksADownloadAndASyncStartClearsThem)
{
    local.write("Rec1.mp3.download", "left by an earlier failure");
    server.write("Work/Rec1.mp3", "server take");
    runFrom(2);
    EXPECT_EQ(testing_support::readAll(local.file("Rec1.mp3")), "server take");
    EXPECT_TRUE(screen.endMessages.empty());

    std::string const data = local.write("Bookmarks/Data/n.txt.download", "stale");
    std::string const bookmark = local.write("Bookmarks/Rec1.mp3.bm.download", "stale");
    std::string const record = local.write("Rec9.mp3.download", "stale");
    std::string const note = local.write("Bookmarks/Data/n.txt", "kept");
    sync->syncStart2();
    // Checked before the run loop is pumped, so the removal has to happen within syncStart2(),
    // ahead of the first download.
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(bookmark));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::exists(note));
    runUntil([&] { return syncIdle(); });
}

// Because a new record is listed before its data arrives, a download that does not finish has to
// take the entry back: from the list, from the category map and from the folder. This holds for a
// server error as well as for a stop by the user; they differ only in that the error shows an end
// message.
TEST_F(DropboxDownloadTest, AFailedOrCancelledDownloadOfANewRecordLeavesNoPhantomRecord)
{
    for (bool cancel : { false, true }) {
        SCOPED_TRACE(cancel ? "cancelled" : "failed");
        screen = {};
        screen.folder = local.path();
        server.write("Work/Rec1.mp3", std::string(200'000, 'r'));
        if (cancel)
            fake->addFault("files/download", { Fault::Kind::Stall, 0, {}, 5 });
        else
            fake->addFault("files/download", { Fault::Kind::Status, 500, "{}", 0 });
        // The log runs on from the first row to the second, so the request to wait for is the one
        // after this count.
        std::size_t const before = count("files/download");
        isSyncingDrBox = true;
        sync->getDBList({ "mp3", "MP3", "wav", "WAV" }, 2);
        if (cancel) {
            // Stops only after the request is out and the record is listed; an earlier stop would
            // leave nothing to take back.
            runUntil([&] { return count("files/download") == before + 1 && !screen.listed.empty(); });
            sync->syncStop2();
        }
        runUntil([&] { return syncIdle() && !screen.forgotten.empty(); });
        EXPECT_EQ(screen.forgotten, (std::vector<std::string> { local.file("Rec1.mp3") }));
        EXPECT_TRUE(screen.listed.empty());
        EXPECT_EQ(screen.categories.count("Rec1.mp3"), 0u) << "the name leaves the category map";
        EXPECT_FALSE(fs::exists(local.file("Rec1.mp3")));
        EXPECT_TRUE(noTemporaries());
        EXPECT_EQ(screen.endMessages.size(), cancel ? 0u : 1u);
        if (!cancel) {
            EXPECT_EQ(screen.endMessages[0].first, "File upload failed with error");
        }
        EXPECT_TRUE(screen.alerts.empty()) << "a cancel after the stop shows nothing";
    }
}

// The download itself succeeds, but a folder with content stands where the file belongs and cannot
// be replaced by it. The sync must end there, with a message naming the file, the temporary
// removed and the folder untouched; Rec2 is not tried any more.
TEST_F(DropboxDownloadTest, AFileThatCannotBePutInPlaceEndsTheSyncAndTheLocalOneStays)
{
    // An empty copy to fetch again whose place is taken by a folder with something in it.
    local.write("Rec1.mp3/inside", "mine");
    server.write("Rec1.mp3", "server take");
    server.write("Rec2.mp3", "never reached");
    runFrom(2);
    EXPECT_EQ(testing_support::readAll(local.file("Rec1.mp3/inside")), "mine");
    EXPECT_FALSE(fs::exists(local.file("Rec2.mp3")));
    ASSERT_EQ(screen.endMessages.size(), 1u);
    EXPECT_EQ(screen.endMessages[0].first, "File upload failed with error");
    EXPECT_NE(screen.endMessages[0].second.find("Rec1.mp3"), std::string::npos) << screen.endMessages[0].second;
    EXPECT_TRUE(noTemporaries());
    EXPECT_TRUE(syncIdle());
}

// The local path of a download is built from the server's names, so an entry that could lead out
// of the library or break a log line must be skipped. Four such entries are passed over, each with
// one log line, while the ordinary record beside them still arrives and the sync ends without an
// error.
TEST_F(DropboxDownloadTest, HostileServerNamesArePassedOverWithALogLine)
{
    server.write("Work/ok.mp3", "fine");
    // Entries are put into the listing directly, since a name with a NUL or a path ending in ".."
    // cannot be created as a file in the server folder. The size is above zero so that they are
    // not left out as empty files.
    auto entry = [](std::string const& name, std::string const& path) {
        return nlohmann::json { { ".tag", "file" }, { "name", name }, { "path_display", path },
                                { "path_lower", path }, { "id", "id:" + path }, { "size", 10 }, { "rev", "0a" } };
    };
    fake->addListingEntry(entry("x.mp3", "/../x.mp3"));
    // The name looks ordinary and the path does not, so checking the name field alone would miss
    // this entry and the one before.
    fake->addListingEntry(entry("x.mp3", "/Work/.."));
    // The lengths, 7 and 13, are given because a plain literal would end at the NUL.
    fake->addListingEntry(entry(std::string("a\0b.mp3", 7), std::string("/Work/a\0b.mp3", 13)));
    fake->addListingEntry(entry("c\r\nd.mp3", "/Work/c\r\nd.mp3"));
    runFrom(2);
    EXPECT_EQ(downloaded(), (std::vector<std::string> { "/Work/ok.mp3" }));
    EXPECT_EQ(screen.listed, (std::map<std::string, std::string> { { local.file("ok.mp3"), "Work" } }));
    EXPECT_EQ(testing_support::readAll(local.file("ok.mp3")), "fine");
    // The place "/../x.mp3" would have led to: one level above the library folder.
    EXPECT_FALSE(fs::exists(fs::path(local.path()).parent_path() / "x.mp3"));
    std::size_t passed = 0;
    for (auto const& line : screen.logs) {
        // Adds one for each line that contains the words; the comparison result converts to 0 or
        // 1.
        passed += line.find("is passed over") != std::string::npos;
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << "the log line is one line";
    }
    EXPECT_EQ(passed, 4u);
    EXPECT_TRUE(screen.endMessages.empty());
    EXPECT_TRUE(syncIdle());
}

// Starts at the bookmark files and runs on into notes and photos. Rec1's bookmark file is new and
// is stored, Gone's has no record on the device and leaves both sides, Old's differs in size and
// is skipped by the user.
TEST_F(DropboxDownloadTest, BookmarkFilesThenNotesAndPhotosFollow)
{
    // The library has no "Bookmarks/Data" folder yet.
    local.write("Rec1.mp3", "record");
    local.write("Old.mp3", "record");
    local.write("Bookmarks/Old.mp3.bm", "<a longer local bookmark file/>");
    server.write("Bookmarks/Rec1.mp3.bm", "<server bookmarks/>");
    server.write("Bookmarks/Gone.mp3.bm", "<orphan/>");
    server.write("Bookmarks/Old.mp3.bm", "<short/>");
    server.write("Bookmarks/Data/n1.txt", "note");
    server.write("Bookmarks/Data/P1.PNG", "photo");
    screen.linkedRemote["Gone.mp3.bm"] = { "/Bookmarks/Gone.mp3.bm" };
    screen.alertAnswers = { "Skip" };
    runFrom(1);
    EXPECT_EQ(testing_support::readAll(local.file("Bookmarks/Rec1.mp3.bm")), "<server bookmarks/>");
    EXPECT_FALSE(fs::exists(local.file("Bookmarks/Gone.mp3.bm"))) << "its record is not on the device";
    EXPECT_FALSE(fs::exists(server.file("Bookmarks/Gone.mp3.bm")));
    EXPECT_EQ(testing_support::readAll(local.file("Bookmarks/Old.mp3.bm")), "<a longer local bookmark file/>");
    ASSERT_EQ(screen.alertTitles.size(), 1u);
    EXPECT_EQ(screen.alertTitles[0], "Old.mp3.bm - The bookmark file with the same name exists on your iOS device. "
                                     "What would you like to do with the bookmark file?");
    // The skipped Old.mp3.bm counts as unsettled, which holds back the clean-up. n1.txt therefore
    // stays although no bookmark file in `dataNames` names it.
    EXPECT_TRUE(sync->hasUnsettledBookmarkFile());
    EXPECT_EQ(testing_support::readAll(local.file("Bookmarks/Data/n1.txt")), "note");
    EXPECT_EQ(testing_support::readAll(local.file("Bookmarks/Data/P1.PNG")), "photo");
    EXPECT_TRUE(sync->needToCheckData);
    auto const d = downloaded();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].rfind("/Bookmarks/", 0), 0u);
    EXPECT_EQ(d[2].rfind("/Bookmarks/Data/", 0), 0u) << "the data files come after the bookmark files";
    EXPECT_TRUE(noTemporaries());
    EXPECT_TRUE(screen.endMessages.empty());
}

// A record deleted during a sync is still on the server until the queue gets its turn. Without
// asking awaitsDeletion() the download phases would take it for a new record and bring it back,
// together with its bookmark file.
TEST_F(DropboxDownloadTest, ServerFilesWaitingToBeDeletedAreNotBroughtBack)
{
    // A record deleted to the bin during the sync: its paths wait in the deletion queue until the sync ends.
    server.write("Work/Rec9.mp3", "binned meanwhile");
    server.write("Bookmarks/Rec9.mp3.bm", "<its bookmarks/>");
    server.write("Work/Rec1.mp3", "new");
    screen.awaitingDeletion = { "/Work/Rec9.mp3", "/Bookmarks/Rec9.mp3.bm" };
    runFrom(2);
    runFrom(1);
    EXPECT_EQ(downloaded(), std::vector<std::string> { "/Work/Rec1.mp3" });
    EXPECT_EQ(screen.listed, (std::map<std::string, std::string> { { local.file("Rec1.mp3"), "Work" } }));
    EXPECT_FALSE(fs::exists(local.file("Rec9.mp3")));
    EXPECT_FALSE(fs::exists(local.file("Bookmarks/Rec9.mp3.bm")));
    EXPECT_TRUE(screen.endMessages.empty());
}

// Downloading n1.txt is what makes the end of this sync check the data files. old.txt has the same
// size on both sides and is not fetched, but no bookmark file names it, so the check removes it
// locally and on the server.
TEST_F(DropboxDownloadTest, AnEndAfterDownloadedDataRemovesTheNotesNoBookmarkFileNames)
{
    local.write("Rec1.mp3", "record");
    local.write("Bookmarks/Rec1.mp3.bm", "<bookmarks/>");
    screen.dataNames["Rec1.mp3.bm"] = { "n1.txt" };
    std::string const unused = local.write("Bookmarks/Data/old.txt", "no bookmark names it");
    server.write("Bookmarks/Data/n1.txt", "note");
    server.write("Bookmarks/Data/old.txt", "no bookmark names it");
    runFrom(5);
    // The deletion on the server may be sent after the sync is idle, so runFrom() returning is not
    // enough to wait for.
    runUntil([&] { return count("files/delete_v2") == 1; });
    settle();
    EXPECT_EQ(testing_support::readAll(local.file("Bookmarks/Data/n1.txt")), "note");
    EXPECT_FALSE(fs::exists(unused));
    EXPECT_FALSE(fs::exists(server.file("Bookmarks/Data/old.txt")));
    EXPECT_TRUE(fs::exists(server.file("Bookmarks/Data/n1.txt")));
}

}
