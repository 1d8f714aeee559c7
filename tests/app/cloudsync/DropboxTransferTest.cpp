/*
 * Runs queued uploads against a fake Dropbox and checks the requests made, the files stored and
 * what the user is shown. A test fills the shared queue with queue(), starts it with
 * sendDropBox2WithoutAutoSync() for an export or sendDropBox2() for a sync phase, then turns the
 * run loop until idle() holds. The start calls return before the uploads are done, so results are
 * checked only after runToEnd() or runUntil(). Faults go into the fake ahead of the request they
 * should hit, and the hooks in Screen let a test change files, queue or connection in the middle
 * of a transfer.
 */
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"

#include "DropboxFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>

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
using T = cloudsync::DropboxTransfer;

// The main screen as the transfer sees it: everything it is asked to show is kept.
struct Screen : cloudsync::DropboxTransferScreen {
    struct Sheet {
        std::string title;
        std::vector<std::string> buttons;
        // Kept so that the test plays the user: the file in question waits until this is called
        // with an index into buttons.
        std::function<void(std::size_t)> answer;
    };
    bool online = true;
    std::map<std::string, std::string> categories;
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, std::string>> alerts, endMessages;
    std::vector<Sheet> sheets;
    // These counts run on for the whole test, so a test that loops compares them with running
    // totals, not with per-pass values.
    int loginAlerts = 0, signOuts = 0, syncEnds = 0, toolbarUpdates = 0;
    bool stopImage = false;
    // Hooks called from inside the transfer's own calls to the screen, which places a change at a
    // known point of the run without relying on timing.
    std::function<void()> onProgressTitle, onCategory;

    bool internetActive() override { return online; }
    std::string categoryOfFile(std::string const& name) override
    {
        // Runs before the lookup, so whatever the hook changes is already in force when the
        // transfer gets its answer.
        if (onCategory)
            onCategory();
        auto it = categories.find(name);
        // An unknown name gives an empty category; the tests find such recordings in the
        // Uncategorized folder.
        return it == categories.end() ? "" : it->second;
    }
    void setTitle(std::string const& title) override
    {
        titles.push_back(title);
        // Only titles with a percent sign count as progress. The empty title at the end and a bare
        // number do not fire the hook.
        if (onProgressTitle && title.find('%') != std::string::npos)
            onProgressTitle();
    }
    void showSendImage(bool stop) override { stopImage = stop; }
    void updateToolBar() override { ++toolbarUpdates; }
    void syncEnded() override { ++syncEnds; }
    void showAlert(std::string const& title, std::string const& message) override { alerts.emplace_back(title, message); }
    void showLoginAlert() override { ++loginAlerts; }
    void showEndMessage(std::string const& title, std::string const& message) override
    {
        endMessages.emplace_back(title, message);
    }
    void askUser(std::string const& title, std::vector<std::string> const& buttons,
                 std::function<void(std::size_t)> answer) override
    {
        sheets.push_back({ title, buttons, std::move(answer) });
    }
    void signOut() override { ++signOuts; }
};

// Ties one transfer to a recording Screen and to the queue state that tests and transfer both read
// and change. Members are destroyed in reverse order, so screen, declared first, outlives
// transfer.
class DropboxTransferTest : public DropboxFixture {
protected:
    DropboxTransferTest() : DropboxFixture(0.3) {}
    void SetUp() override
    {
        // The base goes first because the transfer is built from its fields() and apiSource().
        DropboxFixture::SetUp();
        transfer = T::make(fields(), screen, apiSource());
        screen.categories = { { "Rec1.mp3", "Work" } };
    }
    void TearDown() override
    {
        // The transfer is let go before the base takes down what it was built on.
        transfer.reset();
        DropboxFixture::TearDown();
    }

    // Both halves are needed: a raised flag means work is still under way, and a queue with
    // entries left means the run has not been wound up.
    bool idle() const { return !isDownlodingOrUploaDrBox && mainArr.empty(); }
    void runToEnd() { runUntil([&] { return idle(); }); }

    // Replaces the queue and resets the two counters with it. The total has to match the number of
    // paths, and the position has to start at 0, or a second run in the same test would begin with
    // the numbers of the first.
    void queue(std::vector<std::string> paths)
    {
        mainArr = std::move(paths);
        countToSendInit = std::int64_t(mainArr.size());
        currentSendingInit = 0;
    }
    // Makes a file of the given size without writing its content: resize_file extends the empty
    // file and the added bytes read as zeros. That keeps the inputs of 100 MB and more quick to
    // create.
    std::string sparse(std::string const& name, std::int64_t size)
    {
        std::string path = local.write(name, "");
        fs::resize_file(path, std::uintmax_t(size));
        return path;
    }
    std::vector<std::string> routes() const
    {
        std::vector<std::string> out;
        for (auto const& r : fake->log())
            out.push_back(r.route);
        return out;
    }
    // Gives the message, not the title, of the newest alert. With no alerts it gives an empty
    // string, so a comparison fails cleanly where back() on an empty vector would be undefined.
    std::string lastAlert() const { return screen.alerts.empty() ? "" : screen.alerts.back().second; }

    Screen screen;
    std::shared_ptr<T> transfer;
};

// Covers the three kinds of destination: Rec1.mp3 has a category and goes to Work, Rec2.wav has
// none and goes to Uncategorized, and the files below Bookmarks keep their relative path.
TEST_F(DropboxTransferTest, AnExportPutsEachFileInItsFolderAndEndsWithTheMessage)
{
    std::string const rec1 = local.write("Rec1.mp3", "record one");
    std::string const rec2 = local.write("Rec2.wav", "record two");
    std::string const bm = local.write("Bookmarks/Rec1.mp3.bm", "<bookmarks/>");
    std::string const note = local.write("Bookmarks/Data/Rec1_note.txt", "a note");
    queue({ rec1, rec2, bm, note });
    transfer->sendDropBox2WithoutAutoSync();
    // Checked before the run loop turns, so the flag and the stop image must be set by the start
    // call itself.
    EXPECT_TRUE(isDownlodingOrUploaDrBox);
    EXPECT_TRUE(screen.stopImage);
    runToEnd();

    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "record one");
    EXPECT_EQ(testing_support::readAll(server.file("Uncategorized/Rec2.wav")), "record two");
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Rec1.mp3.bm")), "<bookmarks/>");
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/Rec1_note.txt")), "a note");
    EXPECT_EQ(count("files/get_metadata"), 4u) << "each destination is checked first";
    ASSERT_EQ(screen.endMessages.size(), 1u);
    EXPECT_EQ(screen.endMessages[0].second, "Sending files to DropBox completed successfully");
    EXPECT_FALSE(screen.stopImage);
    EXPECT_EQ(sendingIndex, -1);
    EXPECT_EQ(countToSendInit, 0);
    EXPECT_EQ(screen.titles.back(), "");

    // With auto sync on the same export ends without a message.
    isAutoDropBox = true;
    std::string const rec3 = local.write("Rec3.mp3", "three");
    queue({ rec3 });
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_TRUE(fs::exists(server.file("Uncategorized/Rec3.mp3")));
    // Still the one message from the first export; the second run added none.
    EXPECT_EQ(screen.endMessages.size(), 1u);
}

TEST_F(DropboxTransferTest, SizesDecideBetweenOneRequestAndASessionOfChunks)
{
    struct Row {
        std::int64_t size;
        std::vector<std::pair<std::string, std::size_t>> requests;   // after the metadata check
    };
    std::size_t const c = std::size_t(T::kChunkSize);
    // The chunk size follows from the second row: four full chunks of 20,971,520 bytes make
    // 83,886,080, and 100,000,001 less that leaves 16,113,921 for finish. The third row is
    // 104,857,600 bytes, an exact multiple, so all five chunks go out through start and append_v2
    // and finish carries no data. The first row sits exactly on the limit and still fits one
    // request.
    std::vector<Row> const rows {
        { 100'000'000, { { "files/upload", 100'000'000 } } },
        { 100'000'001,
          { { "files/upload_session/start", c }, { "files/upload_session/append_v2", c },
            { "files/upload_session/append_v2", c }, { "files/upload_session/append_v2", c },
            { "files/upload_session/finish", 16'113'921 } } },
        { 5 * T::kChunkSize,
          { { "files/upload_session/start", c }, { "files/upload_session/append_v2", c },
            { "files/upload_session/append_v2", c }, { "files/upload_session/append_v2", c },
            { "files/upload_session/append_v2", c }, { "files/upload_session/finish", 0 } } },
    };
    // Large bodies under a loaded machine: no time-out (and so no retry) may change the sequence of requests.
    useIdleTimeout(60);
    int n = 0;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.size);
        std::string const name = "Big" + std::to_string(++n) + ".wav";
        std::string const path = sparse(name, row.size);
        std::size_t const before = fake->log().size();
        queue({ path });
        transfer->sendDropBox2WithoutAutoSync();
        runToEnd();
        auto log = fake->log();
        // One metadata check plus the row's requests, counted from the log length before this row.
        // The ASSERT also keeps the indexing below within the log.
        ASSERT_EQ(log.size(), before + 1 + row.requests.size());
        EXPECT_EQ(log[before].route, "files/get_metadata");
        for (std::size_t i = 0; i < row.requests.size(); ++i) {
            EXPECT_EQ(log[before + 1 + i].route, row.requests[i].first) << i;
            EXPECT_EQ(log[before + 1 + i].bodyBytes, row.requests[i].second) << i;
        }
        EXPECT_EQ(fs::file_size(server.file("Uncategorized/" + name)), std::uintmax_t(row.size));
        // Both copies go before the next row, so the large files do not pile up on disk.
        fs::remove(server.file("Uncategorized/" + name));
        fs::remove(path);
    }
    EXPECT_EQ(screen.endMessages.size(), rows.size());
}

TEST_F(DropboxTransferTest, TransportFailuresAreRetriedAfterGrowingDelaysThenEndTheTransfer)
{
    // A request that is not answered in time is a time-out; the fake stays silent longer than the client waits.
    Fault const silent { Fault::Kind::Delay, 0, {}, 20 };
    // Six faults cover the first attempt and its five retries, so no attempt gets through.
    for (int i = 0; i < 6; ++i)
        fake->addFault("files/upload", silent);
    queue({ local.write("Rec1.mp3", "take") });
    transfer->sendDropBox2WithoutAutoSync();
    for (double delay : { 2.0, 4.0, 8.0, 16.0, 32.0 }) {
        SCOPED_TRACE(delay);
        runUntil([&] { return transfer->isRetryWaiting(); });
        ASSERT_TRUE(transfer->isRetryWaiting());
        // Counted while the retry is still waiting, so the next upload is known to come from this
        // retry.
        std::size_t const uploads = count("files/upload");
        // Brackets the deadline from both sides: for the 2 s delay the retry must still be waiting
        // at 1.95 s and be gone at 2.05 s.
        fnd::RunLoop::main().runFor(delay - 0.05);
        EXPECT_TRUE(transfer->isRetryWaiting()) << "not before its delay";
        fnd::RunLoop::main().runFor(0.1);
        EXPECT_FALSE(transfer->isRetryWaiting());
        // The upload does not follow at once, since a repeated export sends its metadata check
        // first.
        runUntil([&] { return count("files/upload") == uploads + 1; });
        EXPECT_TRUE(isDownlodingOrUploaDrBox);
    }
    // The sixth failure ends the transfer with its description instead of leaving it hanging.
    runToEnd();
    EXPECT_FALSE(transfer->isRetryWaiting());
    EXPECT_EQ(count("files/upload"), 6u);
    EXPECT_EQ(count("files/get_metadata"), 6u) << "a repeated export checks its destination again";
    ASSERT_EQ(screen.endMessages.size(), 1u);
    EXPECT_EQ(screen.endMessages[0].first, "File upload failed with error");
    EXPECT_FALSE(screen.endMessages[0].second.empty());
    EXPECT_FALSE(screen.stopImage);
}

// Two failures on the first file, then one on the second. If the count were carried over, the
// third failure would be number 3 and wait 8 s, where a fresh count gives 1 and 2 s.
TEST_F(DropboxTransferTest, AStoredFileStartsTheRetryCountAgain)
{
    Fault const silent { Fault::Kind::Delay, 0, {}, 20 };
    fake->addFault("files/upload", silent);
    fake->addFault("files/upload", silent);
    // A sync phase's uploads (no destination check) of two notes.
    stateFileEN = 4;
    queue({ local.write("Bookmarks/Data/a.txt", "a"), local.write("Bookmarks/Data/b.txt", "b") });
    transfer->sendDropBox2();
    runUntil([&] { return transfer->isRetryWaiting(); });
    fnd::RunLoop::main().runFor(2.1);
    // Asks for the count as well as the wait, so that it is the second failure, with its 4 s
    // delay, that is being waited out.
    runUntil([&] { return transfer->uploadErrorCount2() == 2 && transfer->isRetryWaiting(); });
    fnd::RunLoop::main().runFor(4.1);
    // The position moves to 1 once the first note is stored, which is the moment to place a fault
    // for the second.
    runUntil([&] { return currentSendingInit == 1; });
    EXPECT_TRUE(fs::exists(server.file("Bookmarks/Data/a.txt")));
    // The first failure of the next file waits 2 s again.
    fake->addFault("files/upload", silent);
    runUntil([&] { return transfer->isRetryWaiting(); });
    EXPECT_EQ(transfer->uploadErrorCount2(), 1);
    fnd::RunLoop::main().runFor(2.1);
    runToEnd();
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/b.txt")), "b");
}

// The same stop is made during an export and during a sync. Both leave stateFileEN at -1 and show
// no end message, but the alert text differs and only the sync reports its end to the screen.
TEST_F(DropboxTransferTest, ACancelEndsAnExportAndASyncWithTheirOwnAlert)
{
    for (bool sync : { false, true }) {
        SCOPED_TRACE(sync);
        isAutoDropBox = isSyncingDrBox = sync;
        stateFileEN = sync ? 3 : -1;
        // The unanswered upload keeps the request open, so the stop arrives while it is in flight.
        fake->addFault("files/upload", { Fault::Kind::Delay, 0, {}, 20 });
        queue({ local.write("Rec1.mp3", "take") });
        if (sync)
            transfer->sendDropBox2();
        else
            transfer->sendDropBox2WithoutAutoSync();
        // The fake's log carries over from the first pass, which left one upload in it, so the
        // sync pass waits for a second.
        runUntil([&] { return count("files/upload") > (sync ? 1u : 0u); });
        std::size_t const before = fake->log().size();
        transfer->stopSendingToDropBox2();
        runToEnd();
        EXPECT_EQ(lastAlert(), sync ? "Syncing is stopped" : "Uploading to Dropbox was cancelled");
        EXPECT_EQ(stateFileEN, -1);
        EXPECT_FALSE(isSyncingDrBox);
        EXPECT_EQ(screen.syncEnds, sync ? 1 : 0);
        EXPECT_TRUE(screen.endMessages.empty());
        // Longer than the longest retry delay of 32 s, so a retry that survived the cancel would
        // show up in the log.
        fnd::RunLoop::main().runFor(60);
        settle();
        EXPECT_EQ(fake->log().size(), before) << "nothing is sent after a cancel";
    }
}

TEST_F(DropboxTransferTest, AStopDuringARetryDelayWithdrawsTheRetry)
{
    fake->addFault("files/upload", { Fault::Kind::Delay, 0, {}, 20 });
    queue({ local.write("Rec1.mp3", "take") });
    transfer->sendDropBox2WithoutAutoSync();
    runUntil([&] { return transfer->isRetryWaiting(); });
    std::size_t const before = fake->log().size();
    transfer->stopSendingToDropBox2();
    EXPECT_FALSE(transfer->isRetryWaiting());
    // No request is open during a retry delay, so the stop must finish the transfer at once,
    // without a turn of the run loop.
    EXPECT_TRUE(idle());
    EXPECT_EQ(lastAlert(), "Uploading to Dropbox was cancelled");
    fnd::RunLoop::main().runFor(60);
    settle();
    EXPECT_EQ(fake->log().size(), before);
}

TEST_F(DropboxTransferTest, AConflictingUploadDeletesTheRemoteFileAndSendsAgain)
{
    server.write("Work/Rec1.mp3", "an older take");
    stateFileEN = 3;
    queue({ local.write("Rec1.mp3", "the take") });
    transfer->sendDropBox2();
    runToEnd();
    // The exact list also shows that a sync phase makes no metadata check: the conflict is learned
    // from the upload itself, and the delete has to come before the second upload.
    EXPECT_EQ(routes(), (std::vector<std::string> { "files/upload", "files/delete_v2", "files/upload" }));
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "the take");
}

// Only sizes are compared. Same.mp3 has 5 bytes on both sides and is passed over although the
// contents differ; Rec1.mp3 has 8 bytes here and 13 on the server, so the user is asked.
TEST_F(DropboxTransferTest, AnExistingFileOfAnotherSizeAsksOverwriteOrSkip)
{
    server.write("Work/Rec1.mp3", "an older take");
    server.write("Uncategorized/Same.mp3", "12345");
    std::string const rec1 = local.write("Rec1.mp3", "the take");
    std::string const same = local.write("Same.mp3", "abcde");
    queue({ same, rec1 });
    transfer->sendDropBox2WithoutAutoSync();
    runUntil([&] { return !screen.sheets.empty(); });
    ASSERT_EQ(screen.sheets.size(), 1u) << "the file of the same size is passed over";
    EXPECT_EQ(screen.sheets[0].title, "Rec1.mp3 - The file with the same name exists on your Dropbox. What would "
                                      "you like to do with the file?");
    EXPECT_EQ(screen.sheets[0].buttons, (std::vector<std::string> { "Overwrite", "Skip" }));
    EXPECT_EQ(screen.titles.back(), "1");
    screen.sheets[0].answer(0);
    runToEnd();
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "the take");
    // The old content is still there, which proves that the file was skipped and not sent again.
    EXPECT_EQ(testing_support::readAll(server.file("Uncategorized/Same.mp3")), "12345");
    EXPECT_EQ(screen.endMessages.size(), 1u);

    // Skip at the end of the queue ends the transfer as a stop does, with no message.
    local.write("Rec1.mp3", "a third, longer take");
    queue({ rec1 });
    transfer->sendDropBox2WithoutAutoSync();
    runUntil([&] { return screen.sheets.size() == 2; });
    screen.sheets[1].answer(1);
    // Checked straight after the answer: with nothing left in the queue, Skip ends the transfer
    // inside the callback.
    EXPECT_TRUE(idle());
    EXPECT_FALSE(screen.stopImage);
    EXPECT_EQ(testing_support::readAll(server.file("Work/Rec1.mp3")), "the take");
    EXPECT_EQ(screen.endMessages.size(), 1u);
}

TEST_F(DropboxTransferTest, AnInvalidTokenSignsOutAndTurnsAutoSyncOff)
{
    fnd::UserDefaults::standard().setBool("isAutoDropBox", true);
    isAutoDropBox = true;
    // The 401 meets the first request of the export, the metadata check, which is why no upload
    // may follow.
    fake->addFault("files/get_metadata", { Fault::Kind::Status, 401, FakeDropbox::routeError({ "invalid_access_token" }), 0 });
    queue({ local.write("Rec1.mp3", "take") });
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_EQ(screen.signOuts, 1);
    // The stored key has to be gone altogether; a stored false would not pass.
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("isAutoDropBox").isNull());
    EXPECT_FALSE(isAutoDropBox);
    ASSERT_FALSE(screen.alerts.empty());
    EXPECT_EQ(screen.alerts.back(), (std::pair<std::string, std::string> { "Invalid access token",
                                                                          "Please make the Authentication in the Settings" }));
    EXPECT_EQ(count("files/upload"), 0u);
}

// One byte over the single-upload limit forces a session, and the file is cut to 1000 bytes at the
// first percentage shown. The session must then be left without finish, so that no partial file
// appears on the server.
TEST_F(DropboxTransferTest, AFileThatChangesDuringASessionFailsTheTransfer)
{
    std::string const path = sparse("Big.wav", T::kSingleUploadLimit + 1);
    bool shrunk = false;
    screen.onProgressTitle = [&] {
        if (!shrunk)
            fs::resize_file(path, 1000);
        shrunk = true;
    };
    queue({ path });
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_TRUE(shrunk);
    EXPECT_EQ(count("files/upload_session/finish"), 0u);
    EXPECT_FALSE(fs::exists(server.file("Uncategorized/Big.wav")));
    ASSERT_EQ(screen.endMessages.size(), 1u);
    EXPECT_EQ(screen.endMessages[0].first, "File upload failed with error");
    EXPECT_NE(screen.endMessages[0].second.find("Big.wav"), std::string::npos);
}

TEST_F(DropboxTransferTest, TheTitleShowsThePercentageAndThePlaceInTheQueue)
{
    std::string const one = sparse("One.wav", 3'000'000);
    queue({ one });
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    // A lone file shows just the percentage, such as 37%, while a longer queue puts the place in
    // front, such as 2/5-37% for the second of five. regex_match has to match the whole title, so
    // the two forms cannot be mistaken for each other.
    std::regex const single("[0-9]{1,3}%"), fifth("2/5-[0-9]{1,3}%");
    EXPECT_TRUE(std::any_of(screen.titles.begin(), screen.titles.end(),
                            [&](std::string const& t) { return std::regex_match(t, single); }));
    for (auto const& t : screen.titles)
        EXPECT_TRUE(t.empty() || std::regex_match(t, single)) << t;

    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(sparse("Five" + std::to_string(i) + ".wav", 3'000'000));
    // Drops the titles of the single-file run, whose bare percentages would fail the stricter
    // check below.
    screen.titles.clear();
    queue(five);
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_TRUE(std::any_of(screen.titles.begin(), screen.titles.end(),
                            [&](std::string const& t) { return std::regex_match(t, fifth); }));
    // Besides progress and the empty title, a single digit is accepted, as the title may also be a
    // bare number.
    for (auto const& t : screen.titles)
        EXPECT_TRUE(t.empty() || std::regex_match(t, std::regex("[0-9]|[1-5]/5-[0-9]{1,3}%"))) << t;

    // No division by zero, and values stay within 0 to 100.
    EXPECT_EQ(T::percent(0, 0), 0);
    // A total of zero gives 0 even when bytes are already counted as sent.
    EXPECT_EQ(T::percent(5, 0), 0);
    EXPECT_EQ(T::percent(37, 100), 37);
    EXPECT_EQ(T::percent(300, 100), 100);
}

TEST_F(DropboxTransferTest, EntriesAppendedWhileTheQueueRunsAreSent)
{
    queue({ local.write("Rec1.mp3", "one") });
    std::string const later = local.write("Later.mp3", "appended");
    bool appended = false;
    screen.onProgressTitle = [&] {
        // Progress titles come many times, so the flag keeps the file from being appended again at
        // each one.
        if (!appended) {
            mainArr.push_back(later);
            // The total is raised together with the queue, as queue() does, so the two stay in
            // step.
            countToSendInit = std::int64_t(mainArr.size());
        }
        appended = true;
    };
    transfer->sendDropBox2WithoutAutoSync();
    runToEnd();
    EXPECT_TRUE(appended);
    EXPECT_EQ(testing_support::readAll(server.file("Uncategorized/Later.mp3")), "appended");
    // The added file belongs to the same run, so there is one message for both files and not one
    // each.
    EXPECT_EQ(screen.endMessages.size(), 1u);
}

TEST_F(DropboxTransferTest, ALaterFileWithoutNetworkOrSignInEndsTheQueue)
{
    for (bool network : { false, true }) {
        SCOPED_TRACE(network ? "signed out" : "offline");
        queue({ local.write("A.mp3", "a"), local.write("B.mp3", "b") });
        // Once the first file is under way the network or the sign-in goes.
        bool gone = false;
        // The category is asked for once the first file is being handled, after the start has been
        // accepted. Changing the state here makes the loss fall in the middle of the queue; gone
        // limits it to one change per pass.
        screen.onCategory = [&] {
            if (gone)
                return;
            gone = true;
            screen.online = network;
            signedIn = !network;
        };
        transfer->sendDropBox2WithoutAutoSync();
        runToEnd();
        // The hook refers to gone and network, which end with this pass, so it must not stay set
        // beyond it.
        screen.onCategory = nullptr;
        EXPECT_TRUE(idle());
        EXPECT_FALSE(screen.stopImage);
        // The total of 1 after both passes also shows that the offline pass raised no login alert.
        if (network)
            EXPECT_EQ(screen.loginAlerts, 1);
        else
            EXPECT_EQ(lastAlert(), "No Internet access");
        // Both are restored, or the second pass would start offline and test the wrong cause.
        screen.online = signedIn = true;
    }
    EXPECT_FALSE(fs::exists(server.file("Uncategorized/B.mp3")));
}

}
