/*
 * Turns file operations into HTTP POST requests to Dropbox and the answers back into typed results
 * or a DropboxError. Most routes build a JSON argument and pass it to rpc(), which sends it as the
 * body, or to contentUpload(), which sends it in a header beside the bytes; download() runs its
 * own exchange because its body goes to a file. A Call carries each exchange and settles whether
 * answer, refusal or cancel reaches the handler. Failures are sorted by failureOf(), and reader
 * functions check successful JSON. Upload sessions run start, append, finish, with the caller
 * keeping session id and offset.
 */
#include "services/DropboxApi.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdio>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "net/HttpClient.h"
#include "services/detail/Url.h"

namespace svc {

using nlohmann::json;

namespace {

// What a route makes of a successful answer's JSON; nothing when the answer is not what the route promises.
template <class T> using Reader = std::function<std::optional<T>(json const&)>;

// A missing field and a field of another type both come back as nothing, so a caller cannot tell
// them apart.
std::optional<std::string> stringField(json const& object, char const* name)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Reads the metadata of one file or folder, shared by the upload, lookup, listing and download
// routes. Tag, display path and name are required; a tag other than "file" or "folder", such as
// "deleted", makes the whole object unreadable.
std::optional<DropboxMetadata> readMetadata(json const& j)
{
    if (!j.is_object())
        return std::nullopt;
    auto tag = stringField(j, ".tag");
    auto pathDisplay = stringField(j, "path_display");
    auto name = stringField(j, "name");
    if (!tag || !pathDisplay || !name || (*tag != "file" && *tag != "folder"))
        return std::nullopt;
    DropboxMetadata m;
    m.isFolder = *tag == "folder";
    m.name = *name;
    m.pathDisplay = *pathDisplay;
    // These two may be missing: an empty string then stands for "not given" and the entry is still
    // accepted.
    m.pathLower = stringField(j, "path_lower").value_or("");
    m.rev = stringField(j, "rev").value_or("");
    // A file must have a whole, non-negative size, while a folder keeps the default. A size such
    // as 12.0 is refused because JSON holds it as a float, and an unsigned value too large for
    // int64 turns negative in the conversion and is refused too.
    if (!m.isFolder) {
        auto size = j.find("size");
        if (size == j.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0)
            return std::nullopt;
        m.size = size->get<std::int64_t>();
    }
    return m;
}

// For the answers of deleteV2 and moveV2, which hold the metadata one level down under "metadata".
std::optional<DropboxMetadata> readWrappedMetadata(json const& j)
{
    if (!j.is_object() || !j.contains("metadata"))
        return std::nullopt;
    return readMetadata(j["metadata"]);
}

// Reads one page of a listing. Entries, cursor and has_more must all be present with the right
// type, since the caller needs the last two to know whether and from where to go on.
std::optional<DropboxListResult> readList(json const& j)
{
    if (!j.is_object())
        return std::nullopt;
    auto entries = j.find("entries");
    auto cursor = stringField(j, "cursor");
    auto more = j.find("has_more");
    if (entries == j.end() || !entries->is_array() || !cursor || more == j.end() || !more->is_boolean())
        return std::nullopt;
    DropboxListResult list;
    list.cursor = *cursor;
    list.hasMore = more->get<bool>();
    for (auto const& entry : *entries) {
        // Deleted entries are never asked for; anything else that is no file or folder is not ours to read.
        auto m = readMetadata(entry);
        // One unreadable entry fails the whole page, so a caller does not mistake a partial
        // listing for a full one.
        if (!m)
            return std::nullopt;
        list.entries.push_back(std::move(*m));
    }
    return list;
}

// The tags of a route error, outermost first: a union member that is itself a union sits under its tag's name,
// a struct member's fields sit beside the tag (an upload's "reason").
std::vector<std::string> routeTags(json const& error)
{
    // Example: {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "file"}}} gives
    // path, conflict, file. With "reason" in place of the inner "path" the result is the same.
    std::vector<std::string> tags;
    json const* at = &error;
    // The walk follows pointers into the caller's JSON without copying it, and stops after eight
    // tags however deep the answer is nested.
    for (int depth = 0; depth < 8 && at->is_object(); ++depth) {
        auto tag = stringField(*at, ".tag");
        if (!tag)
            break;
        tags.push_back(*tag);
        json const* next = nullptr;
        if (auto inner = at->find(*tag); inner != at->end() && inner->is_object())
            next = &*inner;
        else if (auto reason = at->find("reason"); reason != at->end() && reason->is_object())
            next = &*reason;
        if (!next)
            break;
        at = next;
    }
    return tags;
}

DropboxError systemError(int code, std::string description)
{
    DropboxError e;
    e.systemCode = code;
    e.description = std::move(description);
    return e;
}

DropboxError badAnswer()
{
    return systemError(DropboxError::kBadAnswer, "The answer of Dropbox could not be read.");
}

// Maps the transport's codes to the smaller set of DropboxError. Several fall together, for
// example kHttpFile and kHttpBodyChanged both become kLocalFile, and a code without a case of its
// own counts as a lost connection.
int systemCodeFor(int httpError)
{
    switch (httpError) {
    case net::kHttpCancelled: return DropboxError::kCancelled;
    case net::kHttpTimedOut: return DropboxError::kTimedOut;
    case net::kHttpCannotConnect: return DropboxError::kCannotConnect;
    case net::kHttpTls: return DropboxError::kSecureConnection;
    case net::kHttpFile: return DropboxError::kLocalFile;
    case net::kHttpBodyChanged: return DropboxError::kLocalFile;
    case net::kHttpTooLarge: return DropboxError::kBadAnswer;
    case net::kHttpBadRequest: return DropboxError::kBadURL;
    case net::kHttpInsecure: return DropboxError::kBadURL;
    default: return DropboxError::kConnectionLost;
    }
}

// The failure an answer stands for, or nothing for a success.
std::optional<DropboxError> failureOf(net::HttpResponse const& r)
{
    // The transport's failure is looked at first, because without a finished exchange there is no
    // HTTP status to judge.
    if (!r.status.ok)
        return systemError(systemCodeFor(r.status.code), r.status.message);
    if (r.statusCode >= 200 && r.statusCode < 300)
        return std::nullopt;
    DropboxError e;
    e.httpStatus = r.statusCode;
    // Parsing does not throw here: a body that is not JSON gives a discarded value, and one over
    // the limit is not parsed at all. Neither is an object, so the error is then described from
    // the status alone.
    json body = r.body.size() <= DropboxApi::kMaxAnswerBytes ? json::parse(r.body, nullptr, false, true) : json();
    std::string summary;
    if (body.is_object()) {
        summary = stringField(body, "error_summary").value_or("");
        // Dropbox reports a route's own errors with status 409, and only then is "error" read as a
        // union of tags.
        if (r.statusCode == 409 && body.contains("error")) {
            e.isRouteError = true;
            e.routeTags = routeTags(body["error"]);
        }
    }
    if (r.statusCode == 409 && !e.isRouteError) {
        e.isRouteError = true;   // a conflict without a readable error: a route error with no tags
    }
    // A route error is told by isRouteError and its tags, so the HTTP status is cleared to 0. Tags
    // path and not_found give the description "Dropbox refused the request (path/not_found).".
    if (e.isRouteError) {
        e.httpStatus = 0;
        std::string joined;
        for (auto const& tag : e.routeTags)
            joined += (joined.empty() ? "" : "/") + tag;
        e.description = "Dropbox refused the request (" + (joined.empty() ? std::string("unknown") : joined) + ").";
    } else if (r.statusCode == 401) {
        e.description = "Dropbox did not accept the sign-in.";
    } else if (r.statusCode == 429) {
        e.description = "Dropbox asks to try again later.";
    } else {
        e.description = "Dropbox answered with status " + std::to_string(r.statusCode) + ".";
    }
    // The server's summary is added for plain HTTP errors only; a route error already spells out
    // its tags.
    if (!summary.empty() && !e.isRouteError)
        e.description += " (" + summary + ")";
    return e;
}

bool isLoopbackHttp(std::string const& url)
{
    // The character after the host has to be a colon or a slash, so a longer host name that merely
    // begins with these digits does not match. The bare address without either is compared as a
    // whole below.
    for (char const* prefix : { "http://127.0.0.1:", "http://127.0.0.1/" }) {
        if (url.rfind(prefix, 0) == 0)
            return true;
    }
    return url == "http://127.0.0.1";
}

// One request: the HTTP exchange and a completion that runs exactly once.
class Call final : public DropboxTask, public std::enable_shared_from_this<Call> {
public:
    using Finish = std::function<void(net::HttpResponse const*, DropboxError const*)>;

    explicit Call(Finish finish) : m_finish(std::move(finish)) {}

    // The Call must already be owned by a shared_ptr, as makeCall() arranges, or
    // shared_from_this() throws. The completion handler holds a strong reference, so the Call
    // lives as long as that handler does, even when the caller drops the returned task; the
    // progress handler holds only a weak one.
    void start(net::HttpRequest request, DropboxProgress progress, bool measureUpload)
    {
        std::weak_ptr<Call> weak = weak_from_this();
        net::HttpClient::ProgressHandler onProgress;
        if (progress) {
            // The transport reports running totals, while DropboxProgress also wants the step
            // since the last report, which is why the lambda keeps `last`. Totals of 1000 and then
            // 2500 are passed on as (1000, 1000, expected) and (1500, 2500, expected).
            onProgress = [weak, progress, measureUpload, last = std::int64_t(0)](net::HttpProgress const& p) mutable {
                auto self = weak.lock();
                if (!self || self->m_done)
                    return;
                auto total = std::int64_t(measureUpload ? p.sent : p.received);
                auto expected = std::int64_t(measureUpload ? p.sendTotal : p.receiveTotal);
                // Reports without movement are dropped, including a first one of zero bytes.
                if (total == last)
                    return;
                std::int64_t written = total - last;
                last = total;
                progress(written, total, expected);
            };
        }
        auto self = shared_from_this();
        m_http = net::HttpClient::shared().send(
            std::move(request),
            [self](net::HttpResponse response) {
                // After cancel() the transport may still answer. That answer is ignored, because
                // the completion already queued by cancel() is the one that must run.
                if (self->m_done || self->m_cancelling)
                    return;
                // Set before the completion runs, so a cancel() from inside the handler does
                // nothing.
                self->m_done = true;
                self->m_http.reset();
                // Moved out of the member so that whatever the handler captured is released when
                // this call returns, not when the last owner of the Call lets go.
                auto finish = std::move(self->m_finish);
                if (auto failure = failureOf(response))
                    finish(&response, &*failure);
                else
                    finish(&response, nullptr);
            },
            std::move(onProgress));
    }

    // Ends the call with `error` on a later turn of the main loop (a refusal before anything was sent).
    void failLater(DropboxError error)
    {
        auto self = shared_from_this();
        // Going through the queue means the handler does not run before the caller has received
        // its task. If a refused call is also cancelled, two turns are queued: the first one
        // delivers the refusal and the second finds m_done set.
        fnd::DispatchQueue::main().async([self, error] {
            if (self->m_done)
                return;
            self->m_done = true;
            auto finish = std::move(self->m_finish);
            finish(nullptr, &error);
        });
    }

    // The handler still runs after a cancel, later and with kCancelled. A second cancel, or one
    // after the end, has no effect.
    void cancel() override
    {
        if (m_done || m_cancelling)
            return;
        // Must be set before the transport is cancelled: should the transport answer from within
        // its cancel(), the flag keeps that answer from ending the call.
        m_cancelling = true;
        if (m_http)
            m_http->cancel();
        m_http.reset();
        failLater(systemError(DropboxError::kCancelled, "The request was cancelled."));
    }

private:
    // Empty once the completion has been taken out to run.
    Finish m_finish;
    std::shared_ptr<net::HttpTask> m_http;
    // True from just before the completion runs; both ways of ending a call check it first.
    bool m_done = false;
    // True once cancel() has been accepted; m_done follows when the queued completion runs.
    bool m_cancelling = false;
};

std::shared_ptr<Call> makeCall(Call::Finish finish)
{
    return std::make_shared<Call>(std::move(finish));
}

// Any mode other than Overwrite is sent as "add".
char const* modeName(DropboxWriteMode mode)
{
    return mode == DropboxWriteMode::Overwrite ? "overwrite" : "add";
}

// Shared by upload() and uploadSessionFinish(), so a file is committed under the same rules
// whether it was sent whole or in pieces.
json commitJson(DropboxCommit const& commit)
{
    return { { "path", commit.path }, { "mode", modeName(commit.mode) }, { "autorename", commit.autorename },
             { "mute", false } };
}

}

// Compares from the outermost tag inwards. For the tags path, conflict, file, the prefix {path,
// conflict} matches and {conflict} does not; an empty prefix matches every route error.
bool DropboxError::hasTags(std::vector<std::string> const& prefix) const
{
    if (!isRouteError || prefix.size() > routeTags.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (routeTags[i] != prefix[i])
            return false;
    }
    return true;
}

namespace {

// A route's completion: the error as it came, or the answer's JSON as the route reads it (an empty body as null).
template <class T> Call::Finish answerReader(Reader<T> read, DropboxApi::Handler<T> handler)
{
    // The response pointer may be null only when an error is given, so the error has to be handled
    // before `r` is touched.
    return [read, handler](net::HttpResponse const* r, DropboxError const* error) {
        if (error)
            return handler(std::nullopt, *error);
        if (r->body.size() > DropboxApi::kMaxAnswerBytes)
            return handler(std::nullopt, badAnswer());
        // Text that is not JSON becomes a discarded value, and an empty body becomes null. Readers
        // that expect an object turn both into badAnswer(); the reader of uploadSessionAppendV2
        // accepts them.
        auto result = read(json::parse(r->body.empty() ? std::string("null") : r->body, nullptr, false, true));
        if (!result)
            return handler(std::nullopt, badAnswer());
        handler(result, {});
    };
}

}

struct DropboxApi::Impl {
    Config config;

    // Tells whether a request may go out at all. It runs before request() adds the token, so the
    // token is not sent to an address that isAllowedBaseURL() turns down.
    std::optional<DropboxError> refusal(std::string const& base) const
    {
        if (!isAllowedBaseURL(base))
            return systemError(DropboxError::kBadURL, "The Dropbox address is not a secure web address.");
        if (!config.token || config.token().empty()) {
            // A missing token looks like a 401 from the server, so callers can treat both as "not
            // signed in" by the same status.
            DropboxError e;
            e.httpStatus = 401;
            e.description = "Not signed in to Dropbox.";
            return e;
        }
        return std::nullopt;
    }

    net::HttpRequest request(std::string const& base, std::string const& route) const
    {
        net::HttpRequest r;
        r.method = "POST";
        r.url = base + "/2/" + route;
        // The token is asked for anew with every request, so a renewed one is used from the next
        // request on.
        r.headers.emplace_back("Authorization", "Bearer " + config.token());
        r.caFile = config.caFile;
        r.connectTimeout = config.connectTimeout;
        r.idleTimeout = config.idleTimeout;
        return r;
    }

    // A JSON route: the argument as the body, the result read from the answer's body.
    template <class T>
    std::shared_ptr<DropboxTask> rpc(std::string const& route, json const& argument, Reader<T> read,
                                     Handler<T> handler)
    {
        // The Call is made before the checks so that a refusal reaches the same handler and the
        // caller gets a task in either case.
        auto call = makeCall(answerReader(std::move(read), std::move(handler)));
        if (auto refused = refusal(config.apiURL)) {
            call->failLater(*refused);
            return call;
        }
        auto r = request(config.apiURL, route);
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = argument.dump();
        call->start(std::move(r), {}, false);
        return call;
    }

    // A content route with the bytes of `data` or of `bodyFile` as the body.
    template <class T>
    std::shared_ptr<DropboxTask> contentUpload(std::string const& route, json const& argument, std::string data,
                                               std::string const& bodyFile, Reader<T> read, Handler<T> handler,
                                               DropboxProgress progress)
    {
        auto call = makeCall(answerReader(std::move(read), std::move(handler)));
        if (auto refused = refusal(config.contentURL)) {
            call->failLater(*refused);
            return call;
        }
        auto r = request(config.contentURL, route);
        // The body is taken up by the file's bytes, so the JSON argument travels in a header and
        // has to be plain ASCII.
        r.headers.emplace_back("Dropbox-API-Arg", headerArgument(argument.dump()));
        r.headers.emplace_back("Content-Type", "application/octet-stream");
        // An empty file name selects `data`, which may itself be empty: a session can be finished
        // without further bytes.
        if (bodyFile.empty())
            r.body = std::move(data);
        else
            r.bodyFile = bodyFile;
        call->start(std::move(r), std::move(progress), true);
        return call;
    }
};

DropboxApi::DropboxApi(Config config) : m_impl(std::make_shared<Impl>())
{
    m_impl->config = std::move(config);
}

// Destroying the object cancels nothing. A Call holds its handler and its HTTP task but no pointer
// to Impl, so a request under way does not depend on it.
DropboxApi::~DropboxApi() = default;

// Accepts https with any host, and plain http only for the loopback address, as a local test
// server uses it. Text that does not parse or has no host is refused.
bool DropboxApi::isAllowedBaseURL(std::string const& url)
{
    auto parsed = detail::Url::parse(url);
    if (!parsed || parsed->host.empty())
        return false;
    return parsed->scheme == "https" || (parsed->scheme == "http" && isLoopbackHttp(url));
}

// Rewrites JSON so that it fits in an HTTP header while still meaning the same. Text that is not
// JSON gives an empty string.
std::string DropboxApi::headerArgument(std::string const& jsonText)
{
    json parsed = json::parse(jsonText, nullptr, false);
    if (parsed.is_discarded())
        return {};
    std::string ascii = parsed.dump(-1, ' ', true);
    // dump() leaves DEL as it is and writes the common controls as short escapes; both become \u form here.
    std::string out;
    out.reserve(ascii.size());
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        char c = ascii[i];
        if (c == '\x7f') {
            out += "\\u007f";
        } else if (c == '\\' && i + 1 < ascii.size()) {
            char n = ascii[i + 1];
            char const* code = n == 'n' ? "000a" : n == 'r' ? "000d" : n == 't' ? "0009" : n == 'b' ? "0008"
                             : n == 'f' ? "000c" : nullptr;
            if (code) {
                out += "\\u";
                out += code;
            } else {
                out += c;
                out += n;
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// This route answers with the metadata itself, so it is read without the wrapper that deleteV2 and
// moveV2 unpack.
std::shared_ptr<DropboxTask> DropboxApi::getMetadata(std::string const& path, Handler<DropboxMetadata> handler)
{
    return m_impl->rpc<DropboxMetadata>("files/get_metadata", { { "path", path } }, readMetadata, std::move(handler));
}

// Streams the file from disk in one request. The name must not be empty, since contentUpload()
// would then send the empty `data` instead.
std::shared_ptr<DropboxTask> DropboxApi::upload(std::string const& localFile, DropboxCommit const& commit,
                                                Handler<DropboxMetadata> handler, DropboxProgress progress)
{
    return m_impl->contentUpload<DropboxMetadata>("files/upload", commitJson(commit), {}, localFile, readMetadata,
                                                  std::move(handler), std::move(progress));
}

// Opens an upload session with its first bytes and hands back the session id. The session stays
// open, and the file appears only after uploadSessionFinish().
std::shared_ptr<DropboxTask> DropboxApi::uploadSessionStart(std::string data, Handler<std::string> handler,
                                                            DropboxProgress progress)
{
    Reader<std::string> read = [](json const& j) -> std::optional<std::string> {
        auto id = j.is_object() ? stringField(j, "session_id") : std::nullopt;
        // An empty id counts as a bad answer, because the later steps could not name their session
        // with it.
        if (!id || id->empty())
            return std::nullopt;
        return id;
    };
    return m_impl->contentUpload<std::string>("files/upload_session/start", { { "close", false } }, std::move(data),
                                              {}, read, std::move(handler), std::move(progress));
}

// Adds bytes to an open session. `offset` is the number of bytes the session already holds: after
// a start with 4194304 bytes the first append passes 4194304, and the next one adds the length of
// this piece.
std::shared_ptr<DropboxTask> DropboxApi::uploadSessionAppendV2(std::string const& sessionId, std::int64_t offset,
                                                               std::string data, Done handler,
                                                               DropboxProgress progress)
{
    json argument = { { "cursor", { { "session_id", sessionId }, { "offset", offset } } }, { "close", false } };
    // Success carries nothing to read, so any body within the size limit will do.
    Reader<bool> read = [](json const&) -> std::optional<bool> { return true; };
    // The handler gets a null pointer for success. An error pointer is good only during the call,
    // so a handler that needs it longer must copy the error.
    return m_impl->contentUpload<bool>(
        "files/upload_session/append_v2", argument, std::move(data), {}, read,
        [handler](std::optional<bool> const& ok, DropboxError const& error) { handler(ok ? nullptr : &error); },
        std::move(progress));
}

// Sends the last bytes, possibly none, and turns the session into a file at commit.path. `offset`
// counts what was sent before this piece, without the length of `data`.
std::shared_ptr<DropboxTask> DropboxApi::uploadSessionFinish(std::string const& sessionId, std::int64_t offset,
                                                             DropboxCommit const& commit, std::string data,
                                                             Handler<DropboxMetadata> handler,
                                                             DropboxProgress progress)
{
    json argument = { { "cursor", { { "session_id", sessionId }, { "offset", offset } } },
                      { "commit", commitJson(commit) } };
    return m_impl->contentUpload<DropboxMetadata>("files/upload_session/finish", argument, std::move(data), {},
                                                  readMetadata, std::move(handler), std::move(progress));
}

std::shared_ptr<DropboxTask> DropboxApi::deleteV2(std::string const& path, Handler<DropboxMetadata> handler)
{
    return m_impl->rpc<DropboxMetadata>("files/delete_v2", { { "path", path } }, readWrappedMetadata,
                                        std::move(handler));
}

std::shared_ptr<DropboxTask> DropboxApi::moveV2(std::string const& from, std::string const& to,
                                                Handler<DropboxMetadata> handler)
{
    // Without autorename a taken destination ends in a route error instead of the item landing
    // under another name.
    json argument = { { "from_path", from }, { "to_path", to }, { "autorename", false } };
    return m_impl->rpc<DropboxMetadata>("files/move_v2", argument, readWrappedMetadata, std::move(handler));
}

// Fetches the first page only. While hasMore is true, the caller passes the cursor to
// listFolderContinue().
std::shared_ptr<DropboxTask> DropboxApi::listFolder(std::string const& path, bool recursive,
                                                    Handler<DropboxListResult> handler)
{
    // include_deleted has to stay false: readMetadata() does not know the tag "deleted", and one
    // such entry would fail the whole page.
    json argument = { { "path", path },
                      { "recursive", recursive },
                      { "include_media_info", false },
                      { "include_deleted", false },
                      { "include_has_explicit_shared_members", false } };
    return m_impl->rpc<DropboxListResult>("files/list_folder", argument, readList, std::move(handler));
}

// Sends just the cursor, which stands for the path and options of the first request. Each page
// brings a cursor for the next.
std::shared_ptr<DropboxTask> DropboxApi::listFolderContinue(std::string const& cursor,
                                                            Handler<DropboxListResult> handler)
{
    return m_impl->rpc<DropboxListResult>("files/list_folder/continue", { { "cursor", cursor } }, readList,
                                          std::move(handler));
}

std::shared_ptr<DropboxTask> DropboxApi::download(std::string const& path, std::string const& localFile,
                                                  bool mayReplace, Handler<DropboxMetadata> handler,
                                                  DropboxProgress progress)
{
    // The body lands in a temporary of our own beside the destination; only a whole download is put in place,
    // and without `mayReplace` never over a file that appeared meanwhile.
    std::string const temp = localFile + ".dropbox-" + detail::randomToken();
    // answerReader() does not fit here, since the body is in the temporary file and the metadata
    // comes in a header. Every way out of this handler either moves the temporary into place or
    // removes it.
    auto call = makeCall([handler, localFile, temp, mayReplace](net::HttpResponse const* r, DropboxError const* error) {
        // Also runs when nothing was written, after a refusal for instance; the failed removal is
        // ignored.
        auto dropTemp = [&] { std::remove(temp.c_str()); };
        if (error) {
            dropTemp();
            return handler(std::nullopt, *error);
        }
        auto result = r->header("Dropbox-API-Result");
        auto metadata = result && result->size() <= kMaxAnswerBytes
            ? readMetadata(json::parse(*result, nullptr, false, true)) : std::nullopt;
        if (!metadata) {
            dropTemp();
            return handler(std::nullopt, badAnswer());
        }
        auto moved = fnd::FileManager::move(temp, localFile, mayReplace ? fnd::Replace::Yes : fnd::Replace::No);
        if (!moved) {
            dropTemp();
            return handler(std::nullopt, systemError(DropboxError::kLocalFile,
                                                      "The downloaded file cannot be put in place: " + moved.message));
        }
        handler(metadata, {});
    });
    struct stat st {};
    // Spares a download that could not be put in place anyway. lstat() looks at the name itself,
    // so even a symbolic link that points nowhere counts as taken. The move at the end checks
    // again for a file that appeared in the meantime.
    if (!mayReplace && ::lstat(localFile.c_str(), &st) == 0) {
        call->failLater(systemError(DropboxError::kLocalFile, "A file of that name is already there."));
        return call;
    }
    if (auto refused = m_impl->refusal(m_impl->config.contentURL)) {
        call->failLater(*refused);
        return call;
    }
    auto r = m_impl->request(m_impl->config.contentURL, "files/download");
    r.headers.emplace_back("Dropbox-API-Arg", headerArgument(json { { "path", path } }.dump()));
    // The transport writes the body here, so the destination is not touched until the handler has
    // read valid metadata.
    r.responseFile = temp;
    call->start(std::move(r), std::move(progress), false);
    return call;
}

}
