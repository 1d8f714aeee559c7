/*
 * Answers Dropbox's file routes from a real folder on disk, matching names without letter case.
 * Requests pass through one wrapper, which takes a scripted fault, stages the body, logs the
 * request, checks token and argument, and then calls the route's handler; some faults reshape the
 * answer afterwards. Uploaded bytes land in a staging folder inside the root and are renamed into
 * place, either by a single upload or by a session's start, appends and finish. One mutex guards
 * the script, log, sessions and listing cursors, and stop() wakes handlers that a fault has
 * paused.
 */
#include "support/FakeDropbox.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Lies inside the root, so a staged file can normally be renamed to its place without a copy.
// components() refuses the name, and find() and the listings skip it.
constexpr char kStaging[] = ".fake-dropbox-staging";

std::string lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "/a/b" into {"a", "b"}; nothing when a component is empty, "." or "..", or the path does not start with "/".
std::optional<std::vector<std::string>> components(std::string const& path)
{
    std::vector<std::string> parts;
    // An empty path names the root and gives an empty list, which callers must tell apart from the
    // nullopt of a malformed path.
    if (path.empty())
        return parts;
    if (path[0] != '/')
        return std::nullopt;
    std::size_t at = 1;
    // With `<=` a trailing slash gets one more pass and is refused for its empty part: "/a/"
    // fails, and so does "/" alone.
    while (at <= path.size()) {
        auto slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part.empty() || part == "." || part == ".." || part == kStaging)
            return std::nullopt;
        parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

std::string randomId()
{
    static std::atomic<unsigned> counter { 0 };
    std::random_device device;
    // The counter keeps ids apart within the process even if the device repeats a number. Staged
    // bodies, sessions and cursors are all named this way.
    return "s" + std::to_string(device()) + "-" + std::to_string(++counter);
}

}

// find(), place(), display() and metadata() expect the caller to hold `mutex` when other threads
// may be running. takeFault() and pause() lock it themselves and must be called without it, as a
// std::mutex cannot be taken twice by one thread.
struct FakeDropbox::Impl {
    fs::path root;
    std::string token;
    std::unique_ptr<LoopbackServer> server;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::map<std::string, std::deque<Fault>> faults;
    std::vector<LoggedRequest> log;
    // Entries with no file behind them; they are added to listings of the root.
    std::vector<json> extraEntries;
    int pageSize = 500;
    std::map<std::string, std::int64_t> sessions;   // id to offset
    // Cursor to the whole listing and the index of the next entry to hand out.
    std::map<std::string, std::pair<std::vector<json>, std::size_t>> cursors;

    fs::path staging() const { return root / kStaging; }

    // The stored entry a path names, found without letter case.
    std::optional<fs::path> find(std::vector<std::string> const& parts) const
    {
        // Each folder level is scanned and compared in lower case, so "/Music/a.mp3" finds
        // "music/A.mp3" even on a disk that tells case apart. No parts at all give the root
        // itself.
        fs::path at = root;
        for (auto const& part : parts) {
            std::error_code ec;
            if (!fs::is_directory(at, ec))
                return std::nullopt;
            std::optional<fs::path> match;
            for (auto const& entry : fs::directory_iterator(at, ec)) {
                auto name = entry.path().filename().string();
                if (name != kStaging && lower(name) == lower(part)) {
                    match = entry.path();
                    break;
                }
            }
            if (!match)
                return std::nullopt;
            at = *match;
        }
        return at;
    }

    // Where a new entry goes: existing folders keep their case, missing ones are made as named.
    std::optional<fs::path> place(std::vector<std::string> const& parts) const
    {
        // `parts` must not be empty, since the last one is taken as the new name.
        fs::path at = root;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // Looks up the path's first i + 1 parts: for /a/b/c that is /a, then /a/b.
            auto existing = find({ parts.begin(), parts.begin() + long(i) + 1 });
            // A file stands where a folder is needed; callers answer this with a conflict.
            if (existing && !fs::is_directory(*existing))
                return std::nullopt;
            // With "music" on disk, "/Music/New/x" becomes music/New/x under the root.
            at = existing ? *existing : at / parts[i];
            std::error_code ec;
            fs::create_directories(at, ec);
        }
        auto existing = find(parts);
        // An entry already there keeps its stored name, so a write to "/A.TXT" lands on "a.txt".
        return existing ? *existing : at / parts.back();
    }

    std::string display(fs::path const& p) const
    {
        return "/" + fs::relative(p, root).generic_string();
    }

    json metadata(fs::path const& p) const
    {
        std::error_code ec;
        bool folder = fs::is_directory(p, ec);
        // The id is made from the lower-case path, so it changes when the entry is moved:
        // "/A/b.txt" has "id:/a/b.txt". The rev is the same for all files and does not show a
        // change of content.
        json m = { { ".tag", folder ? "folder" : "file" },
                   { "name", p.filename().string() },
                   { "path_display", display(p) },
                   { "path_lower", lower(display(p)) },
                   { "id", "id:" + lower(display(p)) } };
        if (!folder) {
            m["size"] = std::int64_t(fs::file_size(p, ec));
            m["rev"] = "0123456789abcdef";
        }
        return m;
    }

    std::optional<Fault> takeFault(std::string const& route)
    {
        std::lock_guard lock(mutex);
        auto it = faults.find(route);
        if (it == faults.end() || it->second.empty())
            return std::nullopt;
        Fault f = it->second.front();
        it->second.pop_front();
        return f;
    }

    // Waits, but not past a stop of the server.
    void pause(double seconds)
    {
        std::unique_lock lock(mutex);
        // The mutex is given up during the wait. The predicate makes it return at once when the
        // server has already been stopped.
        stopping.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopped; });
    }
};

FakeDropbox::FakeDropbox(std::string root, std::string token) : m_impl(std::make_unique<Impl>())
{
    m_impl->root = fs::path(root);
    m_impl->token = std::move(token);
    // Makes the root as well when it is missing.
    fs::create_directories(m_impl->staging());
}

FakeDropbox::~FakeDropbox() { stop(); }

void FakeDropbox::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // Set under the lock, so a handler between its check and its sleep cannot miss the
        // wake-up. Paused handlers are woken before the server is stopped, or it could be left
        // waiting for them.
        m_impl->stopped = true;
    }
    m_impl->stopping.notify_all();
    if (m_impl->server)
        m_impl->server->stop();
}

int FakeDropbox::port() const { return m_impl->server ? m_impl->server->port() : 0; }
std::string FakeDropbox::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeDropbox::addFault(std::string const& route, Fault fault)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults[route].push_back(std::move(fault));
}

void FakeDropbox::setPageSize(int entries)
{
    std::lock_guard lock(m_impl->mutex);
    // At least 1, because a page of none would leave has_more true for ever without moving on.
    m_impl->pageSize = std::max(1, entries);
}

void FakeDropbox::addListingEntry(json entry)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->extraEntries.push_back(std::move(entry));
}

std::vector<FakeDropbox::LoggedRequest> FakeDropbox::log() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

// Nests one object per tag: {"path", "not_found"} gives {".tag": "path", "path": {".tag":
// "not_found"}} with the summary "path/not_found/...".
std::string FakeDropbox::routeError(std::vector<std::string> const& tags)
{
    json error = json::object();
    // Points at the innermost object so far and steps inward with each tag.
    json* at = &error;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        (*at)[".tag"] = tags[i];
        // {"path", "conflict", "file"} puts the conflict under "reason", while {"to", "conflict",
        // "file"} puts it under "to". The last tag opens no further object.
        if (i + 1 < tags.size()) {
            // An upload's write failure keeps its reason beside the tag; other unions nest under the tag's name.
            std::string const field = tags[i] == "path" && i + 1 < tags.size() && tags[i + 1] == "conflict"
                ? "reason" : tags[i];
            (*at)[field] = json::object();
            at = &(*at)[field];
        }
    }
    std::string summary;
    for (auto const& tag : tags)
        summary += tag + "/";
    return json { { "error_summary", summary + "..." }, { "error", error } }.dump();
}

// Registers the routes on a new server and listens only after that, so no request can meet a
// half-filled table. The handlers run after this method has returned, so they hold the local
// helpers by value; only `impl`, which lives on in m_impl, is held by reference.
bool FakeDropbox::start(int port)
{
    auto& impl = *m_impl;
    impl.server = std::make_unique<LoopbackServer>();
    auto& server = impl.server->server();

    // Every route: the token, the fault script and the log; `answer` gets the parsed argument and the staged body.
    using Answer = std::function<void(json const& argument, fs::path const& body, httplib::Response&)>;
    // With `content` the argument comes in a header and the body is file data; without it the body
    // is the argument. `answer` is called without the mutex and locks for itself.
    auto route = [&impl, &server](std::string const& name, bool content, Answer answer) {
        server.Post("/2/" + name, [&impl, name, content, answer](httplib::Request const& request,
                                                                 httplib::Response& response,
                                                                 httplib::ContentReader const& reader) {
            // Taken before the body is read, so that a stall can strike in the middle of it. The
            // fault is used up even if the request is then refused for its token.
            auto fault = impl.takeFault(name);
            // The name is drawn for each request, but the file is made only for content routes.
            fs::path body = impl.staging() / randomId();
            std::size_t bytes = 0;
            std::string rpcBody;
            {
                // The inner block closes this stream before a handler measures or renames the
                // file.
                std::ofstream out;
                if (content)
                    out.open(body, std::ios::binary);
                reader([&](char const* data, std::size_t length) {
                    // Stalls once, after the first piece has arrived. Clearing the fault keeps it
                    // from stalling the answer as well; a body that comes in one piece leaves it
                    // for the answer.
                    if (bytes > 0 && fault && fault->kind == Fault::Kind::Stall) {
                        impl.pause(fault->seconds);
                        fault.reset();
                    }
                    // Counts all that arrives, while an argument body takes no more pieces once it
                    // holds 1 MiB.
                    bytes += length;
                    if (content)
                        out.write(data, std::streamsize(length));
                    else if (rpcBody.size() < (1u << 20))
                        rpcBody.append(data, length);
                    return true;
                });
            }
            std::string argumentText = content ? request.get_header_value("Dropbox-API-Arg") : rpcBody;
            {
                // Logged before the checks, so refused requests appear too, with the bytes they
                // sent.
                LoggedRequest logged { name, {}, argumentText, bytes };
                for (auto const& [key, value] : request.headers)
                    logged.headers.emplace_back(key, value);
                std::lock_guard lock(impl.mutex);
                impl.log.push_back(std::move(logged));
            }
            auto finish = [&] {
                std::error_code ec;
                // A handler may have renamed the staged file away already; the error code keeps
                // its absence from throwing.
                fs::remove(body, ec);
            };
            if (request.get_header_value("Authorization") != "Bearer " + impl.token) {
                response.status = 401;
                response.set_content(FakeDropbox::routeError({ "invalid_access_token" }), "application/json");
                return finish();
            }
            bool asciiArgument = std::all_of(argumentText.begin(), argumentText.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
            });
            json argument = json::parse(argumentText, nullptr, false);
            if ((content && !asciiArgument) || argument.is_discarded()) {
                response.status = 400;
                response.set_content("Error in call: the argument could not be decoded", "text/plain");
                return finish();
            }
            // Answered in place of the handler, so the stored files and sessions stay as they
            // were.
            if (fault && fault->kind == Fault::Kind::Status) {
                response.status = fault->status;
                response.set_content(fault->body, "application/json");
                return finish();
            }
            if (fault && fault->kind == Fault::Kind::Delay)
                impl.pause(fault->seconds);
            answer(argument, body, response);
            finish();
            // The handler has already run, so its change on disk stands although the client gets a
            // broken answer.
            if (fault && fault->kind == Fault::Kind::Drop) {
                // The same answer, announced whole and cut in its middle.
                if (response.content_length_ > 0 && response.content_provider_) {
                    auto provider = response.content_provider_;
                    std::size_t const half = response.content_length_ / 2;
                    // Sends up to half and then fails, which ends the connection. Of 1000 bytes, a
                    // call at offset 400 for 300 is cut to 100, and the call at 500 returns false.
                    response.content_provider_ = [provider, half](std::size_t offset, std::size_t length,
                                                                  httplib::DataSink& sink) {
                        if (offset >= half)
                            return false;
                        return provider(offset, std::min(length, half - offset), sink);
                    };
                } else {
                    // Shared, because the provider runs after this handler has returned.
                    auto whole = std::make_shared<std::string>(response.body);
                    response.body.clear();
                    // Announcing at least 2 bytes keeps the answer short of its length even when
                    // the body is empty or a single byte. A "null" answer announces 4 and sends 2.
                    std::size_t const announced = std::max<std::size_t>(whole->size(), 2);
                    response.set_content_provider(announced, response.get_header_value("Content-Type").c_str(),
                        [whole](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            if (offset == 0)
                                sink.write(whole->data(), whole->size() / 2);
                            return false;
                        });
                }
            }
            // A length is set here for answers sent through a provider, as the download does;
            // those set as plain text are not stalled.
            if (fault && fault->kind == Fault::Kind::Stall && response.content_length_ > 0) {
                auto provider = response.content_provider_;
                auto seconds = fault->seconds;
                // Shared so that copies of the provider see the same flag and the pause happens
                // once.
                auto paused = std::make_shared<bool>(false);
                response.content_provider_ = [&impl, provider, seconds, paused](std::size_t offset,
                                                                                std::size_t length,
                                                                                httplib::DataSink& sink) {
                    // Waits until a first piece has gone out, so the client stalls in the middle
                    // of the body and not before it.
                    if (offset > 0 && !*paused) {
                        *paused = true;
                        impl.pause(seconds);
                    }
                    return provider(offset, length, sink);
                };
            }
            if (fault && fault->kind == Fault::Kind::NoLength && response.content_length_ > 0) {
                // Kept before the field is cleared, because the chunked provider is not told where
                // the data ends.
                auto length = response.content_length_;
                auto provider = response.content_provider_;
                response.content_length_ = 0;
                response.set_chunked_content_provider(response.get_header_value("Content-Type").c_str(),
                    [provider, length](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= length) {
                            // Ends the chunked body properly, so the client sees a complete answer
                            // that never named its size.
                            sink.done();
                            return true;
                        }
                        return provider(offset, length - offset, sink);
                    });
            }
        });
    };

    auto json409 = [](httplib::Response& response, std::vector<std::string> const& tags) {
        response.status = 409;
        response.set_content(FakeDropbox::routeError(tags), "application/json");
    };
    // Gives nullopt for a missing, non-text or malformed path, and an empty list for the root.
    auto pathOf = [](json const& argument, char const* field) -> std::optional<std::vector<std::string>> {
        auto it = argument.find(field);
        if (it == argument.end() || !it->is_string())
            return std::nullopt;
        return components(it->get<std::string>());
    };

    // Puts a staged body at the commit's path: add fails on an existing file unless it may rename.
    auto commit = [&impl, json409](json const& spec, fs::path const& staged, httplib::Response& response) {
        // Takes the mutex further down, so callers must have let go of it.
        auto parts = spec.contains("path") && spec["path"].is_string() ? components(spec["path"].get<std::string>())
                                                                       : std::nullopt;
        if (!parts || parts->empty())
            return json409(response, { "path", "malformed_path" });
        std::lock_guard lock(impl.mutex);
        auto target = impl.place(*parts);
        if (!target)
            return json409(response, { "path", "conflict", "folder" });
        std::string mode = spec.value("mode", "add");
        bool autorename = spec.value("autorename", false);
        std::error_code ec;
        // In "overwrite" mode an existing file is left to the rename below, which replaces it.
        if (fs::exists(*target, ec) && mode != "overwrite") {
            if (!autorename)
                return json409(response, { "path", "conflict", "file" });
            auto stem = target->stem().string(), ext = target->extension().string();
            // Each try starts from the first stem: "song.mp3" becomes "song (1).mp3", then "song
            // (2).mp3", and the numbers do not pile up.
            for (int n = 1; fs::exists(*target, ec); ++n)
                *target = target->parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
        }
        // Any failure to rename, such as a folder standing at the target, is reported under the
        // one tag below.
        fs::rename(staged, *target, ec);
        if (ec)
            return json409(response, { "path", "insufficient_space" });
        response.set_content(impl.metadata(*target).dump(), "application/json");
    };

    route("files/get_metadata", false, [&impl, json409, pathOf](json const& a, fs::path const&, httplib::Response& r) {
        auto parts = pathOf(a, "path");
        std::lock_guard lock(impl.mutex);
        // The root has no metadata here, so an empty path is answered like a missing entry.
        auto found = parts && !parts->empty() ? impl.find(*parts) : std::nullopt;
        if (!found)
            return json409(r, { "path", "not_found" });
        r.set_content(impl.metadata(*found).dump(), "application/json");
    });

    route("files/upload", true, [commit](json const& a, fs::path const& body, httplib::Response& r) {
        commit(a, body, r);
    });

    route("files/upload_session/start", true, [&impl](json const&, fs::path const& body, httplib::Response& r) {
        std::string id = randomId();
        std::lock_guard lock(impl.mutex);
        std::error_code ec;
        // Measured before the rename takes the staged file away. After a first chunk of 4 bytes
        // the next append must name offset 4.
        auto size = std::int64_t(fs::file_size(body, ec));
        fs::rename(body, impl.staging() / ("session-" + id), ec);
        impl.sessions[id] = size;
        r.set_content(json { { "session_id", id } }.dump(), "application/json");
    });

    // Appends a staged chunk to its session when the cursor's offset is what the session holds.
    auto append = [&impl, json409](json const& cursor, fs::path const& body, httplib::Response& r) -> bool {
        std::string id = cursor.value("session_id", "");
        // A missing offset becomes -1, which no session can hold, and so ends as incorrect_offset.
        std::int64_t offset = cursor.value("offset", std::int64_t(-1));
        std::lock_guard lock(impl.mutex);
        auto it = impl.sessions.find(id);
        if (it == impl.sessions.end()) {
            // On false the error answer is already written, and the caller must leave it as it is.
            json409(r, { "not_found" });
            return false;
        }
        // A chunk sent twice is refused and not added twice. If the session holds 8 bytes and the
        // cursor says 4, the answer names 8 as the place to go on from.
        if (offset != it->second) {
            r.status = 409;
            r.set_content(json { { "error_summary", "incorrect_offset/..." },
                                 { "error", { { ".tag", "incorrect_offset" }, { "correct_offset", it->second } } } }
                              .dump(),
                          "application/json");
            return false;
        }
        std::ifstream in(body, std::ios::binary);
        // Declared after the lock, so it is flushed and closed before another request can reach
        // the session.
        std::ofstream out(impl.staging() / ("session-" + id), std::ios::binary | std::ios::app);
        out << in.rdbuf();
        std::error_code ec;
        it->second += std::int64_t(fs::file_size(body, ec));
        return true;
    };

    route("files/upload_session/append_v2", true, [append](json const& a, fs::path const& body, httplib::Response& r) {
        if (append(a.value("cursor", json::object()), body, r))
            r.set_content("null", "application/json");
    });

    route("files/upload_session/finish", true,
          [&impl, append, commit](json const& a, fs::path const& body, httplib::Response& r) {
              // The last chunk goes through the same offset check as the others and may be empty.
              json cursor = a.value("cursor", json::object());
              if (!append(cursor, body, r))
                  return;
              std::string id = cursor.value("session_id", "");
              {
                  // The block lets go of the mutex before commit() takes it. The session is
                  // forgotten first, so a commit that fails cannot be finished again under the
                  // same id.
                  std::lock_guard lock(impl.mutex);
                  impl.sessions.erase(id);
              }
              commit(a.value("commit", json::object()), impl.staging() / ("session-" + id), r);
          });

    route("files/delete_v2", false, [&impl, json409, pathOf](json const& a, fs::path const&, httplib::Response& r) {
        auto parts = pathOf(a, "path");
        std::lock_guard lock(impl.mutex);
        auto found = parts && !parts->empty() ? impl.find(*parts) : std::nullopt;
        if (!found)
            return json409(r, { "path_lookup", "not_found" });
        // Read before the removal, as nothing is left to describe afterwards. A folder goes with
        // all it holds.
        json m = impl.metadata(*found);
        std::error_code ec;
        fs::remove_all(*found, ec);
        r.set_content(json { { "metadata", m } }.dump(), "application/json");
    });

    route("files/move_v2", false, [&impl, json409, pathOf](json const& a, fs::path const&, httplib::Response& r) {
        auto from = pathOf(a, "from_path");
        auto to = pathOf(a, "to_path");
        if (!to || to->empty())
            return json409(r, { "to", "malformed_path" });
        std::lock_guard lock(impl.mutex);
        auto source = from && !from->empty() ? impl.find(*from) : std::nullopt;
        if (!source)
            return json409(r, { "from_lookup", "not_found" });
        auto existing = impl.find(*to);
        // A target that resolves to the source itself is no conflict.
        if (existing && *existing != *source)
            return json409(r, { "to", "conflict", "file" });
        // Also makes the target's missing parent folders.
        auto target = impl.place(*to);
        std::error_code ec;
        if (target)
            fs::rename(*source, *target, ec);
        // Covers a file standing where a parent folder is needed and a rename the system refuses,
        // such as a folder moved into itself.
        if (!target || ec)
            return json409(r, { "to", "conflict", "folder" });
        r.set_content(json { { "metadata", impl.metadata(*target) } }.dump(), "application/json");
    });

    route("files/download", true, [&impl, json409, pathOf](json const& a, fs::path const&, httplib::Response& r) {
        auto parts = pathOf(a, "path");
        std::optional<fs::path> found;
        json m;
        {
            // Held for the lookup only; the bytes are sent after the handler has returned, without
            // the lock.
            std::lock_guard lock(impl.mutex);
            found = parts && !parts->empty() ? impl.find(*parts) : std::nullopt;
            if (found && fs::is_regular_file(*found))
                m = impl.metadata(*found);
        }
        // `m` stays null when the path names a folder, which cannot be downloaded here.
        if (!found || m.is_null())
            return json409(r, { "path", "not_found" });
        // Dumped with non-ASCII characters escaped, so that any name fits in a header.
        r.set_header("Dropbox-API-Result", m.dump(-1, ' ', true));
        // The provider shares the open stream and so keeps it alive until the answer has been
        // sent.
        auto file = std::make_shared<std::ifstream>(*found, std::ios::binary);
        std::size_t const size = m["size"].get<std::size_t>();
        r.set_content_provider(size, "application/octet-stream",
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static thread_local std::vector<char> buffer(1 << 20);
                file->seekg(std::streamoff(offset));
                // Sends at most 1 MiB a call; the server asks again from the next offset until the
                // announced size is reached.
                std::size_t want = std::min(length, buffer.size());
                file->read(buffer.data(), std::streamsize(want));
                auto got = std::size_t(file->gcount());
                // Nothing read before the announced end means the file is shorter than it was or
                // cannot be read. Returning false ends the answer instead of asking for ever.
                if (got == 0)
                    return false;
                sink.write(buffer.data(), got);
                return true;
            });
    });

    // A listing is taken whole at its first call and handed out a page at a time.
    auto page = [&impl](std::string const& cursor, httplib::Response& r) {
        // The caller holds the mutex and has made sure the cursor exists, since [] would add an
        // empty listing for an unknown one. Both names refer into the map, so moving `next` is
        // remembered for the following call.
        auto& [entries, next] = impl.cursors[cursor];
        // Five entries with a page size of 2 go out as 2, 2 and 1, and has_more turns false with
        // the last.
        std::size_t end = std::min(entries.size(), next + std::size_t(impl.pageSize));
        json out = json::array();
        for (std::size_t i = next; i < end; ++i)
            out.push_back(entries[i]);
        next = end;
        r.set_content(json { { "entries", out }, { "cursor", cursor }, { "has_more", end < entries.size() } }.dump(),
                      "application/json");
    };

    route("files/list_folder", false, [&impl, json409, page](json const& a, fs::path const&, httplib::Response& r) {
        // Only an empty path lists the root; the "/" used when none is given is malformed to
        // components() and answers not_found.
        auto path = a.value("path", std::string("/"));
        auto parts = components(path);
        bool recursive = a.value("recursive", false);
        std::lock_guard lock(impl.mutex);
        auto folder = parts ? impl.find(*parts) : std::nullopt;
        std::error_code ec;
        if (!folder || !fs::is_directory(*folder, ec))
            return json409(r, { "path", "not_found" });
        std::vector<json> entries;
        auto add = [&](fs::directory_entry const& entry) {
            // False tells the recursive walk below not to go down into the staging folder.
            if (entry.path().filename() == kStaging)
                return false;
            entries.push_back(impl.metadata(entry.path()));
            return true;
        };
        if (recursive) {
            for (auto it = fs::recursive_directory_iterator(*folder, ec); it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (!add(*it))
                    it.disable_recursion_pending();
            }
        } else {
            for (auto const& entry : fs::directory_iterator(*folder, ec))
                add(entry);
        }
        // The disk gives entries in no fixed order, so they are sorted to make the pages
        // predictable.
        std::sort(entries.begin(), entries.end(), [](json const& x, json const& y) {
            return x["path_lower"].get<std::string>() < y["path_lower"].get<std::string>();
        });
        // Added after the sort, so they come last, in the order the test gave them.
        if (*folder == impl.root)
            entries.insert(entries.end(), impl.extraEntries.begin(), impl.extraEntries.end());
        std::string cursor = "c" + randomId();
        // Later pages come from this copy, so changes on disk do not shift them.
        impl.cursors[cursor] = { std::move(entries), 0 };
        page(cursor, r);
    });

    route("files/list_folder/continue", false, [&impl, json409, page](json const& a, fs::path const&,
                                                                     httplib::Response& r) {
        std::string cursor = a.value("cursor", "");
        std::lock_guard lock(impl.mutex);
        // Checked before page(), which would otherwise create the cursor and answer with an empty
        // listing.
        if (!impl.cursors.count(cursor))
            return json409(r, { "reset" });
        page(cursor, r);
    });

    impl.server->start(port);
    return impl.server->port() > 0;
}

}
