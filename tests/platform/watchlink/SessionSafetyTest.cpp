/*
 * Drives sessions against hand-made counterparts and checks what they refuse: malformed frames,
 * file names that are not plain names, folders and sockets that belong to someone else, files of
 * the wrong length, and a peer that does not read. Many tests start a phone, connect a RawPeer,
 * greet with watchHello and send frames built by the helpers below; the resend test turns this
 * round and puts a RawListener in front of a real watch. Within a connection the hello comes
 * first, and a result frame, a close or a round trip is awaited before the outcome is examined.
 * Delegate calls are recorded on another thread, so the recorders are read through waitFor or
 * under their mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LinkFixture.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "support/ScopedEnv.h"

using fnd::Data;
using fnd::Dictionary;
using fnd::Value;
using linktest::Outcome;
using linktest::RawPeer;
using linktest::WatchLink;
using linktest::frameBytes;
using linktest::watchHello;

namespace {

// Serves as user and as group number in the tests that run as root. It has to differ from the user
// running the tests, or the refusals they expect would not come.
constexpr uid_t kNobody = 65534;

// The length is taken as given and not compared with the body, so a case can announce more than it
// sends: lengthThen(0xffffffff) yields four 0xff bytes and nothing after them.
Data lengthThen(std::uint32_t length, Data body = {})
{
    // Each cast keeps the low eight bits, highest byte first: a length of 0x0103 becomes 00 00 01
    // 03.
    Data out { std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
               std::uint8_t(length) };
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The prefix tells the truth here, so whatever is wrong with the frame lies in the body alone.
// Three bytes of body get the prefix 00 00 00 03.
Data withLength(Data body)
{
    return lengthThen(std::uint32_t(body.size()), body);
}

// Takes the fields by value and sets the kind last, so the caller's dictionary is untouched and a
// "t" already among the fields is overwritten.
Value frame(char const* type, Dictionary fields = {})
{
    fields["t"] = type;
    return fields;
}

// The id and body are plain Values rather than a number and a Dictionary, so that tests can also
// build ill-typed messages such as an id of "1" or a body of "x".
Data message(Value id, Value body, bool reply)
{
    return frameBytes(frame("msg", { { "id", std::move(id) }, { "body", std::move(body) }, { "reply", reply } }));
}

// Role and version are free so that a greeting can be wrong in exactly one of them; watchHello
// supplies the one that the phone accepts.
Data hello(char const* role, int version)
{
    return frameBytes(Dictionary { { "t", "hello" }, { "role", role }, { "version", version } });
}

// Announces one byte that the caller does not send, so the transfer stays open until the
// connection ends.
Data fileBegin(int id, char const* name)
{
    return frameBytes(frame("fileBegin", { { "id", id }, { "name", name }, { "size", 1 }, { "metadata", {} } }));
}

// lstat looks at the path itself rather than at what a link points to, and the mask drops the file
// type, so a folder with mode 040700 gives 0700. When lstat fails the zeroed struct gives 0, which
// cannot pass for the 0700 the tests expect.
mode_t modeOf(std::string const& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A message that wants an answer, from a raw peer: once the answer is back, the phone has handled everything the
// peer sent before it.
bool roundTripRaw(RawPeer& peer)
{
    // The test must have set phoneEvents.answer to something that replies, or this waits until the
    // deadline. The id has to differ from others in use on the connection, since replies are
    // matched by it.
    peer.sendBytes(message(7777, Dictionary { { "Command", "probe" } }, true));
    // Frames of other kinds that arrive before the reply are read and discarded, so call this only
    // when nothing later needs them.
    while (auto f = peer.receive())
        if ((*f)["t"] == Value("reply") && (*f)["id"] == Value(7777))
            return true;
    return false;
}

// Waits for a child with a deadline of its own; answers its exit status, or -1.
int exitStatusOf(pid_t child)
{
    int status = 0;
    // A child killed by a signal has no exit status. It gives -1, which differs from the codes the
    // children below use (0 and 10 to 14).
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}

// Each case gets a connection of its own to the same phone, so the phone has to outlive every one
// of them to reach the checks with a real watch at the end.
TEST_F(WatchLink, ABadFrameClosesThatConnectionAndNothingElse)
{
    // In CBOR the byte 0x81 opens an array of one item, so each of these bytes adds one level of
    // nesting.
    Data deep(200000, 0x81);   // arrays nested two hundred thousand deep around one zero
    deep.push_back(0x00);
    // The first item is complete and well formed. withLength later counts the extra byte too, so
    // the frame is whole and only the leftover byte is at fault.
    Data trailing = Value(Dictionary { { "t", "hello" } }).toCbor();
    trailing.push_back(0x00);
    struct Case {
        char const* what;
        // Set for cases whose frame would be out of place before a greeting; without the hello
        // they could be refused for that reason alone and would not test what they name.
        bool helloFirst;
        Data bytes;
    };
    // A case should be wrong in one way only. The map that is cut short, for instance, has a
    // truthful length prefix, so the CBOR item ends early while the frame does not.
    std::vector<Case> cases {
        { "length beyond the limit", false, lengthThen(std::uint32_t(watchlink::kMaxFrameSize + 1)) },
        { "length beyond the limit, after hello", true, lengthThen(0xffffffffu) },
        { "zero length", false, lengthThen(0) },
        { "not CBOR", false, withLength({ 0xff, 0xfe, 0xfd }) },
        { "cut short inside a map", false, withLength({ 0xa3, 0x61, 0x74 }) },
        { "indefinite length", false, withLength({ 0x9f, 0x01, 0xff }) },
        { "nested too deep", false, withLength(deep) },
        { "bytes after the item", false, withLength(trailing) },
        { "an array, not a dictionary", false, frameBytes(fnd::Array { 1, 2 }) },
        { "a message before hello", false, message(1, Dictionary {}, false) },
        { "hello from a phone", false, hello("phone", 1) },
        { "hello of another version", false, hello("watch", 2) },
        { "hello twice", true, frameBytes(watchHello()) },
        { "an unknown kind", true, frameBytes(frame("gossip")) },
        { "a message body that is a string", true, message(1, "x", false) },
        { "an id that is a string", true, message("1", Dictionary {}, true) },
        { "a chunk of no file", true, frameBytes(frame("fileChunk", { { "id", 9 }, { "data", Data { 1, 2 } } })) },
        { "a second file before the first ends", true,
          [] {
              // Both beginnings travel in one buffer, so file 2 is announced while file 1 has had
              // neither a chunk nor an end.
              auto a = fileBegin(1, "a");
              auto b = fileBegin(2, "b");
              a.insert(a.end(), b.begin(), b.end());
              return a;
          }() },
    };
    startPhone();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer(socketPath());
        ASSERT_TRUE(peer.connected());
        if (c.helloFirst)
            peer.send(watchHello());
        peer.sendBytes(c.bytes);
        // The close is awaited before the next case connects. A phone that still held a
        // counterpart would turn the newcomer away for that, and the case would pass without its
        // bytes being looked at.
        EXPECT_TRUE(peer.closedByOtherSide());
    }

    // The phone carries on: a real watch connects and is answered.
    phoneEvents.answer = [](Value const&, watchlink::ReplyHandler reply) { reply(Dictionary { { "ok", true } }); };
    startWatch();
    ASSERT_TRUE(bothReachable());
    auto o = std::make_shared<Outcome>();
    watch->sendMessage(Dictionary { { "Command", "init" } }, o->replyHandler(), o->errorHandler());
    ASSERT_TRUE(o->waitForAny());
    EXPECT_TRUE(o->reply);

    // While that watch is connected, another connection is closed at once and the watch stays.
    RawPeer intruder(socketPath());
    // Connecting succeeds even for a peer that will be turned away: the phone accepts first and
    // closes afterwards.
    ASSERT_TRUE(intruder.connected());
    intruder.send(watchHello());
    EXPECT_TRUE(intruder.closedByOtherSide());
    // A fresh Outcome is needed because the first one already holds a reply, so looking at it
    // again would prove nothing.
    auto again = std::make_shared<Outcome>();
    watch->sendMessage(Dictionary { { "Command", "init" } }, again->replyHandler(), again->errorHandler());
    ASSERT_TRUE(again->waitForAny());
    EXPECT_TRUE(again->reply);
    EXPECT_TRUE(watch->isReachable());
}

// All names go over one connection. Unlike a bad frame, a refused name costs only that file, so
// the later cases still need an open link.
TEST_F(WatchLink, ReceivedFileNamesAreCheckedBeforeTheyBecomePaths)
{
    struct Case {
        // A std::string rather than a char pointer, because one of the names has a zero byte in
        // its middle.
        std::string name;
        bool accepted;
    };
    // The length 3 keeps the whole of x, zero byte, y; without it the string would end at the zero
    // and become "x", which is accepted. "x" stands twice on purpose: the same name again must not
    // collide with the first delivery.
    std::vector<Case> cases {
        { "../x", false }, { "..", false }, { ".", false }, { "a/b", false }, { "/etc/x", false }, { "", false },
        { std::string("x\0y", 3), false }, { "x", true }, { "x", true },
    };
    startPhone();
    RawPeer peer(socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(watchHello());
    std::int64_t id = 100;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // The announced size matches the five bytes of "hello" and the end says ok, so only the
        // name can be a reason to refuse.
        peer.send(frame("fileBegin", { { "id", id }, { "name", c.name }, { "size", 5 }, { "metadata", {} } }));
        peer.send(frame("fileChunk", { { "id", id }, { "data", Data { 'h', 'e', 'l', 'l', 'o' } } }));
        peer.send(frame("fileEnd", { { "id", id }, { "ok", true } }));
        std::optional<Value> result;
        // Other frames are skipped until the result for this id comes. If the link closes or the
        // deadline passes, result stays empty and the assertion below stops the test.
        while (auto f = peer.receive()) {
            if ((*f)["t"] == Value("fileResult") && (*f)["id"] == Value(id)) {
                result = f;
                break;
            }
        }
        ASSERT_TRUE(result);
        // Success is the absence of an "error" field, so the two sides agree when an accepted name
        // has none and a refused name has one.
        EXPECT_EQ(!result->contains("error"), c.accepted);
    }

    // No waitFor is needed: the last fileResult has arrived, and the test relies on the phone
    // making its delegate calls before it sends that frame.
    std::lock_guard lock(phoneEvents.mutex);
    ASSERT_EQ(phoneEvents.files.size(), 2u);
    for (auto const& f : phoneEvents.files) {
        EXPECT_EQ(fnd::path::lastPathComponent(f.path), "x");
        EXPECT_EQ(f.bytes, "hello");
    }
    std::vector<std::string> refused;
    for (auto const& [name, status] : phoneEvents.failedFiles) {
        refused.push_back(name);
        EXPECT_FALSE(status.ok);
    }
    // Comparing whole vectors checks count, order and spelling together: seven refusals, reported
    // in the order sent and with the names unaltered.
    EXPECT_EQ(refused, (std::vector<std::string> { "../x", "..", ".", "a/b", "/etc/x", "", std::string("x\0y", 3) }));
    // Nothing was written anywhere: refused names never became files, accepted ones were removed after delivery.
    std::vector<std::string> written;
    // Walks the whole test folder and not just the inbox, so a name like "../x" that climbed out
    // of the inbox would still be found. Only regular files count, because the socket and the
    // folders are expected to be there.
    fnd::FileManager::enumerate(dir.path(), [&](std::string const& relative, fnd::FileAttributes const& a) {
        if (a.isRegularFile)
            written.push_back(relative);
        return fnd::Enumerate::Continue;
    });
    // The front element is read only when the check fails, and then the vector is not empty.
    EXPECT_TRUE(written.empty()) << written.front();
}

// Goes through what a phone may find at its socket path, one after another: an open folder, a
// living phone, a stale socket and an ordinary file. Each step leaves the path as the next one
// needs it.
TEST_F(WatchLink, TheSocketFolderIsPrivateAndNothingInTheWayIsRemoved)
{
    // An existing folder that others may enter is closed to them.
    ASSERT_EQ(::mkdir(dir.file("link").c_str(), 0755), 0);
    startPhone();
    EXPECT_EQ(modeOf(dir.file("link")), 0700u);

    // A second phone on the same socket is refused; the first keeps it.
    {
        watchlink::Session second(options(watchlink::Role::Phone));
        EXPECT_EQ(second.activateSession().code, EADDRINUSE);
        EXPECT_FALSE(second.isActivated());
    }
    // A phone that is destroyed takes its socket file with it, which is why the next step has to
    // make a leftover by hand.
    phone.reset();
    EXPECT_FALSE(fnd::FileManager::exists(socketPath()));

    // A socket left behind by a phone that died is taken over.
    {
        // bind creates the socket file and closing the descriptor does not remove it, so the path
        // ends up as a dead phone would leave it: present, with nobody listening.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath().c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    startPhone();
    ASSERT_TRUE(phone->isActivated());
    phone.reset();

    // A file that is not a socket stays as it is, and the phone does not start.
    dir.write("link/watchlink.sock", "keep me");
    watchlink::Session blocked(options(watchlink::Role::Phone));
    EXPECT_FALSE(blocked.activateSession().ok);
    // Reading the content back shows that the file was neither replaced nor emptied, which a check
    // for existence would miss.
    EXPECT_EQ(testing_support::readAll(socketPath()), "keep me");
}

// First checks the path as a string under three settings of XDG_RUNTIME_DIR, then lets both
// sessions find each other through it.
TEST_F(WatchLink, TheDefaultSocketLivesInTheUsersRuntimeFolder)
{
    // The user number keeps users apart in the shared folder: user 1000 gets
    // /tmp/murmurcase-1000/watchlink.sock.
    std::string const fallback = "/tmp/murmurcase-" + std::to_string(::geteuid()) + "/watchlink.sock";
    {
        ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(watchlink::Session::defaultSocketPath(), fallback);
    }
    {
        // A relative value is treated like no value; used as it stands, the socket's place would
        // depend on the working folder of each process.
        ScopedEnv env("XDG_RUNTIME_DIR", "relative/run");
        EXPECT_EQ(watchlink::Session::defaultSocketPath(), fallback);
    }
    // Stays in force to the end of the test, because the sessions started below work out their
    // path from it.
    ScopedEnv env("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(watchlink::Session::defaultSocketPath(), dir.file("murmurcase/watchlink.sock"));

    auto phoneOptions = options(watchlink::Role::Phone);
    auto watchOptions = options(watchlink::Role::Watch);
    // With the path cleared in both options, phone and watch must arrive at the same default by
    // themselves in order to meet.
    phoneOptions.socketPath.clear();
    watchOptions.socketPath.clear();
    phone = start(phoneOptions, phoneEvents);
    watch = start(watchOptions, watchEvents);
    ASSERT_TRUE(bothReachable());
    // modeOf gives 0 for a missing folder, so this also proves that the folder was created at the
    // default place.
    EXPECT_EQ(modeOf(dir.file("murmurcase")), 0700u);
}

TEST_F(WatchLink, AFolderOfAnotherUserIsRefused)
{
    // Our own folder, to a phone that expects another user: every run sees the refusal.
    ASSERT_EQ(::mkdir(dir.file("link").c_str(), 0700), 0);
    {
        auto o = options(watchlink::Role::Phone);
        // Converted to long before adding, so the sum cannot wrap round in the unsigned user type.
        // User 1000 expects 1001 and thus finds its own folder foreign.
        o.folderOwnerUid = long(::geteuid()) + 1;
        watchlink::Session refused(o);
        EXPECT_EQ(refused.activateSession().code, EPERM);
        EXPECT_FALSE(fnd::FileManager::exists(socketPath()));
    }
    if (::geteuid() != 0)
        return;   // giving a folder away takes root; the refusal above is the same check
    // Root may enter the folder whoever owns it, so the EPERM below has to come from the session's
    // own check and not from the file system.
    ASSERT_EQ(::chown(dir.file("link").c_str(), kNobody, kNobody), 0);
    watchlink::Session refused(options(watchlink::Role::Phone));
    EXPECT_EQ(refused.activateSession().code, EPERM);
    EXPECT_FALSE(fnd::FileManager::exists(socketPath()));
}

// Shifts the expected user by one instead of changing the real one, so both refusals can be tested
// without root.
TEST_F(WatchLink, ACounterpartOfAnExpectedOtherUserIsRefusedOnBothSides)
{
    // A phone that expects another user closes on our own watch without a word...
    auto phoneOptions = options(watchlink::Role::Phone);
    phoneOptions.peerUid = long(::geteuid()) + 1;
    phone = start(phoneOptions, phoneEvents);
    ASSERT_TRUE(phone->isActivated());
    {
        RawPeer peer(socketPath());
        ASSERT_TRUE(peer.connected());
        peer.send(watchHello());
        EXPECT_TRUE(peer.closedByOtherSide());
    }
    {
        std::lock_guard lock(phoneEvents.mutex);
        EXPECT_TRUE(phoneEvents.reachability.empty()) << "the phone never counted it as its watch";
    }
    // The first phone has to go before startPhone, or the new one would find the socket taken.
    phone.reset();

    // ... and a watch that expects another user never talks to our phone.
    startPhone();
    auto watchOptions = options(watchlink::Role::Watch);
    watchOptions.peerUid = long(::geteuid()) + 1;
    watch = start(watchOptions, watchEvents);
    // Here the wait is meant to fail, so it lasts its full time; one second instead of kDeadline
    // keeps the passing run short.
    EXPECT_FALSE(phoneEvents.waitFor([&] { return phone->isReachable(); }, 1.0));
    EXPECT_FALSE(watch->isReachable());
    std::lock_guard lock(watchEvents.mutex);
    EXPECT_TRUE(watchEvents.reachability.empty());
}

TEST_F(WatchLink, ACounterpartThatNeverReadsIsDisconnected)
{
    // Every user info asks for an acknowledgement; a peer that sends thousands and reads none would make the
    // phone's queue grow without end.
    startPhone();
    RawPeer peer(socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(watchHello());
    // The burst is built in full before any of it is sent, and reading starts only after
    // sendBytes, so acknowledgements pile up on the phone's side meanwhile.
    Data burst;
    for (int id = 1; id <= 20000; ++id) {
        auto f = frameBytes(frame("info", { { "id", id }, { "body", Dictionary {} } }));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    peer.sendBytes(burst);
    EXPECT_TRUE(peer.closedByOtherSide());
    // Awaited rather than read once, since the peer may see the close before the phone has updated
    // its own state.
    ASSERT_TRUE(phoneEvents.waitFor([&] { return !phone->isReachable(); }));
}

TEST_F(WatchLink, ACounterpartOfAnotherUserIsRefusedOnBothSides)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a counterpart as another user (the expected-user test runs always)";

    // Open the way to the phone's socket, so that only the phone's own check stands between it and nobody.
    startPhone();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.file("link").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socketPath().c_str(), 0777), 0);
    {
        // As ourselves the same steps are answered with the phone's hello.
        RawPeer self(socketPath());
        // If this connection failed too, the refusal of the other user further down would prove
        // nothing about the user check.
        self.send(watchHello());
        auto hello = self.receive();
        ASSERT_TRUE(hello);
        EXPECT_EQ((*hello)["role"], Value("phone"));
    }
    // Reached and left again: two changes, however quickly they came.
    ASSERT_TRUE(phoneEvents.waitFor([&] { return phoneEvents.reachability.size() == 2; }));
    EXPECT_FALSE(phone->isReachable());

    // Built before the fork, as the process has several threads: a lock held by another thread
    // stays locked in the child, so allocating memory there could hang.
    Data hello = frameBytes(watchHello());
    std::string path = socketPath();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because once root is given up the group can no longer
    // be set. _exit leaves without running the exit handlers inherited from the test process, and
    // each code names the step that failed.
    if (child == 0) {
        // Only system calls from here: 0 when the phone closed on us without a word.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        // The zeroed struct supplies the terminator, which the memcpy below does not copy.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(11);
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        // A close by the other side also wakes poll, so both a hang-up and unexpected data end the
        // wait; only silence up to the deadline gives 12.
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, int(linktest::kDeadline * 1000)) <= 0)
            ::_exit(12);
        char byte;
        // Zero is an orderly close. ECONNRESET counts as one as well: it is what the socket
        // reports when the phone closes with our hello still unread. A byte received means that
        // the phone spoke, and gives 13.
        ssize_t n = ::recv(fd, &byte, 1, 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 13);
    }
    EXPECT_EQ(exitStatusOf(child), 0);
    EXPECT_FALSE(phone->isReachable());
    {
        std::lock_guard lock(phoneEvents.mutex);
        // Still the two changes made by our own connection: the refused one added none.
        EXPECT_EQ(phoneEvents.reachability.size(), 2u);
    }

    // And a watch does not talk to a phone of another user: nobody listens, the watch connects and hangs up.
    std::string foreign = dir.file("foreign");
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    // The mode passed to mkdir is narrowed by the umask, so it is set again here. The other user
    // needs write permission in the folder to create a socket there.
    ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
    std::string foreignSocket = foreign + "/watchlink.sock";
    // Tells the parent when the child is listening. Starting the watch earlier could have it find
    // no socket at all.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t listener = ::fork();
    ASSERT_GE(listener, 0);
    // Works under the same limits as the first child, with its path built before the fork. It
    // writes the ready byte only after listen has succeeded.
    if (listener == 0) {
        ::close(ready[0]);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, foreignSocket.c_str(), foreignSocket.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(11);
        ::write(ready[1], "r", 1);
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, int(linktest::kDeadline * 1000)) <= 0)
            ::_exit(12);
        int conn = ::accept(fd, nullptr, nullptr);
        pollfd q { conn, POLLIN, 0 };
        if (::poll(&q, 1, int(linktest::kDeadline * 1000)) <= 0)
            ::_exit(13);
        char byte;
        // As above, end of stream or a reset is a pass; a single byte would mean that the watch
        // greeted a stranger, and gives 14.
        ssize_t n = ::recv(conn, &byte, 1, 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 14);
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own writing end by now, so if the child dies before it is ready
    // this read returns 0 and fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    auto watchOptions = options(watchlink::Role::Watch);
    watchOptions.socketPath = foreignSocket;
    watch = start(watchOptions, watchEvents);
    // The child ends with 0 only after the watch has connected and hung up, so the checks that
    // follow are not made too early.
    EXPECT_EQ(exitStatusOf(listener), 0);
    EXPECT_FALSE(watch->isReachable());
    std::lock_guard lock(watchEvents.mutex);
    EXPECT_TRUE(watchEvents.reachability.empty());
}

// One connection carries all the cases, so a refused file must leave the link usable for the next
// one.
TEST_F(WatchLink, AFileCutShortOrOverlongIsRefusedAndLeavesNothingBehind)
{
    struct Case {
        char const* what;
        std::int64_t announced;
        std::vector<std::string> chunks;
        // Sent as "ok" in fileEnd; false is how a sender says that it could not finish reading its
        // file.
        bool senderOk;
    };
    // The sums decide: "hello" is 5 bytes of 10, "hel" and "lo" are 5 where 3 were announced, with
    // the excess coming only in the second chunk, and the last case stops at 3 of 5 with the
    // sender admitting it.
    std::vector<Case> cases {
        { "shorter than announced", 10, { "hello" }, true },
        { "longer than announced", 3, { "hel", "lo" }, true },
        { "the sender could not read it", 5, { "hel" }, false },
    };
    // Needed for roundTripRaw below, which waits for a reply to its probe.
    phoneEvents.answer = [](Value const&, watchlink::ReplyHandler reply) { reply(Dictionary {}); };
    startPhone();
    RawPeer peer(socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(watchHello());
    std::int64_t id = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        peer.send(frame("fileBegin",
                        { { "id", id }, { "name", "rec.mp4" }, { "size", c.announced }, { "metadata", {} } }));
        for (auto const& chunk : c.chunks)
            peer.send(frame("fileChunk", { { "id", id }, { "data", Data(chunk.begin(), chunk.end()) } }));
        peer.send(frame("fileEnd", { { "id", id }, { "ok", c.senderOk } }));
        std::optional<Value> result;
        while (auto f = peer.receive())
            if ((*f)["t"] == Value("fileResult") && (*f)["id"] == Value(id)) {
                result = f;
                break;
            }
        ASSERT_TRUE(result);
        EXPECT_TRUE((*result)["error"].isString());
    }
    // A file whose sender goes away midway is dropped as well.
    peer.send(frame("fileBegin", { { "id", 99 }, { "name", "rec.mp4" }, { "size", 10 }, { "metadata", {} } }));
    peer.send(frame("fileChunk", { { "id", 99 }, { "data", Data { 1, 2, 3 } } }));
    // Makes sure that the phone has handled the chunk before the inbox is counted.
    ASSERT_TRUE(roundTripRaw(peer));
    // One entry shows that the unfinished file really is on disk, so finding the inbox empty at
    // the end means it was removed and not that it never existed.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(dir.file("phone-inbox"))->size(), 1u);
    peer.close();
    ASSERT_TRUE(phoneEvents.waitFor([&] { return !phone->isReachable(); }));

    // Taken only after waitFor, which needs the same mutex itself; holding it earlier would block.
    std::lock_guard lock(phoneEvents.mutex);
    EXPECT_TRUE(phoneEvents.files.empty());
    // Only the three refused files are reported. The one whose sender went away is removed without
    // a call to didFailToReceiveFile.
    EXPECT_EQ(phoneEvents.failedFiles.size(), cases.size());
    EXPECT_TRUE(fnd::FileManager::contentsOfDirectory(dir.file("phone-inbox"))->empty());
}

TEST_F(WatchLink, WhatWasNotConfirmedIsSentAgainAfterTheConnectionBreaks)
{
    // A hand-made phone takes the watch's file and user info halfway, hangs up, and then lets them finish.
    ASSERT_EQ(::mkdir(dir.file("link").c_str(), 0700), 0);
    // No phone session is there to create the folder, so the test made it above; the listener
    // needs it for its socket.
    linktest::RawListener phoneSide(socketPath());
    ASSERT_TRUE(phoneSide.listening());
    std::string content(150 * 1024, 'r');
    auto path = dir.write("watch/rec.mp4", content);
    startWatch();
    auto transfer = watch->transferFile(path, Dictionary { { "n", 1 } });
    ASSERT_TRUE(watch->transferUserInfo(Dictionary { { "n", 2 } }).ok);

    // Reads frames from the watch until a chunk of the file has come, collecting what it saw.
    auto takeUntil = [&](RawPeer& conn, char const* stopAt, std::vector<std::string>& kinds) {
        // Hands back the frame that stopped the search, or nullopt if the link ended first; kinds
        // keeps everything seen on the way, the last frame included.
        while (auto f = conn.receive()) {
            kinds.push_back((*f)["t"].stringValue());
            if (kinds.back() == stopAt)
                return f;
        }
        // Spelled out so that both returns have the same type, as the lambda's deduced return type
        // demands.
        return std::optional<Value>();
    };
    {
        auto first = phoneSide.accept();
        ASSERT_TRUE(first);
        first->send(Dictionary { { "t", "hello" }, { "role", "phone" }, { "version", 1 } });
        std::vector<std::string> kinds;
        ASSERT_TRUE(takeUntil(*first, "fileChunk", kinds));
        // The user info must have gone out on this first connection, or its arrival on the second
        // would not be a repeat.
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), "info"), kinds.end());
    }
    // Two changes, reachable and lost again. The first peer hung up when its block ended, without
    // confirming the file or the user info.
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.reachability.size() == 2; }));

    auto second = phoneSide.accept();
    ASSERT_TRUE(second);
    second->send(Dictionary { { "t", "hello" }, { "role", "phone" }, { "version", 1 } });
    std::optional<Value> info, begin;
    std::string received;
    // Collects into an empty string on the new connection, so a watch that resumed at the chunk
    // where it broke off would come up short against the full content.
    while (auto f = second->receive()) {
        auto kind = (*f)["t"].stringValue();
        if (kind == "info")
            info = f;
        else if (kind == "fileBegin")
            begin = f;
        else if (kind == "fileChunk")
            received.append((*f)["data"].dataValue().begin(), (*f)["data"].dataValue().end());
        else if (kind == "fileEnd")
            break;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["body"], Value(Dictionary { { "n", 2 } }));
    ASSERT_TRUE(begin);
    // The identifier survives the reconnect, which is what lets the result below be matched to the
    // transfer the caller holds.
    EXPECT_EQ((*begin)["id"], Value(transfer.identifier));
    EXPECT_EQ((*begin)["metadata"], Value(Dictionary { { "n", 1 } }));
    EXPECT_EQ(received, content);   // the whole file again, from its first byte

    // Without an "error" field this reports success, and only now may the watch call the transfer
    // finished.
    second->send(frame("fileResult", { { "id", transfer.identifier } }));
    ASSERT_TRUE(watchEvents.waitFor([&] { return watchEvents.finishedTransfers.size() == 1; }));
    std::lock_guard lock(watchEvents.mutex);
    EXPECT_TRUE(watchEvents.finishedTransfers[0].second.ok);
    EXPECT_EQ(watchEvents.finishedTransfers[0].first.identifier, transfer.identifier);
}
