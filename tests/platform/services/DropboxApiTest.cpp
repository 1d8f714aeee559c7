/*
 * Runs a Dropbox client against a fake server on this machine and checks what each handler
 * receives: a result, or an error told apart by system code, HTTP status or route tags. The
 * fixture gives each test its own server folder, local folder and client. A call only starts a
 * request; its handler runs while the test waits, so outcomes are read after waitUntilIdle or
 * runUntil. Faults are armed by route before the call they are meant for. Handlers write into
 * locals of the test by reference, so the waiting must be over before those locals go out of
 * scope.
 */
#include "services/DropboxApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

namespace {

using testing_support::FakeDropbox;
using testing_support::TempDir;
using Fault = FakeDropbox::Fault;
namespace fs = std::filesystem;

// The middle part is a marker that the header test looks for in error texts and captured output,
// so a new value has to keep it.
constexpr char kToken[] = "FAKESECRET-sl.T0KEN-never-shown";

// What a handler received: a result's summary or the error.
struct Outcome {
    // Serves runUntil as the condition to stop on.
    bool called = false;
    // A count besides the flag, since a handler that ran twice would look the same in a plain
    // bool.
    int calls = 0;
    bool ok = false;
    svc::DropboxError error;
    std::string summary;   // path_display, session id or listing names
};

// SetUp starts the server before it builds the client, because the client's address is taken from
// the running server.
class DropboxApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        fs::create_directories(server.path());
        fake = std::make_unique<FakeDropbox>(server.path(), kToken);
        ASSERT_TRUE(fake->start());
        api = makeApi(kToken);
    }

    // An empty base means the fake server; another address is passed only to see it refused. The
    // token is copied into the callback, so it may be a temporary.
    std::unique_ptr<svc::DropboxApi> makeApi(std::string token, std::string base = {})
    {
        svc::DropboxApi::Config config;
        config.apiURL = base.empty() ? fake->url() : base;
        // Calls and file contents have separate addresses in the configuration; here one fake
        // answers for both.
        config.contentURL = config.apiURL;
        config.token = [token] { return token; };
        // One second is shorter than the three-second delay in the route table, so a delayed
        // answer ends as a timeout and not as a late success.
        config.idleTimeout = 1;
        return std::make_unique<svc::DropboxApi>(config);
    }

    // Builds a handler that files success, error and call count in an Outcome and lets show boil a
    // result down to text. The Outcome is held by reference and must outlive the request, while
    // show is copied. Callers name T themselves, since it cannot be deduced from a lambda passed
    // as a std::function.
    template <class T> svc::DropboxApi::Handler<T> record(Outcome& out, std::function<std::string(T const&)> show)
    {
        return [&out, show](std::optional<T> const& result, svc::DropboxError const& error) {
            out.called = true;
            ++out.calls;
            out.ok = result.has_value();
            out.error = error;
            if (result)
                out.summary = show(*result);
        };
    }
    // The summary is path and size, so a one-byte /Work/a.mp3 reads "/Work/a.mp3:1". Path and size
    // are thus checked in one comparison.
    svc::DropboxApi::Handler<svc::DropboxMetadata> recordMetadata(Outcome& out)
    {
        return record<svc::DropboxMetadata>(out, [](svc::DropboxMetadata const& m) {
            return m.pathDisplay + ":" + std::to_string(m.size);
        });
    }

    // The content is a single byte, which is the size of 1 that summaries of such files show.
    std::string serverFile(std::string const& path) { return server.write(path, "x"); }

    // Runs the main loop while transfers go on (progress arrives during them), for at most 30 s.
    void runUntil(std::function<bool()> const& done)
    {
        // A steady clock keeps the limit independent of changes to the system time. Running out of
        // time is not reported here, so callers have to check their outcome afterwards. Between
        // runs of the loop, done is asked again about every 20 ms.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            fnd::RunLoop::main().runOnce(0.02);
        // Drains what is still queued after done has turned true, so a second call of a handler
        // would be counted as well.
        fnd::waitUntilIdle();
    }

    // Members are destroyed in reverse order: the client goes first, then the server it talks to,
    // and the folders last.
    TempDir server, local;
    std::unique_ptr<FakeDropbox> fake;
    std::unique_ptr<svc::DropboxApi> api;
};

// Each route against each kind of answer: what its handler receives.
TEST_F(DropboxApiTest, EveryRouteMapsEveryAnswerToWhatItsHandlerGets)
{
    std::string const source = local.write("take.mp3", std::string(3000, 'a'));
    // One request and its expected outcome. No fault means a normal answer. A failing row fills
    // just one of systemCode, httpStatus and tags, and the others must stay zero or empty, so an
    // error can be told apart by which one is set.
    struct Row {
        std::string route;
        std::optional<Fault> fault;
        bool ok;
        int systemCode;
        long httpStatus;
        std::vector<std::string> tags;
    };
    auto status = [](int code, std::string body = "{}") { return Fault { Fault::Kind::Status, code, body, 0 }; };
    Fault const delay { Fault::Kind::Delay, 0, {}, 3 };
    Fault const drop { Fault::Kind::Drop, 0, {}, 0 };
    std::vector<Row> rows;
    // Ten routes with five answers each make 50 rows; the special cases below add seven.
    for (std::string route : { "files/get_metadata", "files/upload", "files/upload_session/start",
                               "files/upload_session/append_v2", "files/upload_session/finish", "files/delete_v2",
                               "files/move_v2", "files/download", "files/list_folder", "files/list_folder/continue" }) {
        rows.push_back({ route, std::nullopt, true, 0, 0, {} });
        rows.push_back({ route, status(401), false, 0, 401, {} });
        rows.push_back({ route, status(429), false, 0, 429, {} });
        rows.push_back({ route, status(500), false, 0, 500, {} });
        rows.push_back({ route, drop, false, svc::DropboxError::kConnectionLost, 0, {} });
    }
    // A 409 with a route error arrives as tags, and its httpStatus stays 0. The tags run from the
    // outer to the inner one, here path and then not_found.
    rows.push_back({ "files/get_metadata", status(409, FakeDropbox::routeError({ "path", "not_found" })), false, 0, 0,
                     { "path", "not_found" } });
    rows.push_back({ "files/upload", status(409, FakeDropbox::routeError({ "path", "conflict", "file" })), false, 0,
                     0, { "path", "conflict", "file" } });
    rows.push_back({ "files/upload_session/append_v2", status(409, FakeDropbox::routeError({ "incorrect_offset" })),
                     false, 0, 0, { "incorrect_offset" } });
    rows.push_back({ "files/list_folder/continue", status(409, FakeDropbox::routeError({ "reset" })), false, 0, 0,
                     { "reset" } });
    // Each delayed row has to wait out the idle timeout, so a further route here lengthens the run
    // by about a second.
    rows.push_back({ "files/get_metadata", delay, false, svc::DropboxError::kTimedOut, 0, {} });
    rows.push_back({ "files/upload", delay, false, svc::DropboxError::kTimedOut, 0, {} });
    rows.push_back({ "files/download", delay, false, svc::DropboxError::kTimedOut, 0, {} });

    for (auto const& row : rows) {
        SCOPED_TRACE(row.route + " fault " + (row.fault ? std::to_string(int(row.fault->kind)) + "/"
                                                             + std::to_string(row.fault->status) : "none"));
        // Written anew for each row, since the delete and move rows take it away and the cleanup
        // below removes the whole folder.
        serverFile("Work/a.mp3");
        // The download row does not allow replacing, so a file left by an earlier row would make
        // it fail before it reached the server.
        fs::remove(local.file("got.mp3"));
        // A session to append to and finish, and a cursor to continue, made before the fault is armed.
        std::string sessionId, cursor;
        // Only the two later session routes contain these words. The session starts with the three
        // bytes "abc", which is why both continue at offset 3.
        if (row.route.find("append") != std::string::npos || row.route.find("finish") != std::string::npos) {
            Outcome started;
            api->uploadSessionStart("abc", record<std::string>(started, [&](std::string const& id) {
                sessionId = id;
                return id;
            }));
            fnd::waitUntilIdle();
            ASSERT_TRUE(started.ok);
        }
        if (row.route == "files/list_folder/continue") {
            // The recursive listing has two entries, the folder and its file. With one entry per
            // page the first answer leaves something over, and its cursor can be continued.
            fake->setPageSize(1);
            Outcome listed;
            api->listFolder("", true, record<svc::DropboxListResult>(listed, [&](svc::DropboxListResult const& l) {
                cursor = l.cursor;
                return std::string();
            }));
            fnd::waitUntilIdle();
            ASSERT_TRUE(listed.ok);
        }
        if (row.fault)
            fake->addFault(row.route, *row.fault);

        Outcome out;
        auto list = record<svc::DropboxListResult>(out, [](svc::DropboxListResult const& l) {
            return std::to_string(l.entries.size());
        });
        // The paths differ in case from the stored /Work/a.mp3 in several branches, so the table
        // also covers matching without case.
        if (row.route == "files/get_metadata")
            api->getMetadata("/work/A.MP3", recordMetadata(out));
        else if (row.route == "files/upload")
            api->upload(source, { "/Work/new.mp3", svc::DropboxWriteMode::Add, false }, recordMetadata(out));
        else if (row.route == "files/upload_session/start")
            api->uploadSessionStart("abc", record<std::string>(out, [](std::string const& id) { return id; }));
        else if (row.route == "files/upload_session/append_v2")
            api->uploadSessionAppendV2(sessionId, 3, "def", [&](svc::DropboxError const* e) {
                // An append has no result to hand over, only a pointer that is null on success, so
                // record() does not fit and the outcome is filled by hand.
                out.called = true;
                ++out.calls;
                out.ok = !e;
                if (e)
                    out.error = *e;
            });
        else if (row.route == "files/upload_session/finish")
            api->uploadSessionFinish(sessionId, 3, { "/Work/big.mp3", svc::DropboxWriteMode::Add, true }, "def",
                                     recordMetadata(out));
        else if (row.route == "files/delete_v2")
            api->deleteV2("/work/a.mp3", recordMetadata(out));
        else if (row.route == "files/move_v2")
            api->moveV2("/work/a.mp3", "/Home/a.mp3", recordMetadata(out));
        else if (row.route == "files/download")
            api->download("/WORK/a.mp3", local.file("got.mp3"), false, recordMetadata(out));
        else if (row.route == "files/list_folder")
            api->listFolder("", true, list);
        else
            api->listFolderContinue(cursor, list);
        fnd::waitUntilIdle();

        // Exactly one call: this catches a handler that was never run as well as one that was run
        // twice.
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.ok, row.ok) << out.error.description;
        if (!row.ok) {
            EXPECT_EQ(out.error.systemCode, row.systemCode) << out.error.description;
            EXPECT_EQ(out.error.httpStatus, row.httpStatus) << out.error.description;
            // The flag has to agree with the tags: a bare 401 or a dropped connection is no route
            // error.
            EXPECT_EQ(out.error.isRouteError, !row.tags.empty());
            EXPECT_EQ(out.error.routeTags, row.tags);
            EXPECT_FALSE(out.error.description.empty());
            if (row.route == "files/download") {
                EXPECT_FALSE(fs::exists(local.file("got.mp3"))) << "a failed download leaves nothing behind";
            }
        }
        // Uploads and moves leave files in these folders. Without the cleanup, the next row that
        // adds the same path could meet a conflict instead of its own fault.
        fs::remove_all(server.file("Work"));
        fs::remove_all(server.file("Home"));
        // The continue rows set the page size to 1, which must not carry over into later listings.
        fake->setPageSize(500);
    }
}

// The results themselves: stored case kept, paths matched without case, a finished session's bytes whole.
TEST_F(DropboxApiTest, ResultsCarryTheStoredNamesAndTheBytesArriveWhole)
{
    serverFile("Work/Lecture One.mp3");
    Outcome meta;
    api->getMetadata("/work/lecture one.MP3", recordMetadata(meta));
    fnd::waitUntilIdle();
    EXPECT_EQ(meta.summary, "/Work/Lecture One.mp3:1");

    // 20487 bytes, sent in three pieces: 10240 at offset 0, 10240 at offset 10240, and the last 7
    // with the finish at offset 20480.
    std::string const body(20 * 1024 + 7, 'q');
    std::string sessionId;
    Outcome started, appended, finished;
    api->uploadSessionStart(body.substr(0, 10240), record<std::string>(started, [&](std::string const& id) {
        sessionId = id;
        return id;
    }));
    // The append needs the session id, which is only set once the handler has run.
    fnd::waitUntilIdle();
    api->uploadSessionAppendV2(sessionId, 10240, body.substr(10240, 10240), [&](svc::DropboxError const* e) {
        appended.ok = !e;
    });
    fnd::waitUntilIdle();
    api->uploadSessionFinish(sessionId, 20480, { "/work/Big.mp3", svc::DropboxWriteMode::Add, true },
                             body.substr(20480), recordMetadata(finished));
    fnd::waitUntilIdle();
    ASSERT_TRUE(started.ok && appended.ok && finished.ok) << finished.error.description;
    // The upload named /work, but the folder that exists is /Work. Its stored spelling comes back,
    // while the new file keeps the case it was given.
    EXPECT_EQ(finished.summary, "/Work/Big.mp3:" + std::to_string(body.size()));
    EXPECT_EQ(testing_support::readAll(server.file("Work/Big.mp3")), body);

    // A wrong offset is the service's incorrect_offset, and the session stays usable.
    Outcome wrong;
    Outcome again;
    std::string second;
    api->uploadSessionStart("abc", record<std::string>(again, [&](std::string const& id) {
        second = id;
        return id;
    }));
    fnd::waitUntilIdle();
    // The session holds three bytes, so the next offset is 3 and 99 cannot match.
    api->uploadSessionAppendV2(second, 99, "def", [&](svc::DropboxError const* e) {
        wrong.called = true;
        if (e)
            wrong.error = *e;
    });
    fnd::waitUntilIdle();
    EXPECT_TRUE(wrong.error.hasTags({ "incorrect_offset" }));

    Outcome downloaded;
    // A third spelling of the folder and another of the file; the bytes must still be the ones
    // that were uploaded in pieces.
    api->download("/WORK/big.mp3", local.file("big.mp3"), false, recordMetadata(downloaded));
    fnd::waitUntilIdle();
    ASSERT_TRUE(downloaded.ok) << downloaded.error.description;
    EXPECT_EQ(testing_support::readAll(local.file("big.mp3")), body);
}

TEST_F(DropboxApiTest, ListingsComePageByPage)
{
    for (int i = 0; i < 7; ++i)
        serverFile("Work/r" + std::to_string(i) + ".mp3");
    // Eight entries at three per page come as 3, 3 and 2, hence the three pages expected below.
    fake->setPageSize(3);
    std::vector<std::string> names;
    // Declared before it is assigned, so that the lambda can capture it by reference and pass
    // itself on for the next page. It must stay alive until the last page has come.
    std::function<void(std::optional<svc::DropboxListResult> const&, svc::DropboxError const&)> take;
    int pages = 0;
    take = [&](std::optional<svc::DropboxListResult> const& list, svc::DropboxError const& error) {
        // Inside the lambda a failed assertion returns from the lambda only; it stops the paging
        // and the test goes on to its own checks.
        ASSERT_TRUE(list) << error.description;
        ++pages;
        for (auto const& entry : list->entries)
            names.push_back(entry.pathDisplay);
        if (list->hasMore)
            api->listFolderContinue(list->cursor, take);
    };
    api->listFolder("", true, take);
    // One wait covers all pages, since each further request is started inside the handler of the
    // one before.
    fnd::waitUntilIdle();
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(names.size(), 8u);   // the folder and its seven records
    EXPECT_EQ(names.front(), "/Work");
    EXPECT_EQ(names.back(), "/Work/r6.mp3");
}

// Our own cancel reaches the handler once, as -999, and nothing else runs after it.
TEST_F(DropboxApiTest, CancelEndsATransferWithOnlyTheCancel)
{
    std::string const big = local.write("big.wav", std::string(24 << 20, 'w'));
    server.write("Work/big.wav", std::string(24 << 20, 'w'));
    for (bool upload : { true, false }) {
        SCOPED_TRACE(upload ? "upload" : "download");
        Outcome out;
        int progressAfterCancel = 0;
        bool cancelled = false;
        // The progress lambda refers to this variable while it is still empty. It is assigned when
        // upload or download returns, and progress is delivered later from the main loop.
        std::shared_ptr<svc::DropboxTask> task;
        auto progress = [&](std::int64_t, std::int64_t, std::int64_t) {
            if (cancelled) {
                ++progressAfterCancel;
                return;
            }
            // Set before cancel() is called, so that progress reported from within the cancel or
            // after it is counted.
            cancelled = true;
            task->cancel();
        };
        // The fake holds the body after its first piece, so the cancel lands while bytes are still to move.
        fake->addFault(upload ? "files/upload" : "files/download", { Fault::Kind::Stall, 0, {}, 2 });
        if (upload)
            task = api->upload(big, { "/Work/copy.wav" }, recordMetadata(out), progress);
        else
            task = api->download("/Work/big.wav", local.file("got.wav"), false, recordMetadata(out), progress);
        // The transfer is cancelled from a progress call, which needs the main loop to turn while
        // bytes move; runUntil does that and stops once the handler has run.
        runUntil([&] { return out.called; });
        EXPECT_FALSE(fs::exists(server.file("Work/copy.wav")));
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.error.systemCode, svc::DropboxError::kCancelled);
        EXPECT_EQ(progressAfterCancel, 0);
        // The part that was already received must not stay behind under the target's name.
        EXPECT_FALSE(fs::exists(local.file("got.wav")));
    }
}

TEST_F(DropboxApiTest, LocalFileFaultsAreNotConnectionLosses)
{
    // A file that shrinks under its upload: the body read fails, which is not a lost connection to retry.
    std::string const file = local.write("shrinking.wav", std::string(32 << 20, 's'));
    // The pause comes while most of the 32 MiB are still unsent, which leaves time to shorten the
    // file.
    fake->addFault("files/upload", { Fault::Kind::Stall, 0, {}, 1 });
    Outcome shrunk;
    bool truncated = false;
    // The first progress call cuts the file to 1 KiB, so later reads find less than the size the
    // upload began with. The flag keeps this to one cut.
    api->upload(file, { "/Work/s.wav" }, recordMetadata(shrunk), [&](std::int64_t, std::int64_t, std::int64_t) {
        if (!truncated)
            fs::resize_file(file, 1024);
        truncated = true;
    });
    runUntil([&] { return shrunk.called; });
    ASSERT_TRUE(shrunk.called);
    EXPECT_FALSE(shrunk.ok);
    // A caller that repeats requests after kConnectionLost would gain nothing here, as the file
    // stays short. The separate code lets it give up.
    EXPECT_EQ(shrunk.error.systemCode, svc::DropboxError::kLocalFile) << shrunk.error.description;

    // An exclusive download onto an existing file refuses before anything is sent, and keeps the file.
    serverFile("Work/a.mp3");
    std::string const existing = local.write("a.mp3", "mine");
    Outcome exclusive, replaced;
    // The third argument decides about an existing file: false refuses and leaves "mine" in place,
    // true lets the server's "x" replace it.
    api->download("/Work/a.mp3", existing, false, recordMetadata(exclusive));
    fnd::waitUntilIdle();
    EXPECT_EQ(exclusive.error.systemCode, svc::DropboxError::kLocalFile);
    EXPECT_EQ(testing_support::readAll(existing), "mine");
    api->download("/Work/a.mp3", existing, true, recordMetadata(replaced));
    fnd::waitUntilIdle();
    EXPECT_TRUE(replaced.ok) << replaced.error.description;
    EXPECT_EQ(testing_support::readAll(existing), "x");
}

TEST_F(DropboxApiTest, ADownloadWithoutLengthReportsNoExpectedTotal)
{
    server.write("Work/a.mp3", std::string(300000, 'z'));
    fake->addFault("files/download", { Fault::Kind::NoLength });
    Outcome out;
    // The start values differ from what is expected: an expected size of 0 can only come from a
    // progress call, and so can a total above 0.
    std::int64_t lastTotal = 0, lastExpected = -1;
    api->download("/Work/a.mp3", local.file("a.mp3"), false, recordMetadata(out),
                  [&](std::int64_t, std::int64_t total, std::int64_t expected) {
                      lastTotal = total;
                      lastExpected = expected;
                  });
    fnd::waitUntilIdle();
    ASSERT_TRUE(out.ok) << out.error.description;
    EXPECT_EQ(lastExpected, 0);
    EXPECT_GT(lastTotal, 0);
    // No length was announced, so the size on disk is what shows that the body arrived whole.
    EXPECT_EQ(fs::file_size(local.file("a.mp3")), 300000u);
}

// Names with line breaks and accents pass as escaped JSON in the header; the token is never shown.
TEST_F(DropboxApiTest, HeaderArgumentsAreEscapedAndTheTokenStaysHidden)
{
    // The name holds a UTF-8 ç (bytes C3 A7), a line break followed by text that looks like a
    // header, and the control character 0x7f.
    std::string const name = "/Work/Le\xC3\xA7on\r\nX-Injected: 1\x7f.mp3";
    std::string const source = local.write("take.mp3", "abc");
    testing::internal::CaptureStderr();
    Outcome up, down;
    api->upload(source, { name }, recordMetadata(up));
    fnd::waitUntilIdle();
    ASSERT_TRUE(up.ok) << up.error.description;
    // The escaping is undone on the other side: the name comes back byte for byte, with the three
    // bytes of "abc" as size.
    EXPECT_EQ(up.summary, name + ":3");

    auto log = fake->log();
    ASSERT_FALSE(log.empty());
    auto const& sent = log.back();
    EXPECT_EQ(sent.argument.find('\r'), std::string::npos);
    EXPECT_NE(sent.argument.find("Le\\u00e7on\\u000d\\u000aX-Injected: 1\\u007f.mp3"), std::string::npos)
        << sent.argument;
    // Had the line break gone out raw, the server would have read the rest of the name as a header
    // of its own.
    for (auto const& [key, value] : sent.headers)
        EXPECT_NE(key, "X-Injected");

    // A failing run: neither the descriptions nor anything logged carry the token.
    fake->addFault("files/download", { Fault::Kind::Status, 401 });
    api->download("/Work/nothing.mp3", local.file("n.mp3"), false, recordMetadata(down));
    fnd::waitUntilIdle();
    // The fake expects kToken, so this client is answered 401 by the server itself, without an
    // armed fault.
    auto bad = makeApi("FAKESECRET-wrong-token");
    Outcome refused;
    bad->getMetadata("/Work", recordMetadata(refused));
    fnd::waitUntilIdle();
    std::string const logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.error.httpStatus, 401);
    for (std::string const& text : std::vector<std::string> { down.error.description, refused.error.description, logged })
        EXPECT_EQ(text.find("T0KEN"), std::string::npos) << text;
}

TEST_F(DropboxApiTest, OnlySecureAddressesOrLoopbackAreSpokenTo)
{
    struct Case { std::string url; bool ok; };
    // https passes for a remote host, plain http only for loopback. The host is judged as a whole:
    // 127.0.0.1.example.org merely begins like a loopback address and is refused, as are another
    // scheme and an empty address.
    for (auto const& [url, ok] : std::vector<Case> { { "https://api.dropboxapi.com", true },
                                                     { "http://127.0.0.1:8080", true },
                                                     { "http://api.dropboxapi.com", false },
                                                     { "http://127.0.0.1.example.org", false },
                                                     { "ftp://127.0.0.1", false },
                                                     { "", false } }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(svc::DropboxApi::isAllowedBaseURL(url), ok);
    }
    auto plain = makeApi(kToken, "http://example.org");
    Outcome out;
    plain->getMetadata("/a", recordMetadata(out));
    fnd::waitUntilIdle();
    // A refused address reaches the caller through the handler, like other errors, and not as an
    // exception or a missing reply.
    EXPECT_EQ(out.error.systemCode, svc::DropboxError::kBadURL);
    EXPECT_TRUE(fake->log().empty());
}

// Answers are outside input: malformed or oversized answers end the request with an error.
TEST_F(DropboxApiTest, MalformedAnswersAreErrorsNotCrashes)
{
    // In order: no JSON at all, an object without fields, a negative size, a file without a size,
    // an array in place of an object, and an answer of more than 5 MiB.
    std::vector<std::string> bodies = {
        "not json", "{}", R"({".tag":"file","name":"a","path_display":"/a","size":-5})",
        R"({".tag":"file","name":"a","path_display":"/a"})", R"([1,2,3])",
        "{\"pad\":\"" + std::string(5 << 20, 'p') + "\"}",
    };
    for (auto const& body : bodies) {
        // Cut to 40 characters, since the last body would put megabytes into the trace.
        SCOPED_TRACE(body.substr(0, 40));
        // The status is 200, so only the body can turn this answer into an error.
        fake->addFault("files/get_metadata", { Fault::Kind::Status, 200, body });
        Outcome out;
        api->getMetadata("/a", recordMetadata(out));
        fnd::waitUntilIdle();
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.error.systemCode, svc::DropboxError::kBadAnswer);
    }
}

}
