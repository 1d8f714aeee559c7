/*
 * Runs SendFtpCURL uploads against local FTP, TLS and HTTP servers and compares the stored bytes,
 * the alerts and the delegate calls with what is expected. A fixture test gets a configured sender
 * from sender(), sets the target, calls send() and then runToEnd(), which keeps turning the main
 * loop until the run is over. The delegate writes through pointers into the fixture, so one run's
 * titles and counters add to those of the run before unless a test clears them. The two URL tests
 * call static functions only and need neither a server nor the loop.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "FtpServers.h"
#include "VORNMurmurcase/export/SendFtpCURL.h"
#include "foundation/RunLoop.h"
#include "net/LoopbackServer.h"
#include "support/TempDir.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

using testing_support::readAll;

// The sender takes ownership of this delegate, so results go through pointers to fixture fields
// and stay readable after the sender is replaced. The pointers have no default and must be set
// before the delegate is handed over.
struct RecordingLink : SendFtpCURLDelegate {
    std::vector<std::string>* titles;
    std::map<std::string, std::string> categories;
    int* ends;
    int* backgroundEnds;
    void _updateStatus(std::string const& t) override { titles->push_back(t); }
    std::string categoryOfFile(std::string const& name) override
    {
        // A name without an entry gives an empty category, and the category test expects such a
        // file in the Uncategorized folder.
        auto it = categories.find(name);
        return it == categories.end() ? "" : it->second;
    }
    bool endSharedBackgroundTask() override
    {
        ++*backgroundEnds;
        return true;
    }
    void deleteFtpSender2() override { ++*ends; }
};

// Makes repeatable content: the same size and seed give the same bytes, so a test can build the
// expected data again instead of keeping it. With seed 1, byte 0 is 7 and byte 512 is 8. The i >>
// 9 term causes that difference; without it the pattern would repeat every 256 bytes, and a block
// stored 512 bytes off its place would go unnoticed.
std::string bytes(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return s;
}

class SendFtpTest : public ::testing::Test {
protected:
    SendFtpTest()
    {
        // The loop, the application and the alerts are process-wide, so each test starts by
        // clearing what an earlier one left, such as the background state.
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Alert::dismissAllForTesting();
    }
    ~SendFtpTest() override
    {
        // The sender must go before the fields its delegate points to. Members are destroyed in
        // reverse order of declaration, so without this reset titles and the counters would be
        // gone while the sender still held pointers to them.
        m_sender.reset();
        ui::Alert::dismissAllForTesting();
    }

    // Builds a new sender and drops the fixture's hold on the previous one, so a reference from an
    // earlier call must not be used afterwards.
    SendFtpCURL& sender(std::map<std::string, std::string> categories = {})
    {
        auto link = std::make_unique<RecordingLink>();
        link->titles = &titles;
        link->ends = &ends;
        link->backgroundEnds = &backgroundEnds;
        link->categories = std::move(categories);
        m_sender = std::make_shared<SendFtpCURL>(std::move(link));
        SendFtpCURL::Tuning t;
        // Short pauses keep the retry tests quick. A test that later passes a fresh Tuning starts
        // from that struct's defaults, not from these values.
        t.pause = 0.02;
        t.maxPause = 0.05;
        t.connectTimeout = 5;
        t.lowSpeedTime = 10;
        m_sender->setTuning(t);
        return *m_sender;
    }

    // Runs the main loop (0.3 s of the manual clock a turn, so the progress timer ticks) until the run ends.
    void runToEnd()
    {
        // The limit is 60 s of real time, because the loop's own clock is moved on by hand. A
        // transfer that hangs then fails the test instead of blocking it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_sender->isSending() && std::chrono::steady_clock::now() < until) {
            fnd::RunLoop::main().runFor(0.3);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Handles what is still queued on the main loop once sending has stopped, so the checks
        // that follow see the final alerts and delegate calls.
        fnd::RunLoop::main().runUntilIdle();
        // An ASSERT in a helper leaves only the helper; the calling test still goes on to its own
        // checks.
        ASSERT_FALSE(m_sender->isSending());
    }

    // Joins title and message with a bar, so an alert without a title starts with the bar. Failure
    // tests compare only the part up to the bar, since the message after it depends on the error.
    std::vector<std::string> alerts() const
    {
        std::vector<std::string> out;
        for (auto* a : ui::Alert::visibleAlerts())
            out.push_back(a->alertTitle() + "|" + a->alertMessage());
        return out;
    }

    // The pyftpdlib server's user.
    static void login(SendFtpCURL& s, std::string const& url)
    {
        s.setUrlString(url);
        s.setUsernameString("rec");
        s.setPasswordString("secret");
    }

    std::string file(std::string const& name, std::string const& content) { return m_files.write(name, content); }

    // Sources and server root lie in separate folders, so a file read back from the server cannot
    // be the source itself.
    testing_support::TempDir m_files, m_server;
    std::shared_ptr<SendFtpCURL> m_sender;
    std::vector<std::string> titles;
    int ends = 0;
    int backgroundEnds = 0;
};

constexpr char kSuccess[] = "|Sending files via ftp completed successfully";

TEST(SendFtpURL, SchemeRules)
{
    struct Case {
        std::string text;
        std::optional<std::string> url;
        bool ssl, http;
    };
    for (auto const& c : std::vector<Case> {
             { " host/dir ", "ftp://host/dir", false, false },
             { "ftp://h/a", "ftp://h/a", false, false },
             { "FTPS://h", "FTPS://h", true, false },
             { "http://h:8080/x", "http://h:8080/x", false, true },
             { "HTTPS://h", "HTTPS://h", true, true },
             { "sftp://h/x", std::nullopt, false, false },
             { "  ", std::nullopt, false, false } }) {
        SCOPED_TRACE(c.text);
        auto got = SendFtpCURL::smartURLForString(c.text);
        // Stops here on a mismatch, because the block below reads c.url, which is empty for the
        // rejected texts.
        ASSERT_EQ(got.has_value(), c.url.has_value());
        if (got) {
            EXPECT_EQ(got->url, *c.url);
            EXPECT_EQ(got->isSSL, c.ssl);
            EXPECT_EQ(got->isHTTP, c.http);
        }
    }
}

TEST(SendFtpURL, SegmentsAreEncodedAndDatedNamesKeepTheExtension)
{
    // The user, the port and the slashes stay as they are; only characters inside the path
    // segments are escaped.
    EXPECT_EQ(SendFtpCURL::encodePath("ftp://u@h:21/my dir/Talk 3.mp3"), "ftp://u@h:21/my%20dir/Talk%203.mp3");
    EXPECT_EQ(SendFtpCURL::encodePath("ftp://h//a#b.mp3"), "ftp://h//a%23b.mp3");
    // The literal is split before "e" because a hex escape takes in all hex digits that follow,
    // and \x9fe would not fit in a char.
    EXPECT_EQ(SendFtpCURL::encodePath("ftp://h/Gr\xc3\xbc\xc3\x9f" "e \"q\" it's?.wav"),
              "ftp://h/Gr%C3%BC%C3%9Fe%20%22q%22%20it%27s%3F.wav");
    EXPECT_EQ(SendFtpCURL::encodePath("ftp://h"), "ftp://h");
    // The date goes in before the extension, and the URL is already encoded, so its %20 must not
    // be escaped a second time.
    EXPECT_EQ(SendFtpCURL::datedURL("ftp://h/d/Record%205.mp3", "2016_03_01_14_05_09"),
              "ftp://h/d/Record%205_2016_03_01_14_05_09.mp3");
}

// Names with blanks, "#", quotes and non-ASCII letters arrive as they are, each in its category's folder.
TEST_F(SendFtpTest, UploadsEveryFileUnderItsOwnNameIntoCategoryFolders)
{
    Vsftpd server(m_server.path(), false);
    ASSERT_TRUE(server.ready());
    std::vector<std::string> names { "Talk 3.mp3", "a#b.mp3", "Gr\xc3\xbc\xc3\x9f" "e \"x\" it's.wav" };
    std::vector<std::string> paths;
    // Sizes of 70000, 71000 and 72000 bytes with seeds 0, 1 and 2 make the contents differ, so
    // files swapped between folders would show.
    for (std::size_t i = 0; i < names.size(); ++i)
        paths.push_back(file(names[i], bytes(70000 + i * 1000, unsigned(i))));
    // The third name has no category on purpose, and "Odd #1" checks that folder names are escaped
    // as well.
    auto& s = sender({ { "Talk 3.mp3", "Lectures" }, { "a#b.mp3", "Odd #1" } });
    s.setUrlString(server.url() + "/up");
    s.setUsernameString("anonymous");
    s.setSetThecategoryName(true);
    s.send(paths);
    EXPECT_TRUE(s.isSending());
    // Busy for the whole run: another run is not taken meanwhile.
    s.send({ file("other.mp3", "other") });
    runToEnd();
    // other.mp3 has no category either, so this is where it would have landed had the second send
    // been accepted.
    EXPECT_FALSE(std::filesystem::exists(server.upload() + "/Uncategorized/other.mp3"));

    EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
    EXPECT_EQ(readAll(server.upload() + "/Lectures/Talk 3.mp3"), bytes(70000, 0));
    EXPECT_EQ(readAll(server.upload() + "/Odd #1/a#b.mp3"), bytes(71000, 1));
    EXPECT_EQ(readAll(server.upload() + "/Uncategorized/" + names[2]), bytes(72000, 2));
    EXPECT_EQ(ends, 1);
    // Three files: n/3-p%, the switch to the next file at 0%, the title cleared at the end.
    std::regex form(R"([123]/3-(\d|[1-9]\d|100)%)");
    for (auto const& t : titles)
        EXPECT_TRUE(t.empty() || std::regex_match(t, form)) << t;
    EXPECT_NE(std::find(titles.begin(), titles.end(), "2/3-0%"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "3/3-0%"), titles.end());
    EXPECT_EQ(titles.back(), "");
}

TEST_F(SendFtpTest, OneFileShowsPercentOnly)
{
    PyFtpServer server(m_server.path());
    ASSERT_GT(server.port(), 0);
    auto& s = sender();
    login(s, server.url());
    s.send({ file("one.wav", bytes(3'000'000, 4)) });
    // Read before the main loop has turned, so the title must already be set when send() returns.
    EXPECT_EQ(s.progressTitle(), "0%");
    runToEnd();
    EXPECT_EQ(readAll(server.root() + "/one.wav"), bytes(3'000'000, 4));
    for (auto const& t : titles)
        EXPECT_TRUE(t.empty() || std::regex_match(t, std::regex(R"(\d{1,3}%)"))) << t;
    EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
}

// Without overwriting: an empty file of the name counts as absent; a non-empty one leads to the dated name.
TEST_F(SendFtpTest, ClashRule)
{
    Vsftpd server(m_server.path(), false);
    ASSERT_TRUE(server.ready());
    std::string const up = server.upload();
    testing_support::TempDir held;
    // The shell makes one file of zero bytes and one holding "old". Mode 666 lets the server write
    // to them even if it runs as a different user.
    ASSERT_EQ(std::system(("printf '' > '" + up + "/Empty.mp3' && printf old > '" + up + "/Full.mp3'"
                           + " && chmod 666 '" + up + "/Empty.mp3' '" + up + "/Full.mp3'")
                              .c_str()),
              0);
    auto& s = sender();
    s.setUrlString(server.url() + "/up");
    s.setUsernameString("anonymous");
    s.send({ file("Empty.mp3", "new empty"), file("Full.mp3", "new full") });
    runToEnd();
    EXPECT_EQ(readAll(up + "/Empty.mp3"), "new empty");
    EXPECT_EQ(readAll(up + "/Full.mp3"), "old");
    std::vector<std::string> dated;
    // Looks for names such as Full_2016_03_01_14_05_09.mp3: a four-digit year, then five groups of
    // two digits. Exactly one is expected, so the clash adds one new file.
    for (auto const& e : std::filesystem::directory_iterator(up))
        if (std::regex_match(e.path().filename().string(), std::regex(R"(Full_\d{4}(_\d\d){5}\.mp3)")))
            dated.push_back(e.path());
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(readAll(dated[0]), "new full");

    // With overwriting the file is replaced.
    s.setIsOverwrite(true);
    s.send({ file("Full.mp3", "replaced") });
    runToEnd();
    EXPECT_EQ(readAll(up + "/Full.mp3"), "replaced");
}

// A cut upload goes on from what the server holds and ends byte-identical; a file cut every time ends in the
// failure report after the attempts, never in success.
TEST_F(SendFtpTest, InterruptedUploadsResumeOrFail)
{
    std::string const content = bytes(900'000, 9);
    testing_support::TempDir once, whole, always;
    {
        // The server breaks off once, after 200,000 of the 900,000 bytes.
        PyFtpServer server(once.path(), 200'000, 1);
        ASSERT_GT(server.port(), 0);
        auto& s = sender();
        login(s, server.url() + "/sub");
        s.send({ file("long take.mp3", content) });
        runToEnd();
        EXPECT_EQ(readAll(server.root() + "/sub/long take.mp3"), content);
        auto log = server.log();
        // "cut" proves that the break took place, and "store a" that the rest was appended. Equal
        // content alone would also result from starting again at zero.
        EXPECT_NE(log.find("cut"), std::string::npos) << log;
        EXPECT_NE(log.find("store a"), std::string::npos) << log;
        EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
    }
    ui::Alert::dismissAllForTesting();
    {
        // Cut after the last byte: the server holds the whole file, which then counts as sent.
        PyFtpServer server(whole.path(), long(content.size()), 1);
        auto& s = sender();
        login(s, server.url());
        s.send({ file("whole.mp3", content) });
        runToEnd();
        EXPECT_EQ(readAll(server.root() + "/whole.mp3"), content);
        auto log = server.log();
        EXPECT_NE(log.find("cut"), std::string::npos) << log;
        // No append may follow here, since nothing is left to send.
        EXPECT_EQ(log.find("store a"), std::string::npos) << log;
        EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
    }
    ui::Alert::dismissAllForTesting();
    // The two runs above have counted their ends too, and the check below is for this run alone.
    ends = 0;
    {
        PyFtpServer server(always.path(), 100'000, -1);
        auto& s = sender();
        auto t = SendFtpCURL::Tuning {};
        // Even if each of the four attempts added 100,000 bytes, the server would hold at most
        // 400,000 of the 900,000, so this file cannot get through.
        t.maxAttempts = 4;
        t.pause = 0.01;
        s.setTuning(t);
        login(s, server.url());
        s.send({ file("cut.mp3", content), file("never.mp3", "x") });
        runToEnd();
        auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("File upload failed with error|", 0), 0u) << shown[0];
        EXPECT_NE(readAll(server.root() + "/cut.mp3"), content);
        // The failed file ends the run, so the one queued after it is not sent.
        EXPECT_FALSE(std::filesystem::exists(server.root() + "/never.mp3"));
        EXPECT_EQ(ends, 1);
    }
}

// A refused login is final: a retry would add a second line to the server's log, which must hold
// just one.
TEST_F(SendFtpTest, WrongPasswordEndsAfterOneLogin)
{
    PyFtpServer server(m_server.path());
    auto& s = sender();
    s.setUrlString(server.url());
    s.setUsernameString("rec");
    s.setPasswordString("wrong");
    s.send({ file("a.mp3", "abc") });
    runToEnd();
    auto log = server.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log, "login-failed rec\n");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].rfind("File upload failed with error|", 0), 0u);
}

// Without a CA file the upload must fail and leave nothing on the server. The same sender then
// succeeds once it is given the server's certificate, so the certificate is the only thing that
// changed.
TEST_F(SendFtpTest, ImplicitTlsNeedsATrustedCertificate)
{
    Vsftpd server(m_server.path(), true);
    ASSERT_TRUE(server.ready());
    auto& s = sender();
    s.setUrlString(server.url() + "/up");
    s.setUsernameString("anonymous");
    s.send({ file("secret talk.mp3", "private words") });
    runToEnd();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].rfind("File upload failed with error|", 0), 0u) << alerts()[0];
    EXPECT_FALSE(std::filesystem::exists(server.upload() + "/secret talk.mp3"));

    ui::Alert::dismissAllForTesting();
    s.setCaFile(server.certFile());
    s.send({ file("secret talk.mp3", "private words") });
    runToEnd();
    EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
    EXPECT_EQ(readAll(server.upload() + "/secret talk.mp3"), "private words");
}

TEST_F(SendFtpTest, HttpTargetsNeedATwoHundredAnswer)
{
    testing_support::LoopbackServer web;
    std::map<std::string, std::string> stored;
    // The handler runs on a thread of the web server while the test reads the map on its own, so
    // both sides take the lock.
    std::mutex lock;
    web.server().Put(R"(/files/(.*))", [&](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard<std::mutex> l(lock);
        stored[req.matches[1]] = req.body;
        res.status = 201;
    });
    // The exchange itself completes here, so the failure has to come from the 404 status.
    web.server().Put(R"(/missing/(.*))", [](httplib::Request const&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such folder", "text/plain");
    });
    // The handlers are registered first, so no request can arrive while they are still being
    // added.
    web.start();
    auto& s = sender();
    s.setIsOverwrite(true);
    s.setUrlString(web.url("/files"));
    s.send({ file("Talk 3.mp3", "spoken") });
    runToEnd();
    EXPECT_EQ(alerts(), std::vector<std::string> { kSuccess });
    {
        std::lock_guard<std::mutex> l(lock);
        EXPECT_EQ(stored["Talk 3.mp3"], "spoken");
    }

    ui::Alert::dismissAllForTesting();
    s.setUrlString(web.url("/missing"));
    s.send({ file("b.mp3", "x") });
    runToEnd();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].rfind("File upload failed with error|", 0), 0u) << alerts()[0];
}

TEST_F(SendFtpTest, UnknownSchemeAndUnreadableFileEndTheRunWithTheFailure)
{
    for (bool badScheme : { true, false }) {
        SCOPED_TRACE(badScheme);
        ui::Alert::dismissAllForTesting();
        auto& s = sender();
        s.setUrlString(badScheme ? "sftp://127.0.0.1" : "ftp://127.0.0.1:1");
        // The second round names a file that was not written, so there is nothing to read from
        // disk. Both rounds must end like any failed run, with one alert and one call to the
        // delegate.
        s.send({ badScheme ? file("a.mp3", "a") : m_files.file("gone.mp3") });
        runToEnd();
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0].rfind("File upload failed with error|", 0), 0u);
        EXPECT_EQ(ends, 1);
        ends = 0;
    }
}

// Cancel during the last file: only the cancel message, and the screen's send state back once the thread ended.
TEST_F(SendFtpTest, CancelShowsOnlyTheCancelMessage)
{
    // The server breaks off after 1000 of the 500,000 bytes each time, which keeps the run
    // retrying until the cancel arrives.
    PyFtpServer server(m_server.path(), 1000, -1);
    auto& s = sender();
    auto t = SendFtpCURL::Tuning {};
    t.pause = 0.2;
    s.setTuning(t);
    login(s, server.url());
    s.send({ file("last.mp3", bytes(500'000, 1)) });
    fnd::RunLoop::main().runFor(0.3);
    s.setIsCancel(true);
    s.cancelSending();
    // Cancelling only asks the run to stop; it counts as sending until its thread has ended, which
    // runToEnd() waits for.
    EXPECT_TRUE(s.isSending());
    runToEnd();
    EXPECT_EQ(alerts(), std::vector<std::string> { "|Ftp sending was cancelled" });
    EXPECT_EQ(ends, 1);
}

// In the background with little time left the progress tick ends the shared background task.
TEST_F(SendFtpTest, LowBackgroundTimeEndsTheSharedTask)
{
    PyFtpServer server(m_server.path(), 1000, -1);
    auto& app = ui::Application::shared();
    // The background state is in place before the send, so the first progress tick already sees
    // it.
    app.setBackgroundTimeAllowanceForTesting(30);
    app.enterBackground();
    auto& s = sender();
    auto t = SendFtpCURL::Tuning {};
    t.maxAttempts = 3;
    s.setTuning(t);
    login(s, server.url());
    s.send({ file("bg.mp3", bytes(400'000, 2)) });
    runToEnd();
    // Several ticks may fall into the low-time span, so only a lower bound is checked.
    EXPECT_GE(backgroundEnds, 1);
}

}
