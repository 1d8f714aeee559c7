/*
 * Exercises the Wi-Fi transfer server over loopback HTTP, after checking the list-building
 * functions on their own. The fixture builds a temporary folder tree, starts a server on a free
 * port with one offered record and reads its access key; the tests trade the key for a session
 * cookie and send their requests with it. Uploads and deletes end at a recording delegate instead
 * of a screen, so a test can compare what was asked of it with the HTTP answer. Such requests wait
 * for the main loop, hence fetchPumping for POSTs; the stop test uses plain fetch so that its
 * request stays waiting.
 */
#include <nlohmann/json.hpp>

#include <filesystem>

#include <gtest/gtest.h>

#include "VORNMurmurcase/export/WifiTransferServer.h"
#include "support/CurlFetch.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"

namespace {

using testing_support::Exchange;
using testing_support::fetch;
using testing_support::fetchPumping;

// Records what the server asked of its screen; an upload is moved into `stored`.
class RecordingDelegate : public WifiTransferDelegate {
public:
    // A first upload ends up as stored/1 and a second as stored/2, because the entry is pushed
    // before the size is read. The recorded tempPath is where the file was before the move.
    void newFileDidUpload(std::string const& fileName, std::string const& tempPath) override
    {
        uploads.push_back({ fileName, tempPath });
        if (!stored.empty())
            fnd::FileManager::move(tempPath, stored + "/" + std::to_string(uploads.size()));
    }
    // Only the name is kept; the record stays on disk, so one test can delete it several times.
    void fileShouldDelete(std::string const& fileName) override { deletes.push_back(fileName); }

    std::vector<std::pair<std::string, std::string>> uploads;
    std::vector<std::string> deletes;
    // Target folder for uploads; while this is empty they stay where the server put them.
    std::string stored;
};

// Gives each test its own folder tree, delegate and running server. One record is offered, a
// ten-byte file with a space and quotes in its name. The files around it do exist, so a refusal
// can't be put down to a missing file.
class WifiServerTest : public ::testing::Test {
protected:
    WifiServerTest()
    {
        fnd::RunLoop::resetMainForTesting(true);
        root = m_dir.path() + "/Documents";
        docroot = m_dir.path() + "/docroot";
        m_dir.write("docroot/index.html", "<html>page</html>");
        m_dir.write("docroot/app.js", "load();");
        // Lies one level above both Documents and docroot, so a path that climbed out of either
        // with .. would reach it.
        m_dir.write("secret.txt", "outside the page folder");
        record = m_dir.write("Documents/Rec 'one'.mp3", "0123456789");
        m_dir.write("Documents/Deleted/Rec.mp3", "binned");
        m_dir.write("Documents/Bookmarks/Rec 'one'.mp3.bm", "<bm/>");
        m_dir.write("Documents/Other.mp3", "not offered");
        delegate.stored = m_dir.path() + "/stored";
        fnd::FileManager::createDirectory(delegate.stored);
        WifiServerSettings s;
        s.address = "127.0.0.1";
        // Port 0 lets the system pick a free port, so base can be put together only after start().
        s.port = 0;
        s.docroot = docroot;
        s.uploadFolder = m_dir.path() + "/tmp/WifiUploads";
        server = std::make_unique<WifiTransferServer>(s, &delegate);
        // EXPECT is needed here because gtest's ASSERT macros return from the function, which
        // doesn't compile in a constructor.
        EXPECT_TRUE(server->start().ok);
        // The fixed length of 125400 ms makes the entry read 2:05:40, and ten bytes come out as 0
        // kB; ProtocolTable relies on both.
        server->setFiles(buildWifiFileList(root, { record }, [](std::string const&) { return 125400.0; }));
        base = "http://127.0.0.1:" + std::to_string(server->port());
        key = "key=" + server->accessKey();
    }

    // A session cookie, got with the key.
    std::string session()
    {
        // Opening the page with the key makes the server set the cookie. Only the name=value pair
        // before the first semicolon is sent back, since attributes such as HttpOnly don't belong
        // in a Cookie header.
        auto a = fetch(base + "/?" + key);
        auto cookie = a.header("Set-Cookie").value_or("");
        return "Cookie: " + cookie.substr(0, cookie.find(';'));
    }

    // What a browser sends from the server's own page; a POST with neither a matching Origin nor a
    // matching Referer gets 403.
    std::string origin() const { return "Origin: " + base; }

    // directory_iterator throws when the folder is missing, so an empty result means that the
    // folder exists and holds nothing.
    std::vector<std::string> leftInUploadFolder() const
    {
        std::vector<std::string> names;
        for (auto const& e : std::filesystem::directory_iterator(m_dir.path() + "/tmp/WifiUploads"))
            names.push_back(e.path().filename());
        return names;
    }

    // The order of these members matters on teardown: they are destroyed in reverse, so the server
    // goes before the delegate it points to, and the folder tree goes last.
    testing_support::TempDir m_dir;
    RecordingDelegate delegate;
    std::unique_ptr<WifiTransferServer> server;
    std::string root, docroot, record, base, key;
};

// Below an hour the text holds minutes, seconds and hundredths: 125400 ms are 2 minutes, 5 seconds
// and 40 hundredths, hence 2:05:40. From an hour on, two-digit hours come in front. Sizes are cut,
// not rounded: 1,960,500 bytes give 1960 kB, and 57,600,000 bytes of a long record give 57 MB.
TEST(WifiList, DurationsAndSizesOfTheListEntries)
{
    struct Case {
        double ms;
        std::uint64_t bytes;
        std::string duration, size;
    };
    for (auto const& c : std::vector<Case> {
             { 3599500, 57'600'000, "59:59:50", "57600 kB" },     // under an hour: kB even above 1000 kB
             { 3601000, 57'600'000, "01:00:01:00", "57 MB" },     // above an hour and 1000 kB: whole MB
             { 3601000, 999'999, "01:00:01:00", "999 kB" },
             { 125400, 1'960'500, "2:05:40", "1960 kB" },
             { 0, 999, "0:00:00", "0 kB" } }) {
        SCOPED_TRACE(c.duration);
        EXPECT_EQ(wifiDurationText(c.ms), c.duration);
        EXPECT_EQ(wifiSizeText(c.bytes, c.ms), c.size);
    }
}

// Eight paths go in and two come out. The text file, the file outside root, the upper-case
// extension, the link, the second A.mp3 and the missing file are dropped without an error. The
// rest keep the order of the input, so sub/B.wav stays ahead of A.mp3.
TEST(WifiList, OnlyOfferedRecordFilesBelowTheRootEachOnce)
{
    testing_support::TempDir dir;
    std::string root = dir.path() + "/Documents";
    auto a = dir.write("Documents/A.mp3", "aaaa");
    auto b = dir.write("Documents/sub/B.wav", "bb");
    auto text = dir.write("Documents/C.txt", "c");
    auto outside = dir.write("elsewhere/D.mp3", "d");
    auto upper = dir.write("Documents/E.MP3", "e");
    std::filesystem::create_symlink(a, root + "/F.mp3");
    auto files = buildWifiFileList(root, { b, a, text, outside, upper, root + "/F.mp3", a, root + "/Gone.mp3" },
                                   [&](std::string const& p) { return p == a ? 61000.0 : 0.0; });
    ASSERT_EQ(files.size(), 2u);
    // An entry packs a number counted from 1, the path relative to root, the duration and the size
    // into one string with dollar signs between them. For A.mp3, 61000 ms give 1:01:00 and four
    // bytes give 0 kB.
    EXPECT_EQ(files[0].entry, "1$sub/B.wav$$0:00:00$$$0 kB");
    EXPECT_EQ(files[1].entry, "2$A.mp3$$1:01:00$$$0 kB");
    EXPECT_EQ(files[1].relativePath, "A.mp3");
    EXPECT_EQ(files[1].fullPath, a);
    EXPECT_EQ(wifiListJson({}), "[]");
}

// Markup, quotes, backslashes and control characters have to come back unchanged once the JSON is
// parsed. Bytes that aren't UTF-8 can't, and each one turns into its own U+FFFD: the encoded
// surrogate ED A0 80 gives three of them.
TEST(WifiList, HostileNamesStayTextInValidJson)
{
    struct Case {
        std::string name, shown;
    };
    for (auto const& c : std::vector<Case> {
             { "it's <img src=x onerror=alert(1)> \\ \"2\".mp3", "it's <img src=x onerror=alert(1)> \\ \"2\".mp3" },
             { "tab\there\nline\x01.mp3", "tab\there\nline\x01.mp3" },
             { "caf\xc3\xa9 \xe2\x82\xac.mp3", "caf\xc3\xa9 \xe2\x82\xac.mp3" },
             { "bad\xff\xc3.mp3", "bad\xef\xbf\xbd\xef\xbf\xbd.mp3" },        // not UTF-8: U+FFFD each
             { "surrogate\xed\xa0\x80.mp3", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3" } }) {
        SCOPED_TRACE(c.shown);
        // The plain first file puts the tested name at index 1, which shows that id is the
        // position counted from 0, unlike the number inside an entry, which starts at 1.
        std::vector<WifiOfferedFile> files { { "a", "a", "/a" }, { c.name, c.name, "/x" } };
        auto parsed = nlohmann::json::parse(wifiListJson(files));
        ASSERT_TRUE(parsed.is_array());
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[1]["name"], c.shown);
        EXPECT_EQ(parsed[1]["id"], 1);
    }
}

// Page, list and record are all refused with an empty body unless the request carries a valid key
// or session cookie. WRONGKEY has eight characters like a real key, so it fails by its value and
// not by its length.
TEST_F(WifiServerTest, NoKeyOrSessionIsForbidden)
{
    std::string const cookie = session();
    struct Case {
        std::string path;
        std::vector<std::string> headers;
        long status;
    };
    for (auto const& c : std::vector<Case> {
             { "/", {}, 403 },
             { "/files", {}, 403 },
             { "/files/Rec%20'one'.mp3", {}, 403 },
             { "/?key=WRONGKEY", {}, 403 },
             { "/files", { "Cookie: wifisession=0123456789abcdef0123456789abcdef" }, 403 },
             { "/files", { cookie }, 200 },
             { "/files?" + key, {}, 200 } }) {
        SCOPED_TRACE(c.path);
        auto a = fetch(base + c.path, Exchange().withHeaders(c.headers));
        EXPECT_EQ(a.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(a.body, "");
        }
    }
    // One answer carries both the page and the cookie. HttpOnly keeps the cookie from page
    // scripts, and SameSite=Strict keeps browsers from sending it with requests that start on
    // other sites.
    auto first = fetch(base + "/?" + key);
    auto setCookie = first.header("Set-Cookie").value_or("");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(first.body, "<html>page</html>");
    EXPECT_EQ(server->accessKey().size(), 8u);
}

// Each request carries a valid session, so the status depends on method, path and protocol version
// alone. The files route ignores case but isn't a mere prefix: /FILES gives the list, while
// /files.json gives 404, as does /files/ with no name behind it.
TEST_F(WifiServerTest, ProtocolTable)
{
    std::string const cookie = session();
    struct Case {
        std::string method, path;
        long status;
        // When set, the request goes out as HTTP/1.0 and 505 is expected, whatever status says.
        bool http10 = false;
    };
    for (auto const& c : std::vector<Case> {
             { "GET", "/files", 200, true },   // HTTP/1.0: 505
             { "GET", "/files", 200 },
             { "GET", "/FILES", 200 },
             { "GET", "/files.json", 404 },
             { "GET", "/files/", 404 },
             { "GET", "/Files/Rec%20'one'.mp3", 200 },
             { "PUT", "/files", 405 },
             { "DELETE", "/files/Rec%20'one'.mp3", 405 },
             { "DELETE", "/index.html", 405 },
             { "GET", "/", 200 },
             { "HEAD", "/app.js", 200 },
             { "GET", "/missing.html", 404 } }) {
        SCOPED_TRACE(c.method + " " + c.path + (c.http10 ? " 1.0" : ""));
        auto a = fetch(base + c.path, Exchange().withMethod(c.method).withHeaders(std::vector<std::string> { cookie }).withHttp10(c.http10));
        EXPECT_EQ(a.status, c.http10 ? 505 : c.status);
        // Expected on error answers too, so these headers can't be added only where a file is
        // served.
        EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
        EXPECT_TRUE(a.header("Date"));
        if (a.status >= 400) {
            EXPECT_EQ(a.header("Content-Length"), "0");
            EXPECT_EQ(a.body, "");
        }
    }
    auto list = fetch(base + "/files", Exchange().withHeaders(std::vector<std::string> { cookie }));
    EXPECT_EQ(list.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(list.header("Cache-Control"), "private, max-age=0, must-revalidate");
    EXPECT_EQ(list.header("Connection"), "close");
    auto parsed = nlohmann::json::parse(list.body);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["name"], "1$Rec 'one'.mp3$$2:05:40$$$0 kB");
    // Replacing the list takes effect while the server runs; the next request already gets the
    // empty array.
    server->setFiles({});
    EXPECT_EQ(fetch(base + "/files", Exchange().withHeaders(std::vector<std::string> { cookie })).body, "[]");
}

// Lying below Documents isn't enough: Deleted/Rec.mp3 and Other.mp3 exist there but weren't
// offered. Encoded separators, dot segments and the broken escape %zz end in the same empty 404,
// so the answer doesn't tell whether a file exists.
TEST_F(WifiServerTest, OnlyOfferedRecordsAreServed)
{
    std::string const cookie = session();
    for (std::string const path : { "/files/..%2Fsecret.txt", "/files/../secret.txt", "/files/Deleted%2FRec.mp3",
                                     "/files/Bookmarks%2FRec%20'one'.mp3.bm", "/files/Other.mp3",
                                     "/files/%2e%2e", "/files/Rec%zz.mp3", "/../secret.txt", "/%2e%2e/secret.txt",
                                     "/..%2Fsecret.txt" }) {
        SCOPED_TRACE(path);
        auto a = fetch(base + path, Exchange().withHeaders(std::vector<std::string> { cookie }));
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.body, "");
    }
    // The apostrophes are escaped as %27 here and sent plain elsewhere; both forms have to lead to
    // the same offered name.
    auto a = fetch(base + "/files/Rec%20%27one%27.mp3", Exchange().withHeaders(std::vector<std::string> { cookie }));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "0123456789");
    EXPECT_FALSE(a.header("Content-Type"));
    // A record replaced by a link after it was offered is not followed.
    std::filesystem::remove(record);
    std::filesystem::create_symlink(m_dir.path() + "/secret.txt", record);
    // setFiles isn't called again, so the path is still on offer and the link has to be noticed at
    // the time of serving.
    EXPECT_EQ(fetch(base + "/files/Rec%20'one'.mp3", Exchange().withHeaders(std::vector<std::string> { cookie })).status, 404);
}

// The record has ten bytes, so valid positions run from 0 to 9. bytes=-3 asks for the last three
// (7-9), bytes=8-100 is cut to 8-9, and bytes=10- starts behind the end and gives 416 with the
// total length. A reversed range or an unknown unit is ignored, and the whole file comes back with
// 200.
TEST_F(WifiServerTest, ByteRanges)
{
    std::string const cookie = session();
    struct Case {
        std::string range;
        long status;
        std::string contentRange, body;
    };
    for (auto const& c : std::vector<Case> { { "bytes=2-5", 206, "bytes 2-5/10", "2345" },
                                             { "bytes=7-", 206, "bytes 7-9/10", "789" },
                                             { "bytes=-3", 206, "bytes 7-9/10", "789" },
                                             { "bytes=8-100", 206, "bytes 8-9/10", "89" },
                                             { "bytes=10-", 416, "bytes */10", "" },
                                             { "bytes=5-2", 200, "", "0123456789" },
                                             { "lines=1-2", 200, "", "0123456789" } }) {
        SCOPED_TRACE(c.range);
        auto a = fetch(base + "/files/Rec%20'one'.mp3", Exchange().withHeaders(std::vector<std::string> { cookie, "Range: " + c.range }));
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(a.body, c.body);
    }
    auto multi = fetch(base + "/files/Rec%20'one'.mp3", Exchange().withHeaders(std::vector<std::string> { cookie, "Range: bytes=0-1,4-5" }));
    EXPECT_EQ(multi.status, 206);
    auto type = multi.header("Content-Type").value_or("");
    ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u);
    // The server chooses the boundary, so it is taken from the header and the expected body is
    // built around it.
    std::string const boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(multi.body, "--" + boundary + "\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--" + boundary +
                              "\r\nContent-Range: bytes 4-5/10\r\n\r\n45\r\n--" + boundary + "--\r\n");
    // The length counts the part headers and boundaries as well, not just the four record bytes.
    EXPECT_EQ(multi.header("Content-Length"), std::to_string(multi.body.size()));
}

// A valid cookie isn't enough for a POST: Origin or Referer has to name the server itself, and a
// request with neither is refused. Appending .evil.example to base yields a Referer that begins
// with the whole of base, so comparing only the beginning would let it through.
TEST_F(WifiServerTest, PostsOnlyFromTheOwnPage)
{
    std::string const cookie = session();
    struct Case {
        std::vector<std::string> headers;
        long status;
    };
    for (auto const& c : std::vector<Case> {
             { { "Origin: http://evil.example" }, 403 },
             { { "Origin: null" }, 403 },
             { { "Referer: http://evil.example/page" }, 403 },
             { { "Referer: " + base + ".evil.example/" }, 403 },
             { {}, 403 },
             { { "Origin: " + base }, 302 },
             { { "Referer: " + base + "/" }, 302 } }) {
        SCOPED_TRACE(c.headers.empty() ? "none" : c.headers[0]);
        // The delegate lives through all cases, so it is emptied to count the deletes of this
        // request alone.
        delegate.deletes.clear();
        auto headers = c.headers;
        headers.push_back(cookie);
        // A delete is a POST with a _method field. The value is DELETE here and delete in other
        // tests, and both are accepted.
        auto a = fetchPumping(base + "/files/Rec%20'one'.mp3",
                              Exchange().withMethod("POST").withHeaders(headers).withPostFields("_method=DELETE"));
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(delegate.deletes.size(), c.status == 302 ? 1u : 0u);
    }
    // The last case is an accepted one, so back() has an element; it holds the decoded name, not
    // the escaped path.
    EXPECT_EQ(delegate.deletes.back(), "Rec 'one'.mp3");
}

// A name that isn't on offer gets a redirect just like a successful delete, so only the delegate's
// empty list shows that nothing was asked of the screen.
TEST_F(WifiServerTest, DeleteTakesOnlyOfferedRecords)
{
    std::string const cookie = session();
    for (std::string const path : { "/files/Other.mp3", "/files/Deleted%2FRec.mp3", "/files/..%2FOther.mp3",
                                     "/files/" }) {
        SCOPED_TRACE(path);
        auto a = fetchPumping(base + path,
                              Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin() }).withPostFields("_method=delete"));
        EXPECT_EQ(a.status, 302);
        EXPECT_EQ(a.header("Location"), "/");
    }
    EXPECT_TRUE(delegate.deletes.empty());
    // The record is on offer here, so the 400 comes from the _method value alone.
    auto notDelete = fetchPumping(base + "/files/Rec%20'one'.mp3",
                                  Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin() }).withPostFields("_method=put"));
    EXPECT_EQ(notDelete.status, 400);
    EXPECT_TRUE(delegate.deletes.empty());
}

TEST_F(WifiServerTest, UploadsStreamIntoAPrivateFileForTheScreen)
{
    std::string const cookie = session();
    std::string const content(300 * 1024, 'x');
    // The middle holds a line break followed by two hyphens, which is also how a multipart
    // boundary begins. The parser has to recognise the near match as content and pass it on, or
    // the comparison with stored/1 fails.
    auto source = m_dir.write("source.bin", content + "\r\n--not the boundary\r\n" + content);
    auto a = fetchPumping(base + "/files", Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin() }).withUploadFile(source).withUploadName("it's a take.mp3"));
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.header("Location"), "/");
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    ASSERT_EQ(delegate.uploads.size(), 1u);
    EXPECT_EQ(delegate.uploads[0].first, "it's a take.mp3");
    // rfind with position 0 tests for the prefix only. Nothing lies at this path any more, because
    // the delegate has moved the file to stored/1.
    EXPECT_EQ(delegate.uploads[0].second.rfind(m_dir.path() + "/tmp/WifiUploads/", 0), 0u);
    EXPECT_EQ(testing_support::readAll(delegate.stored + "/1"), testing_support::readAll(source));
    // owner_all is mode 0700, so a single permission bit for group or others fails the test.
    EXPECT_EQ(std::filesystem::status(m_dir.path() + "/tmp/WifiUploads").permissions(),
              std::filesystem::perms::owner_all);

    // A field of another name stores nothing; an old browser's Windows path keeps its last component.
    auto other = fetchPumping(base + "/files", Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin() }).withUploadFile(source).withUploadName("x.mp3").withUploadField("file"));
    EXPECT_EQ(other.status, 302);
    EXPECT_EQ(delegate.uploads.size(), 1u);
    fetchPumping(base + "/files", Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin(), "User-Agent: Mozilla/4.0 (MSIE 6.0; Windows NT)" }).withUploadFile(source).withUploadName("C:\\Users\\me\\talk.mp3"));
    ASSERT_EQ(delegate.uploads.size(), 2u);
    EXPECT_EQ(delegate.uploads[1].first, "talk.mp3");
    // The delegate moved both accepted uploads away, so a file found here could only be a leftover
    // of the server's own.
    EXPECT_TRUE(leftInUploadFolder().empty());
}

// Cookie and origin are valid in each case, so the refusal comes from the form itself. The first
// case declares 10^15 bytes and sends none, so 413 has to follow from the declared length. The
// half file breaks off after its part has begun, so whatever was written by then must be removed.
TEST_F(WifiServerTest, RefusedUploadsLeaveNothingBehind)
{
    std::string const cookie = session();
    std::string const type = "Content-Type: multipart/form-data; boundary=XyZ";
    struct Case {
        std::string name;
        std::vector<std::string> headers;
        std::string body;
        long status;
    };
    for (auto const& c : std::vector<Case> {
             { "larger than the free space", { type, "Content-Length: 1000000000000000" }, "", 413 },
             { "no closing boundary", { type }, "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; "
                                                "filename=\"a.mp3\"\r\n\r\nhalf a file", 400 },
             { "no opening boundary", { type }, "garbage\r\n", 400 },
             { "no boundary given", { "Content-Type: multipart/form-data" }, "--XyZ\r\n", 400 },
             { "not a form", { "Content-Type: application/json" }, "{}", 400 } }) {
        SCOPED_TRACE(c.name);
        auto headers = c.headers;
        headers.push_back(cookie);
        headers.push_back(origin());
        auto a = fetchPumping(base + "/files", Exchange().withMethod("POST").withHeaders(headers).withRawBody(c.body));
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(delegate.uploads.empty());
        EXPECT_TRUE(leftInUploadFolder().empty());
    }
}

// stop() is called on the thread that also runs the main loop. If it waited for the pending
// delete, which needs that loop, neither would ever finish.
TEST_F(WifiServerTest, StoppingAnswersWaitingRequestsAndWaitsForNoHandler)
{
    std::string const cookie = session();
    // The delete waits for the main loop, which does not run until the server has stopped.
    auto answer = std::async(std::launch::async, [&] {
        return fetch(base + "/files/Rec%20'one'.mp3",
                     Exchange().withMethod("POST").withHeaders(std::vector<std::string> { cookie, origin() }).withPostFields("_method=delete"));
    });
    // The loop stops being idle once the delete is queued, so the request is known to be waiting
    // when stop() is called. Without this, stop() could come before the request had arrived.
    while (fnd::RunLoop::main().isIdle())
        std::this_thread::yield();
    server->stop();
    auto a = answer.get();
    EXPECT_NE(a.status, 302);   // closed, or 503
    EXPECT_FALSE(server->isRunning());
    fnd::RunLoop::main().runUntilIdle();   // the late answer is dropped
    // With the server stopped the transfer itself fails, so the curl code is compared and not an
    // HTTP status.
    EXPECT_NE(fetch(base + "/files", Exchange().withHeaders(std::vector<std::string> { cookie })).code, CURLE_OK);
    ASSERT_TRUE(server->start().ok);
    // The old cookie still works, so a session outlives stop() and start(). The port is asked for
    // again because port 0 may yield another one, while base still holds the first.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/files", Exchange().withHeaders(std::vector<std::string> { cookie })).status,
              200);
}

}
