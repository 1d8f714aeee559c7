/*
 * Runs both ends of the watch link in one process. make() builds the main screen with its session
 * on the fixture's socket, connectWatch() joins a second session to it, and the tests send
 * commands or files and check the reply, the screen and the disk. The recorder gathers what
 * reaches the watch side, while an outcome holds the reply or error of a single message. Messages
 * are answered in the order sent, and two tests rely on that to know that a silent one has been
 * handled.
 */
#include "ImportFixture.h"

#include "LinkTestSupport.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "audio/FileInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "VORNMurmurcase/library/Import.h"
#include "ui/Alert.h"
#include "watch/shared/WatchProtocol.h"
#include "watchlink/Session.h"

namespace wp = watchprotocol;
using fnd::Value;

namespace {

// The main screen with its watch session, and a watch session in this process connected to it.
class WatchBridgeTest : public ImportTest {
protected:
    // Also the measure for the test that waits until an unanswered message times out.
    static constexpr double kReplyTimeout = 5.0;

    // Must equal the path that the ImportTest constructor gives to the main screen, or the two
    // sessions do not meet.
    std::string socketPath() const { return m_dir.path() + "/link/watchlink.sock"; }

    // Call it after make(), as the screen provides the other end. A failed ASSERT leaves only this
    // method, so the test itself would go on without a link.
    void connectWatch()
    {
        watchlink::SessionOptions o;
        o.role = watchlink::Role::Watch;
        o.socketPath = socketPath();
        o.stagingFolder = m_dir.path() + "/watch-inbox";
        o.replyTimeout = kReplyTimeout;
        o.reconnectInterval = 0.02;
        watch = std::make_unique<watchlink::Session>(o);
        watch->setDelegate(&events);
        ASSERT_TRUE(watch->activateSession().ok);
        ASSERT_TRUE(events.waitFor([&] { return watch->isReachable(); }));
    }

    // Sends a command and waits for its reply or error.
    std::shared_ptr<linktest::Outcome> send(Value message)
    {
        // Shared, because the handlers given to the session and the test both use it.
        auto outcome = std::make_shared<linktest::Outcome>();
        watch->sendMessage(std::move(message), outcome->replyHandler(), outcome->errorHandler());
        EXPECT_TRUE(outcome->waitForAny());
        return outcome;
    }
    // For commands that must be answered. An error fails the expectation and gives an empty Value,
    // so the caller's comparison fails as well instead of reading a missing reply.
    Value reply(Value message)
    {
        auto outcome = send(std::move(message));
        // The handlers may fill the outcome on another thread, so it is read under its mutex.
        std::lock_guard lock(outcome->mutex);
        EXPECT_TRUE(outcome->reply.has_value());
        return outcome->reply.value_or(Value());
    }

    void TearDown() override
    {
        // The watch session ends while the screen and the sandbox still exist, since the
        // ImportTest destructor runs after this.
        watch.reset();
        ImportTest::TearDown();
    }

    linktest::Recorder events;
    std::unique_ptr<watchlink::Session> watch;
};

Value confirmation(char const* word)
{
    Value v;
    v.dictionary()["Confirmation"] = Value(word);
    return v;
}

}

// Each transport word gives two results: a confirmation that repeats the word to the watch, and
// exactly one notification for the main screen.
TEST_F(WatchBridgeTest, TransportWordsAreConfirmedAndHandedToTheMainScreen)
{
    make();
    connectWatch();
    std::vector<std::string> posted;
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (auto const* name : { "startRecordCommandWatch", "stopCommandWatch", "startPlayCommandWatch",
                              "startPlayPauseCommandWatch", "startRecordPauseCommandWatch" })
        center.addObserver(&posted, name, [&posted](fnd::Notification const& n) { posted.push_back(n.name); });
    struct Case { wp::Command command; char const* word; char const* handler; };
    for (auto const& [command, word, handler] : std::vector<Case> {
             { wp::Command::Record, "Record", "startRecordCommandWatch" },
             { wp::Command::Stop, "Stop", "stopCommandWatch" },
             { wp::Command::Play, "Play", "startPlayCommandWatch" },
             { wp::Command::PlayPause, "PlayPause", "startPlayPauseCommandWatch" },
             { wp::Command::RecordPause, "RecordPause", "startRecordPauseCommandWatch" } }) {
        SCOPED_TRACE(word);
        EXPECT_EQ(reply(wp::makeCommand(command)), confirmation(word));
        // The reply can arrive before the notification is posted, so the test waits for it.
        EXPECT_TRUE(events.waitFor([&] { return !posted.empty(); }));
        EXPECT_EQ(posted, (std::vector<std::string> { handler }));
        posted.clear();
    }
    // Words are compared with case, so "record" is as unknown as "Bogus". A message without a
    // command gets the same answer.
    for (auto const& word : { "init", "record", "Bogus" }) {
        Value message;
        message.dictionary()["Command"] = Value(word);
        EXPECT_EQ(reply(message), confirmation("Unknown")) << word;
    }
    EXPECT_EQ(reply(Value(fnd::Dictionary {})), confirmation("Unknown"));
    // The observers refer to the local vector and have to go before it does.
    center.removeObserver(&posted);
}

// The directions follow the list on the screen: Prev raises the row index and Next lowers it. From
// -1, Prev gives 0, 1 and 2 and then stays at 2, and Next goes back to 1.
TEST_F(WatchBridgeTest, NextMovesUpAndPrevMovesDownTheStoppedList)
{
    for (auto const& name : { "A.mp3", "B.mp3", "C.mp3" })
        writeMp3(docs() + "/" + name, 4);
    auto& screen = make();
    screen.setSelected(-1);
    connectWatch();
    auto step = [&](wp::Command command) {
        reply(wp::makeCommand(command));
        // The condition never holds, so this just lets 0.05 seconds pass for a selection that
        // changes after the reply.
        events.waitFor([&] { return false; }, 0.05);
        return screen.selected;
    };
    EXPECT_EQ(step(wp::Command::Next), -1);   // nothing above "no selection"
    EXPECT_EQ(step(wp::Command::Prev), 0);
    EXPECT_EQ(step(wp::Command::Prev), 1);
    EXPECT_EQ(step(wp::Command::Prev), 2);
    EXPECT_EQ(step(wp::Command::Prev), 2);    // the last row stays
    EXPECT_EQ(step(wp::Command::Next), 1);
}

// Asking for the state is not a plain read: with nothing selected while stopped, it selects row 0,
// and the screen shows this as well.
TEST_F(WatchBridgeTest, StoppedStateSelectsTheFirstRowAndReportsIt)
{
    // 400 frames of 1152 samples at 44.1 kHz last 10.45 seconds, which the reply gives as the
    // whole number 10.
    writeMp3(docs() + "/Lecture.mp3", 400);   // 10.4 s
    writeMp3(docs() + "/Memo.mp3", 4);
    auto& screen = make();
    screen.setSelected(-1);
    connectWatch();
    auto state = wp::readStateReply(reply(wp::makeCommand(wp::Command::UpdateWatchState)));
    EXPECT_EQ(state.audioState, wp::AudioState::Stopped);
    EXPECT_EQ(state.selected, 0);
    EXPECT_EQ(state.countTracks, 2);
    EXPECT_EQ(state.trackName, "Lecture");
    EXPECT_EQ(state.duration, 10);
    EXPECT_EQ(state.categoryName, screen.strCategoryName);
    EXPECT_EQ(screen.selected, 0);
    EXPECT_TRUE(screen.playButton->isEnabled());
    EXPECT_FALSE(screen.playButton->isHidden());
}

TEST_F(WatchBridgeTest, EmptyListStateAndRecordingState)
{
    auto& screen = make();
    connectWatch();
    // The raw keys are compared here instead of a decoded state, so the exact values on the wire
    // are fixed: an empty list has selection -1 and an empty track name.
    Value empty = reply(wp::makeCommand(wp::Command::UpdateWatchState));
    EXPECT_EQ(empty["trackName"], Value(""));
    EXPECT_EQ(empty["countTracks"], Value(0));
    EXPECT_EQ(empty["selected"], Value(-1));
    EXPECT_EQ(empty["duration"], Value(0));
    EXPECT_EQ(empty["audioState"], Value(0));
    EXPECT_EQ(empty["categoryName"], Value(screen.strCategoryName));

    // A paused recording sends a different set of keys: recordedTime comes in and categoryName is
    // left out.
    VORNMP3MurmurcaseViewControlleriPhone::getAudioController().setEAudioState(kAudioRecordingPaused);
    Value paused = reply(wp::makeCommand(wp::Command::UpdateWatchState));
    EXPECT_EQ(paused["audioState"], Value(2));
    EXPECT_TRUE(paused.contains("recordedTime"));
    EXPECT_FALSE(paused.contains("categoryName"));
}

TEST_F(WatchBridgeTest, ClosedRecordingPauseAndCategoryChoiceGetNoReply)
{
    make();
    connectWatch();
    VORNMP3MurmurcaseViewControlleriPhone::getAudioController().setEAudioState(kAudioRecordingClosed);
    auto silent = std::make_shared<linktest::Outcome>();
    // Sent directly, because send() would wait for an answer and report its absence as a failure.
    watch->sendMessage(wp::makeCommand(wp::Command::UpdateWatchState), silent->replyHandler(), silent->errorHandler());
    auto choice = std::make_shared<linktest::Outcome>();
    watch->sendMessage(wp::makeSetNewCategory("Work"), choice->replyHandler(), choice->errorHandler());
    // The phone answers in order, so once "init" is answered the two before it were passed over.
    EXPECT_EQ(reply(wp::makeCommand(wp::Command::Init)), confirmation("Unknown"));
    EXPECT_FALSE(silent->hasAny());
    EXPECT_FALSE(choice->hasAny());
    // Runs one second past the reply timeout, so the session gives up on the message. What arrives
    // then must be an error and not a reply.
    fnd::RunLoop::main().runFor(kReplyTimeout + 1);
    ASSERT_TRUE(silent->waitForAny());
    std::lock_guard lock(silent->mutex);
    EXPECT_FALSE(silent->reply.has_value());
}

// A choice takes effect only if the category is known and the previous audio state is stopped. The
// first two rows fail on the name and the third on the state, so the starting category stays; the
// last row meets both conditions.
TEST_F(WatchBridgeTest, CategoryChoiceShowsAKnownCategoryOnlyWhileStopped)
{
    auto& screen = make();
    screen.i_files_categories.addKey("Work");
    connectWatch();
    auto& audio = VORNMP3MurmurcaseViewControlleriPhone::getAudioController();
    struct Case { std::string name; std::int32_t previousState; std::string shown; };
    std::string const start = screen.strCategoryName;
    for (auto const& c : std::vector<Case> {
             { "Nowhere", kAudioStopped, start }, { "../Work", kAudioStopped, start },
             { "Work", kAudioRecording, start }, { "Work", kAudioStopped, "Work" } }) {
        SCOPED_TRACE(c.name);
        // The previous state is what varies here. The current state stays stopped throughout.
        audio.setEPreviousAudioState(c.previousState);
        auto choice = std::make_shared<linktest::Outcome>();
        watch->sendMessage(wp::makeSetNewCategory(c.name), choice->replyHandler(), choice->errorHandler());
        // Answered in order: once "init" is answered the choice before it has been handled.
        EXPECT_EQ(reply(wp::makeCommand(wp::Command::Init)), confirmation("Unknown"));
        fnd::waitUntilIdle();
        EXPECT_EQ(screen.strCategoryName, c.shown);
        EXPECT_FALSE(choice->hasAny());
    }
    audio.setEPreviousAudioState(kAudioStopped);
}

// The names come in the order they were added, not sorted: "Work" stays before "Home".
TEST_F(WatchBridgeTest, CategoriesAreTheMapsNamesInOrder)
{
    auto& screen = make();
    screen.i_files_categories.addKey("Work");
    screen.i_files_categories.addKey("Home");
    connectWatch();
    EXPECT_EQ(wp::categoriesOf(reply(wp::makeCommand(wp::Command::Categories))),
              (std::vector<std::string> { "Work", "Home" }));
}

// The watch deletes its copy when it is told to, so the record must be on disk before that message
// goes out. Otherwise a failure in between would lose the recording.
TEST_F(WatchBridgeTest, TransferredRecordingBecomesARecordBeforeTheWatchIsTold)
{
    auto& screen = make();
    connectWatch();
    auto recording = makeM4a(m_dir.path() + "/watch/20261219-0500.mp4", 1.0, 16000, 1);
    // A recording in progress keeps its path through the hand-over.
    screen.setStrRecordingPathName(docs() + "/Recording.mp3");
    watch->transferFile(recording);

    std::string record = docs() + "/Recordaw1.mp3";
    // The message that arrives as a context is the acknowledgement, so the checks of the record
    // below start at the moment the watch is told.
    bool acknowledged = events.waitFor([&] { return !events.contexts.empty(); });
    ASSERT_TRUE(acknowledged);
    EXPECT_TRUE(fnd::FileManager::exists(record));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(wp::deleteLastTrackFileName(events.contexts.back()), "20261219-0500.mp4");
    }
    auto info = audio::readFileInfo(record);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->type, audio::AudioFileType::Mp3);
    // The rate of the source is kept through the conversion to MP3.
    EXPECT_EQ(info->sampleRate, 16000);
    EXPECT_NEAR(info->duration, 1.0, 0.15);
    EXPECT_NE(screen.findTrackByPath(record), nullptr);
    EXPECT_EQ(screen.strRecordingPathName(), docs() + "/Recording.mp3");
    EXPECT_TRUE(lib::stagedWatchFiles().empty());
}

// Records are numbered on the phone, so two files called take.mp4 do not collide and become
// Recordaw1.mp3 and Recordaw2.mp3.
TEST_F(WatchBridgeTest, SameWatchNameTwiceGivesTwoRecords)
{
    make();
    connectWatch();
    auto first = makeM4a(m_dir.path() + "/w1/take.mp4", 0.5);
    auto second = makeM4a(m_dir.path() + "/w2/take.mp4", 0.5);
    watch->transferFile(first);
    watch->transferFile(second);
    EXPECT_TRUE(events.waitFor([&] {
        return fnd::FileManager::exists(docs() + "/Recordaw1.mp3") && fnd::FileManager::exists(docs() + "/Recordaw2.mp3");
    }));
}

TEST_F(WatchBridgeTest, UnconvertibleRecordingIsKeptTriedAgainAtTheNextStartAndNotAcknowledged)
{
    make();
    connectWatch();
    auto bad = writeFile(m_dir.path() + "/watch/broken.mp4", std::string(3000, 'z'));
    watch->transferFile(bad);
    // Waits for both signs of a handled failure: the file is still staged and the user has been
    // told.
    ASSERT_TRUE(events.waitFor([&] { return lib::stagedWatchFiles().size() == 1 && ui::Alert::topmost(); }));
    // Gives a wrong acknowledgement time to arrive before the test claims that there is none.
    events.waitFor([] { return false; }, 0.2);
    {
        std::lock_guard lock(events.mutex);
        EXPECT_TRUE(events.contexts.empty());
    }

    // Mend the staged file as if the failure had been passing, and start again.
    auto staged = lib::stagedWatchFiles().front();
    auto good = makeM4a(m_dir.path() + "/good.mp4", 0.5);
    // The good file takes over the staged path itself, so the next start finds it in the slot of
    // the failed one.
    ASSERT_TRUE(fnd::FileManager::move(good, staged, fnd::Replace::Yes).ok);
    ui::Alert::dismissAllForTesting();
    // The old screen has to be gone before make() builds the next, as it would be when the app
    // starts again.
    m_screen.reset();
    make();
    // The watch sends nothing new here. The acknowledgement comes from the retry of the staged
    // file alone.
    EXPECT_TRUE(events.waitFor([&] { return !events.contexts.empty(); }));
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Recordaw1.mp3"));
    EXPECT_TRUE(lib::stagedWatchFiles().empty());
}

TEST_F(WatchBridgeTest, UnsafeFileNamesAreRefused)
{
    make();
    // Writes the messages by hand, so that a name with a path in it reaches the phone unchanged.
    linktest::RawPeer peer(socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(linktest::watchHello());
    // The size of 5 matches the bytes of "hello" in the chunk, so the name is the only thing wrong
    // with this transfer.
    fnd::Dictionary begin { { "t", "fileBegin" }, { "id", 7 }, { "name", "../x" }, { "size", 5 }, { "metadata", {} } };
    peer.send(Value(begin));
    peer.send(Value(fnd::Dictionary { { "t", "fileChunk" }, { "id", 7 }, { "data", fnd::Data { 'h', 'e', 'l', 'l', 'o' } } }));
    peer.send(Value(fnd::Dictionary { { "t", "fileEnd" }, { "id", 7 }, { "ok", true } }));
    std::optional<Value> result;
    // Other messages may come first and are skipped. The loop also ends when nothing more is
    // received, and the ASSERT below then reports the missing result.
    while (auto f = peer.receive()) {
        if ((*f)["t"] == Value("fileResult")) {
            result = f;
            break;
        }
    }
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains("error"));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/../x"));
    EXPECT_FALSE(fnd::FileManager::exists(fnd::path::deletingLastPathComponent(docs()) + "/x"));
    EXPECT_TRUE(lib::stagedWatchFiles().empty());
}

// Two activations may pick up the same staged file at once. Only one result may become a record,
// and the other must end without a second record, an alert or a leftover file.
TEST_F(WatchBridgeTest, AStagedRecordingConvertedTwiceAtOnceBecomesOneRecord)
{
    auto source = makeM4a(m_dir.path() + "/watch/take.mp4", 0.5);
    ASSERT_NE(lib::stageWatchFile(source, "take.mp4"), "");
    auto& screen = make();           // converts what waits in the staging folder...
    screen.activateWatchSession();   // ...and so does a second activation meanwhile
    ASSERT_TRUE(events.waitFor([&] { return lib::stagedWatchFiles().empty(); }));
    events.waitFor([] { return false; }, 0.5);   // let the later conversion finish as well
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Recordaw1.mp3"));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Recordaw2.mp3"));
    EXPECT_EQ(ui::Alert::topmost(), nullptr) << "no conversion lost its result to the other";
    auto left = fnd::FileManager::contentsOfDirectory(lib::watchStagingFolder());
    // A staging folder that does not exist counts as empty.
    EXPECT_TRUE(!left || left->empty()) << "a converted file was left behind";
}
