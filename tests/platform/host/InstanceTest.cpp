/*
 * Tests how a second start of the program hands files and actions to the one already running for
 * the same sandbox. InstanceChannel::listen holds a Unix socket, sendToRunning connects to it, and
 * the listener's callback receives the files as copies in the sandbox's Inbox. Deliveries reach
 * the callback through the main run loop, so a test has to run that loop with runUntil before it
 * looks at them. RawClient speaks to the socket directly, to send what sendToRunning would not.
 * The last test calls copyIntoInbox without any channel.
 */
#include "host/Instance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using host::InboxCopy;
using host::InstanceChannel;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

// Runs the main loop until `done` or a deadline; the channel's thread posts what it receives.
template <typename F>
bool runUntil(F done)
{
    // A thousand turns of up to 10 ms give a deadline of about ten seconds. The condition is asked
    // before each turn, so nothing is waited for once it holds.
    for (int i = 0; i < 1000 && !done(); ++i)
        fnd::RunLoop::main().runOnce(0.01);
    // Asked once more, because the last turn may have fulfilled it.
    return done();
}

// A sandbox and a private runtime folder of the test's own, and what the channel delivered.
struct Channel : ::testing::Test {
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(false);
        fnd::Locations::setSandboxForTesting(sandbox.path());
    }
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }

    std::unique_ptr<InstanceChannel> listen()
    {
        // The callback keeps a pointer to the fixture, so the channel must not outlive it. The
        // tests hold it in a local variable, which goes before the fixture does.
        return InstanceChannel::listen(sandbox.path(), [this](std::vector<InboxCopy> f, std::vector<std::string> a) {
            deliveries.push_back({ std::move(f), std::move(a) });
        });
    }

    TempDir sandbox, outside, runtime;
    // Has to follow `runtime` in the declarations, as it is built from that folder's path. It is
    // also destroyed before the folder.
    ScopedEnv env { "XDG_RUNTIME_DIR", runtime.path().c_str() };
    std::vector<std::pair<std::vector<InboxCopy>, std::vector<std::string>>> deliveries;
};

// A client of our own on the channel's socket: sends bytes and reads the one answer line.
struct RawClient {
    explicit RawClient(std::string const& path)
    {
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // snprintf cuts a path that is too long and still ends it with a null, so the fixed array
        // is not overrun.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            // A failed connection leaves -1, which the tests check before they send and which
            // keeps the destructor from closing the descriptor again.
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // MSG_NOSIGNAL turns a connection closed by the other side into a false result; otherwise
    // SIGPIPE would end the test program. A partly sent string also counts as failure.
    bool send(std::string const& bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
    // The answer, up to the connection's end; "" when it did not end within `seconds`.
    std::string answer(double seconds = 10)
    {
        std::string out;
        char buf[256];
        for (;;) {
            // The wait starts anew with each piece received, so `seconds` limits the silence
            // between pieces and not the whole answer.
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, int(seconds * 1000)) <= 0)
                return "";
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, std::size_t(n));
        }
    }
    int fd = -1;
};

// Uses lstat, so a symbolic link reports itself and not its target. When the path does not exist
// the zeroed structure gives mode 0, which matches none of the expected modes.
mode_t modeOf(std::string const& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

}

TEST_F(Channel, SecondStartHandsFilesAndActionsToTheFirst)
{
    auto first = listen();
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceChannel::listen(sandbox.path(), [](auto, auto) {})) << "a second listener for one sandbox";
    // A path socket in the user's private folder, not a name anyone may take first.
    std::string socket = InstanceChannel::socketPath(sandbox.path());
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the private folder.
    EXPECT_EQ(socket.rfind(runtime.path() + "/murmurcase/", 0), 0u) << socket;
    EXPECT_TRUE(S_ISSOCK(modeOf(socket)));
    // The mask drops the file type and keeps the permissions with the set-id and sticky bits, so
    // none of those may be set either.
    EXPECT_EQ(modeOf(runtime.file("murmurcase")) & 07777, 0700u);

    std::string talk = outside.write("talk one.mp3", "ID3");
    // Returns true although the main loop has not run yet: acceptance does not wait for the
    // callback, whose delivery is awaited in the next line.
    ASSERT_TRUE(InstanceChannel::sendToRunning(sandbox.path(), { talk }, { "Record" }));
    ASSERT_TRUE(runUntil([&] { return deliveries.size() == 1; }));
    auto const& [files, actions] = deliveries[0];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].source, talk);
    EXPECT_EQ(files[0].copy, fnd::Locations::documents() + "/Inbox/talk one.mp3") << files[0].error;
    EXPECT_EQ(readAll(files[0].copy), "ID3");
    EXPECT_EQ(actions, std::vector<std::string> { "Record" });

    first.reset();
    EXPECT_FALSE(fnd::FileManager::exists(socket));
}

TEST_F(Channel, NothingAnswersForAnotherSandboxOrAfterTheFirstEnds)
{
    TempDir other;
    {
        auto first = listen();
        ASSERT_TRUE(first);
        // The sandbox's path selects the socket, so a running listener for one sandbox stays
        // unknown to another.
        EXPECT_FALSE(InstanceChannel::sendToRunning(other.path(), {}, { "Play" }));
    }
    EXPECT_FALSE(InstanceChannel::sendToRunning(sandbox.path(), {}, { "Play" }));

    // A socket left by a copy that died is taken over.
    {
        // Binding creates the socket's file and closing the descriptor does not remove it, so a
        // file stays behind with nobody listening. The bind needs the folder the first channel
        // made, and needs that channel's own socket file to be gone.
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", InstanceChannel::socketPath(sandbox.path()).c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    auto again = listen();
    ASSERT_TRUE(again);
    EXPECT_TRUE(InstanceChannel::sendToRunning(sandbox.path(), {}, { "Play" }));
}

TEST_F(Channel, ARuntimeFolderThatIsNotPrivatelyOursIsMendedOrRefused)
{
    // Opened to others: closed again.
    ASSERT_EQ(::mkdir(runtime.file("murmurcase").c_str(), 0777), 0);
    ::chmod(runtime.file("murmurcase").c_str(), 0777);
    // The umask can take bits away from mkdir's mode, so the chmod above is what really opens the
    // folder. The sender only refuses such a folder; it is the listener, below, that closes it
    // again.
    EXPECT_FALSE(InstanceChannel::sendToRunning(sandbox.path(), {}, { "Play" })) << "no hand-over into an open folder";
    {
        auto first = listen();
        ASSERT_TRUE(first);
        EXPECT_EQ(modeOf(runtime.file("murmurcase")) & 07777, 0700u);
    }
    // A link in its place, to a folder someone else prepared: neither side uses it.
    ASSERT_TRUE(fnd::FileManager::remove(runtime.file("murmurcase")));
    // The target has the right mode and the right owner, so the link itself is the only ground for
    // refusal.
    ASSERT_EQ(::mkdir(outside.file("prepared").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.file("prepared").c_str(), runtime.file("murmurcase").c_str()), 0);
    EXPECT_FALSE(listen());
    EXPECT_FALSE(InstanceChannel::sendToRunning(sandbox.path(), {}, { "Play" }));
    // Still empty: neither side has put anything through the link.
    EXPECT_EQ(*fnd::FileManager::contentsOfDirectory(outside.file("prepared")), std::vector<std::string> {});
}

TEST_F(Channel, HostileHandOversAreAnsweredWithAnErrorAndTheChannelGoesOn)
{
    auto first = listen();
    ASSERT_TRUE(first);
    std::string socket = InstanceChannel::socketPath(sandbox.path());
    // One request is a line of JSON ended by a newline. This one names 65 files, one more than the
    // limit in the expected answer.
    std::string tooMany = "{\"files\":[";
    for (int i = 0; i < 65; ++i)
        tooMany += std::string(i ? "," : "") + "\"" + outside.file("f" + std::to_string(i)) + "\"";
    tooMany += "]}\n";
    struct Case { std::string what, line, answer; };
    for (auto const& c : std::vector<Case> {
             { "600 KB of nested brackets", "{\"files\":" + std::string(600000, '[') + "\n",
               "error: nested deeper than 64 levels\n" },
             { "65 files", tooMany, "error: more than 64 files\n" },
             { "not JSON", "files\n", "error: not valid JSON" },
             { "not a dictionary", "[1]\n", "error: not a dictionary\n" } }) {
        SCOPED_TRACE(c.what);
        RawClient client(socket);
        ASSERT_GE(client.fd, 0);
        client.send(c.line);
        // Only the beginning is compared, because the answer to invalid JSON goes on after the
        // expected words.
        EXPECT_EQ(client.answer().substr(0, c.answer.size()), c.answer);
    }

    // One byte at a time, slower than the deadline allows in all: the connection is ended, not held.
    {
        RawClient slow(socket);
        ASSERT_GE(slow.fd, 0);
        std::string answer;
        // No newline is sent, so the request stays incomplete. Forty rounds with waits of a
        // quarter of a second allow about ten seconds, and an empty answer means that the
        // connection is still open. The steady bytes must not put the deadline off.
        for (int i = 0; i < 40 && answer.empty(); ++i) {
            if (!slow.send("{"))
                break;
            answer = slow.answer(0.25);
        }
        EXPECT_EQ(answer, "error: no request within the deadline\n");
    }
    EXPECT_TRUE(deliveries.empty());
    // A proper request must still get through after all the refused ones.
    EXPECT_TRUE(InstanceChannel::sendToRunning(sandbox.path(), {}, { "Play" }));
    ASSERT_TRUE(runUntil([&] { return deliveries.size() == 1; }));
}

TEST_F(Channel, OnlyRegularFilesAreCopiedAndNothingWaitsOnAFifo)
{
    auto first = listen();
    ASSERT_TRUE(first);
    std::string secret = outside.write("secret.wav", "outside");
    std::string link = outside.file("link.wav");
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    std::string fifo = outside.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string plain = outside.write("plain.wav", "RIFF");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and reading
    // /dev/zero does not end, so either could hold the channel up for good. The plain file comes
    // last to show that the files before it do not stop it.
    std::vector<std::string> given { link, fifo, "/dev/zero", outside.path(), plain };
    // True although four of the five will be refused: the refusal belongs to the single file and
    // is reported in its entry, with an empty copy and a code.
    ASSERT_TRUE(InstanceChannel::sendToRunning(sandbox.path(), given, {}));
    ASSERT_TRUE(runUntil([&] { return deliveries.size() == 1; }));
    auto const& files = deliveries[0].first;
    ASSERT_EQ(files.size(), given.size());
    for (std::size_t i = 0; i + 1 < given.size(); ++i) {
        SCOPED_TRACE(given[i]);
        EXPECT_EQ(files[i].source, given[i]) << "sent as given, the link not resolved";
        EXPECT_EQ(files[i].copy, "");
        EXPECT_EQ(files[i].code, EINVAL) << files[i].error;
    }
    EXPECT_EQ(readAll(files.back().copy), "RIFF");
    // The Inbox holds the plain file alone, so the refused ones left no empty or partial copies
    // behind.
    EXPECT_EQ(*fnd::FileManager::contentsOfDirectory(fnd::Locations::documents() + "/Inbox"),
              std::vector<std::string> { "plain.wav" });
    EXPECT_EQ(readAll(secret), "outside");
}

TEST_F(Channel, ManyFilesTravelInHandOversOfAtMostSixtyFour)
{
    auto first = listen();
    ASSERT_TRUE(first);
    std::vector<std::string> given;
    for (int i = 0; i < 70; ++i)
        given.push_back(outside.write("take " + std::to_string(i) + ".wav", std::to_string(i)));
    ASSERT_TRUE(InstanceChannel::sendToRunning(sandbox.path(), given, { "Record" }));
    // Seventy files need two hand-overs, 64 and then 6, so the wait is for both deliveries.
    ASSERT_TRUE(runUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries[0].first.size(), 64u);
    EXPECT_EQ(deliveries[1].first.size(), 6u);
    EXPECT_EQ(deliveries[0].second, std::vector<std::string> { "Record" });
    EXPECT_TRUE(deliveries[1].second.empty()) << "the actions come once";
    // Seventy names in the Inbox show that no file was lost between the two hand-overs or written
    // over another.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(fnd::Locations::documents() + "/Inbox")->size(), 70u);
}

TEST(Inbox, CopiesUnderAFreeNameAndLeavesTheOriginal)
{
    TempDir sandbox, outside;
    fnd::Locations::setSandboxForTesting(sandbox.path());
    std::string original = outside.write("Lecture 3.wav", "RIFF1");
    std::string error;

    std::string first = host::copyIntoInbox(original, &error);
    // The same source again: the name is taken now, so "-2" is put before the extension and the
    // first copy stays.
    std::string second = host::copyIntoInbox(original, &error);
    EXPECT_EQ(first, fnd::Locations::documents() + "/Inbox/Lecture 3.wav") << error;
    EXPECT_EQ(second, fnd::Locations::documents() + "/Inbox/Lecture 3-2.wav") << error;
    EXPECT_EQ(testing_support::readAll(second), "RIFF1");
    EXPECT_EQ(testing_support::readAll(original), "RIFF1");

    int code = 0;
    // Failure is an empty path, with the reason as text in `error` and as an errno value in
    // `code`.
    EXPECT_EQ(host::copyIntoInbox(outside.file("absent.mp3"), &error, &code), "");
    EXPECT_NE(error, "");
    EXPECT_EQ(code, ENOENT);
    EXPECT_EQ(host::copyIntoInbox(outside.path(), &error, &code), "") << "a folder is no file";
    EXPECT_EQ(code, EINVAL);

    // The longest name the file system takes is copied; its second copy's "-2" would pass the limit and says so.
    std::string longest = outside.write(std::string(251, 'n') + ".mp3", "ID3");
    EXPECT_EQ(host::copyIntoInbox(longest, &error, &code), fnd::Locations::documents() + "/Inbox/" + std::string(251, 'n') + ".mp3")
        << error;
    EXPECT_EQ(host::copyIntoInbox(longest, &error, &code), "");
    EXPECT_EQ(code, ENAMETOOLONG) << error;
    // Put back by hand, since this test has no fixture whose TearDown would do it.
    fnd::Locations::setSandboxForTesting("");
}
