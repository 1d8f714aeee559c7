/*
 * Checks the ordinary traffic between two real sessions, a phone and a watch: messages with and
 * without replies, application context, user info, files and reachability. A test sets how a side
 * answers, starts one or both sessions, sends, and waits on what the recorders or an Outcome
 * collect from the sessions' own threads. To show that something did not arrive, several tests
 * send a probe and await its echo, because the link keeps its order and anything sent earlier
 * would have come first. Starting one side late, or destroying it and starting it again, covers
 * queued and repeated delivery.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

using fnd::Dictionary;
using fnd::Value;
using linktest::Outcome;
using linktest::WatchLink;
using watchlink::ReplyHandler;

namespace {

// Uses the key that echo reads back, so that roundTrip can compare the answer with the word it
// sent.
Value command(char const* word)
{
    return Dictionary { { "Command", word } };
}

// The phone answers {"echo": <the command>} to every message that wants a reply.
void echo(linktest::Recorder& events)
{
    // Set this before the counterpart connects: the function is called on the session's queue,
    // while the assignment happens on the test's thread.
    events.answer = [](Value const& message, ReplyHandler reply) {
        reply(Dictionary { { "echo", message["Command"] } });
    };
}

// Sends a message from `from` and waits for its answer: everything the link carried before it has been handled.
bool roundTrip(watchlink::Session& from, char const* word)
{
    // The side that receives must answer with an echo, or this waits for the sender's time-out and
    // gives false. Comparing the word ties the answer to this very probe.
    auto o = std::make_shared<Outcome>();
    from.sendMessage(command(word), o->replyHandler(), o->errorHandler());
    return o->waitForAny() && o->reply && (*o->reply)["echo"] == Value(word);
}

}

TEST_F(WatchLink, MessagesReachTheRightDelegateCallAndRepliesComeBackOnTheSessionQueue)
{
    echo(phoneEvents);
    ASSERT_TRUE(connectBoth());

    auto answered = std::make_shared<Outcome>();
    watch->sendMessage(command("categories"), answered->replyHandler(), answered->errorHandler());
    // With no handlers given, the message asks for no reply and must land in messages rather than
    // in messagesWithReply.
    watch->sendMessage(Dictionary { { "Command", "setNewCategory" }, { "CategoryName", "Work" } }, nullptr, nullptr);

    ASSERT_TRUE(answered->waitForAny());
    EXPECT_FALSE(answered->error);
    EXPECT_EQ(*answered->reply, Value(Dictionary { { "echo", "categories" } }));
    EXPECT_NE(*answered->thread, std::this_thread::get_id());

    // Awaited on its own, since the reply to the first message says nothing about the second one
    // having arrived.
    ASSERT_TRUE(phoneEvents.waitFor([&] { return phoneEvents.messages.size() == 1; }));
    std::lock_guard lock(phoneEvents.mutex);
    EXPECT_EQ(phoneEvents.messages[0],
              Value(Dictionary { { "Command", "setNewCategory" }, { "CategoryName", "Work" } }));
    ASSERT_EQ(phoneEvents.messagesWithReply.size(), 1u);
    EXPECT_EQ(phoneEvents.messagesWithReply[0], command("categories"));
    // Every delegate call came on the session's one queue thread, never on ours.
    EXPECT_EQ(phoneEvents.threads.size(), 1u);
    EXPECT_EQ(phoneEvents.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(WatchLink, ADroppedReplyHandlerLetsTheSendersTimeOutFireAndALateAnswerIsIgnored)
{
    // The answer function fills kept on the phone's queue while the test reads it on its own
    // thread.
    std::mutex keptMutex;
    std::vector<ReplyHandler> kept;
    phoneEvents.answer = [&](Value const& message, ReplyHandler reply) {
        // Three ways to treat a handler: keep it for a late answer, answer at once, or let it go
        // out of scope unused.
        if (message["Command"] == Value("keep")) {
            std::lock_guard lock(keptMutex);
            kept.push_back(std::move(reply));
        } else if (message["Command"] == Value("probe")) {
            reply(Dictionary { { "echo", "probe" } });
        }
        // anything else: the handler is dropped unanswered
    };
    ASSERT_TRUE(connectBoth());

    auto dropped = std::make_shared<Outcome>();
    auto late = std::make_shared<Outcome>();
    watch->sendMessage(command("drop"), dropped->replyHandler(), dropped->errorHandler());
    watch->sendMessage(command("keep"), late->replyHandler(), late->errorHandler());
    // Both messages must have reached the phone before the clock is watched, so that a failure
    // later can only be the missing answer.
    ASSERT_TRUE(phoneEvents.waitFor([&] { return phoneEvents.messagesWithReply.size() == 2; }));

    // Just short of the time-out nothing has failed; the probe's answer comes after anything queued before it.
    fnd::RunLoop::main().runFor(kReplyTimeout - 0.1);
    ASSERT_TRUE(roundTrip(*watch, "probe"));
    EXPECT_FALSE(dropped->hasAny());
    EXPECT_FALSE(late->hasAny());

    // Together with the wait above this ends 0.1 seconds past kReplyTimeout, counted from that
    // wait's start: minus 0.1 plus 0.2.
    fnd::RunLoop::main().runFor(0.2);
    ASSERT_TRUE(dropped->waitForAny());
    ASSERT_TRUE(late->waitForAny());
    ASSERT_TRUE(dropped->error);
    EXPECT_EQ(dropped->error->code, ETIMEDOUT);
    EXPECT_FALSE(dropped->reply);

    // The phone answers after the watch gave up: the answer crosses the link before the next probe's and is
    // dropped there.
    {
        std::lock_guard lock(keptMutex);
        ASSERT_EQ(kept.size(), 1u);
        kept[0](Dictionary { { "too", "late" } });
    }
    ASSERT_TRUE(roundTrip(*watch, "probe"));
    std::lock_guard lock(late->mutex);
    // The handler's late answer must neither fill in a reply nor replace the error that was
    // already reported.
    EXPECT_FALSE(late->reply);
    EXPECT_EQ(late->error->code, ETIMEDOUT);
}

TEST_F(WatchLink, RefusedSendsReportTheReasonOnTheSessionQueue)
{
    struct Case {
        char const* what;
        // Once started, the phone stays for the rest of the loop, so the cases that need it absent
        // have to come first.
        bool phoneRunning;
        Value message;
        int code;
    };
    // The second case runs with no phone either and still expects EINVAL, so the shape of a
    // message is judged before reachability. In the third the blob alone is one byte over the
    // limit, whatever the encoding adds.
    std::vector<Case> cases {
        { "counterpart not reachable", false, command("init"), ENOTCONN },
        { "not a dictionary", false, Value("init"), EINVAL },
        { "larger than a frame", true,
          Dictionary { { "Command", "init" }, { "blob", fnd::Data(watchlink::kMaxFrameSize + 1, 7) } }, EMSGSIZE },
    };
    startWatch();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.phoneRunning && !phone) {
            startPhone();
            ASSERT_TRUE(bothReachable());
        }
        auto o = std::make_shared<Outcome>();
        watch->sendMessage(c.message, o->replyHandler(), o->errorHandler());
        ASSERT_TRUE(o->waitForAny());
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->code, c.code);
        // Even a send that is refused on the spot reports through the queue, so callers need to
        // expect one thread only.
        EXPECT_NE(*o->thread, std::this_thread::get_id());
    }
    std::lock_guard lock(phoneEvents.mutex);
    EXPECT_TRUE(phoneEvents.messagesWithReply.empty());
}

TEST_F(WatchLink, ApplicationContextLatestWinsAndIsSentAgainAtEveryConnection)
{
    // The probes in this test go from phone to watch, so it is the watch that has to answer.
    echo(watchEvents);
    Value first = Dictionary { { "Command", "deleteLastTrack" }, { "fileName", "1.mp4" } };
    Value second = Dictionary { { "Command", "deleteLastTrack" }, { "fileName", "2.mp4" } };
    Value third = Dictionary { { "Command", "deleteLastTrack" }, { "fileName", "3.mp4" } };

    startPhone();
    ASSERT_TRUE(phone->updateApplicationContext(first).ok);
    ASSERT_TRUE(phone->updateApplicationContext(second).ok);
    // A refused update must leave the stored context alone, which the next line confirms.
    EXPECT_FALSE(phone->updateApplicationContext(Value("not a dictionary")).ok);
    EXPECT_EQ(phone->applicationContext(), second);

    startWatch();
    ASSERT_TRUE(bothReachable());
    ASSERT_TRUE(roundTrip(*phone, "probe"));
    {
        std::lock_guard lock(watchEvents.mutex);
        // Exactly one entry: the first context was replaced before any watch connected and must
        // not be sent.
        EXPECT_EQ(watchEvents.contexts, std::vector<Value> { second });
    }
    EXPECT_EQ(watch->receivedApplicationContext(), second);

    // A watch that comes back gets the context again.
    watch.reset();
    startWatch();
    // The context was not updated in between, so the second entry can only come from the new
    // connection.
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.contexts.size() == 2; }));
    {
        std::lock_guard lock(watchEvents.mutex);
        EXPECT_EQ(watchEvents.contexts[1], second);
    }

    // While connected, a new context goes out at once.
    ASSERT_TRUE(phone->updateApplicationContext(third).ok);
    // back() is valid here because two contexts have already been recorded.
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.contexts.back() == third; }));
    EXPECT_EQ(watch->receivedApplicationContext(), third);
}

TEST_F(WatchLink, UserInfoQueuedWhileAwayArrivesInOrderAndOnlyOnce)
{
    // Both sides echo, because the test probes once in each direction.
    echo(phoneEvents);
    echo(watchEvents);
    startPhone();
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(phone->transferUserInfo(Dictionary { { "Command", "deleteLastTrack" }, { "n", i } }).ok);
    // Refused outright and not queued, so exactly three items are expected at the watch.
    EXPECT_FALSE(phone->transferUserInfo(Value(4)).ok);

    startWatch();
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.userInfos.size() == 3; }));
    {
        std::lock_guard lock(watchEvents.mutex);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(watchEvents.userInfos[std::size_t(i)]["n"], Value(i + 1));
    }
    // The watch's confirmations reach the phone before this answer does; a new connection sends nothing again.
    ASSERT_TRUE(roundTrip(*watch, "probe"));
    watch.reset();
    startWatch();
    ASSERT_TRUE(bothReachable());
    // Sent from phone to watch, the way a repeated user info would travel; one sent on connecting
    // would be recorded before this answer returns.
    ASSERT_TRUE(roundTrip(*phone, "probe"));
    std::lock_guard lock(watchEvents.mutex);
    EXPECT_EQ(watchEvents.userInfos.size(), 3u);
}

TEST_F(WatchLink, FilesQueuedWhileAwayArriveWholeWithCompletionOnBothSides)
{
    // 204817 bytes. The odd 17 keep the size off round block sizes, so a short last piece has to
    // be handled too.
    std::string big(200 * 1024 + 17, '\0');
    // Neighbouring bytes differ (7, 38, 69 and so on, wrapping from 255 at index 8 to 30 at index
    // 9), so lost or shifted data shows up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 31 + 7) & 0xff);
    std::string const name = "2026-12-19 04.10.00.mp4";
    auto first = dir.write("watch/a/" + name, big);
    auto second = dir.write("watch/b/" + name, "the second file");

    startWatch();
    // Both transfers are accepted while no phone exists and wait for one; the identifiers tell
    // apart two files with the same name.
    auto t1 = watch->transferFile(first, Dictionary { { "kind", "recording" } });
    auto t2 = watch->transferFile(second);
    EXPECT_NE(t1.identifier, t2.identifier);
    startPhone();

    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.finishedTransfers.size() == 2; }));
    {
        std::lock_guard lock(watchEvents.mutex);
        // Completions are compared by position, so they must come in the order in which the files
        // were queued.
        auto const& [done1, status1] = watchEvents.finishedTransfers[0];
        auto const& [done2, status2] = watchEvents.finishedTransfers[1];
        EXPECT_TRUE(status1.ok) << status1.message;
        EXPECT_TRUE(status2.ok) << status2.message;
        EXPECT_EQ(done1.identifier, t1.identifier);
        EXPECT_EQ(done1.file.fileURL, first);
        EXPECT_EQ(done2.identifier, t2.identifier);
    }
    std::lock_guard lock(phoneEvents.mutex);
    ASSERT_EQ(phoneEvents.files.size(), 2u);
    auto const& got1 = phoneEvents.files[0];
    auto const& got2 = phoneEvents.files[1];
    EXPECT_EQ(got1.bytes, big);
    EXPECT_EQ(got1.metadata, Value(Dictionary { { "kind", "recording" } }));
    EXPECT_EQ(got2.bytes, "the second file");
    // No metadata was passed for this file, and it arrives as null rather than as an empty
    // dictionary.
    EXPECT_TRUE(got2.metadata.isNull());
    // Same name from two folders: each keeps the name in a place of its own inside the staging folder.
    EXPECT_EQ(fnd::path::lastPathComponent(got1.path), name);
    EXPECT_EQ(fnd::path::lastPathComponent(got2.path), name);
    EXPECT_NE(got1.path, got2.path);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // path begins with the inbox folder.
    EXPECT_EQ(got1.path.rfind(dir.file("phone-inbox") + "/", 0), 0u);
    // The completion came after the phone was done with the files, which are gone.
    EXPECT_FALSE(fnd::FileManager::exists(got1.path));
    EXPECT_FALSE(fnd::FileManager::exists(got2.path));
}

TEST_F(WatchLink, AFileThatCannotBeReadFinishesWithAnError)
{
    ASSERT_TRUE(connectBoth());
    struct Case {
        char const* what;
        std::string path;
        Value metadata;
    };
    fnd::FileManager::createDirectory(dir.file("a folder"));
    // Each entry fails for a reason of its own. The last names a readable file, so only its
    // metadata can be at fault.
    std::vector<Case> cases {
        { "missing", dir.file("no such file.mp4"), {} },
        { "a folder", dir.file("a folder"), {} },
        { "metadata not a dictionary", dir.write("ok.mp4", "data"), Value("meta") },
    };
    for (auto const& c : cases)
        watch->transferFile(c.path, c.metadata);
    // transferFile itself reports no error here; the failures arrive as finished transfers, one
    // for each call and in the order of the calls.
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.finishedTransfers.size() == cases.size(); }));
    std::lock_guard lock(watchEvents.mutex);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(watchEvents.finishedTransfers[i].first.file.fileURL, cases[i].path);
        EXPECT_FALSE(watchEvents.finishedTransfers[i].second.ok);
    }
    std::lock_guard phoneLock(phoneEvents.mutex);
    EXPECT_TRUE(phoneEvents.files.empty());
}

TEST_F(WatchLink, ReachabilityFollowsTheConnectionAndTheWatchComesBackByItself)
{
    ASSERT_TRUE(connectBoth());
    // Compares the whole history, so a connection that flickered on the way up would fail here
    // too.
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.reachability == std::vector<bool> { true }; }));

    // A message waiting for an answer fails as soon as the phone goes, without waiting for its time-out.
    auto waiting = std::make_shared<Outcome>();
    watch->sendMessage(command("updateWatchState"), waiting->replyHandler(), waiting->errorHandler());
    // The message must be with the phone before the phone is destroyed; otherwise the test would
    // not cover a request already waiting for its answer.
    ASSERT_TRUE(phoneEvents.waitFor([&] { return phoneEvents.messagesWithReply.size() == 1; }));
    phone.reset();
    ASSERT_TRUE(waiting->waitForAny());
    ASSERT_TRUE(waiting->error);
    // The code tells the two endings apart: a lost connection gives ENOTCONN, an expired wait
    // ETIMEDOUT.
    EXPECT_EQ(waiting->error->code, ENOTCONN);
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.reachability == std::vector<bool> { true, false }; }));
    EXPECT_FALSE(watch->isReachable());
    EXPECT_FALSE(fnd::FileManager::exists(socketPath()));

    startPhone();
    // The watch session was not restarted, so the third entry shows that it connected again on its
    // own.
    ASSERT_TRUE(watchEvents.waitFor([&] {
        return watchEvents.reachability == std::vector<bool> { true, false, true };
    }));
    ASSERT_TRUE(bothReachable());

    watch.reset();
    // This recorder has served two phones, so only the latest entry is examined. The check for
    // empty comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(phoneEvents.waitFor([&] {
        return !phoneEvents.reachability.empty() && !phoneEvents.reachability.back();
    }));
    EXPECT_FALSE(phone->isReachable());
}
