/*
 * Offers recorded audio files to a browser over HTTP and takes uploads and delete requests back.
 * buildWifiFileList turns paths into entries, and setFiles publishes them as one unchanging
 * snapshot that the request threads read. The handler admits a request by access key or session
 * cookie, chooses how its body is received, and acts once the body is complete. Changes to the
 * library go to the delegate through the main loop, and the reply is sent after the delegate
 * returns. The shared state is held by the server, its handler and queued tasks, so it outlives a
 * server destroyed in between.
 */
#include "VORNMurmurcase/export/WifiTransferServer.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "net/HttpServer.h"
#include "net/ServiceAdvertiser.h"

namespace {

// The comparison is case-sensitive, so a file ending in ".MP3" is not offered.
bool hasRecordExtension(std::string const& path)
{
    auto endsWith = [&](std::string_view s) {
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith(".mp3") || endsWith(".wav") || endsWith(".amr");
}

// The length test must come first, since std::equal reads as many characters from b as a has. The
// casts are needed because std::tolower is undefined for negative values.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Looks at all characters even after a difference, so the time taken does not tell how much of a
// guess was right. Different lengths return at once, which reveals little, as keys and session
// tokens have fixed lengths.
bool sameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string randomText(std::size_t length, std::string_view alphabet)
{
    std::random_device device;
    // Both bounds are included, so 62 characters give indexes 0 to 61. The alphabet must not be
    // empty, or the upper bound would wrap around.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(alphabet[pick(device)]);
    return out;
}

constexpr char kCookie[] = "wifisession";
constexpr std::size_t kMostFormBytes = 64 * 1024;

net::HttpHeaders withRanges(net::HttpHeaders headers)
{
    headers.emplace_back("Accept-Ranges", "bytes");
    return headers;
}

net::ServerResponse errorResponse(int status)
{
    return net::ServerResponse::empty(status, withRanges({}));
}

// A form body that is not multipart, kept whole (it is small).
class FormBody : public net::RequestBody {
public:
    std::optional<net::ServerResponse> write(std::string_view piece) override
    {
        // Tested before appending, so the text does not grow past 65536 bytes; a body of exactly
        // that size still fits.
        if (text.size() + piece.size() > kMostFormBytes)
            return errorResponse(413);
        text.append(piece);
        return std::nullopt;
    }

    // Pairs of key=value joined by "&": keys in lower case, values as sent.
    std::optional<std::string> value(std::string const& key) const
    {
        // Works on views into the stored text and cuts off one pair per round. For the key
        // "_method", the body "a=1&_METHOD=delete" gives "delete". The key asked for must be in
        // lower case, because only the names in the body are converted.
        std::string_view rest = text;
        std::optional<std::string> found;
        while (!rest.empty()) {
            auto amp = rest.find('&');
            std::string_view pair = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            auto eq = pair.find('=');
            // A pair with no "=" or with more than one, such as "a=b=c", is logged and skipped;
            // the pairs after it still count.
            if (eq == std::string_view::npos || pair.find('=', eq + 1) != std::string_view::npos) {
                fnd::logLine("misformat parameters in POST:" + std::string(pair));
                continue;
            }
            std::string k(pair.substr(0, eq));
            std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            // If a key is repeated, its first value is kept.
            if (k == key && !found)
                found = std::string(pair.substr(eq + 1));
        }
        return found;
    }

    std::string text;
};

std::string contentTypeFor(std::string const& path)
{
    static std::unordered_map<std::string, std::string> const types {
        { "html", "text/html; charset=utf-8" }, { "js", "text/javascript; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },   { "png", "image/png" },
        { "ico", "image/x-icon" },              { "svg", "image/svg+xml" },
    };
    // The text after the last dot decides, in lower case only. Names without a dot and unknown
    // extensions are served as plain bytes.
    auto dot = path.rfind('.');
    auto it = dot == std::string::npos ? types.end() : types.find(path.substr(dot + 1));
    return it == types.end() ? "application/octet-stream" : it->second;
}

}

// Uses two layouts, both ending in hundredths of a second: hours with two digits above one hour,
// and otherwise minutes without padding.
std::string wifiDurationText(double durationMs)
{
    double const u = durationMs / 1000.0;
    // Exactly one hour is still in the short form and gives "60:00:00".
    if (u > 3600) {
        auto const h = std::int64_t(std::floor(u / 3600));
        auto const m = std::int64_t(std::floor((u - 3600.0 * double(h)) / 60));
        auto const s = std::int64_t(std::floor(u)) % 60;
        // 3725450 ms leaves 450 ms, so 45 hundredths, and the whole text is "01:02:05:45".
        auto const c = (std::int64_t(std::floor(durationMs)) % 1000) / 10;
        char text[64];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:%2.2d", int(h), int(m), int(s), int(c));
        return text;
    }
    auto const whole = std::int64_t(std::floor(u));
    auto const c = (std::int64_t(std::floor(u * 1000)) % 1000) / 10;
    char text[64];
    // 65500 ms is 65 whole seconds and 50 hundredths, which gives "1:05:50".
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(whole / 60), int(whole % 60), int(c));
    return text;
}

// Units are decimal and rounded down, so 999 bytes show as "0 kB". Megabytes appear only for
// records longer than an hour: 45300000 bytes are "45 MB" there, but "45300 kB" for a shorter
// record.
std::string wifiSizeText(std::uint64_t bytes, double durationMs)
{
    std::uint64_t const kB = bytes / 1000;
    if (durationMs / 1000.0 > 3600 && kB > 1000)
        return std::to_string(kB / 1000) + " MB";
    return std::to_string(kB) + " kB";
}

// Keeps the order of the offered paths and drops those outside the root, without a record
// extension, repeated, or not regular files. The entry numbers count the files kept, so they have
// no gaps.
std::vector<WifiOfferedFile> buildWifiFileList(std::string const& root, std::vector<std::string> const& offered,
                                               std::function<double(std::string const&)> const& durationMs)
{
    std::vector<WifiOfferedFile> files;
    std::unordered_set<std::string> seen;
    // The slash is part of the prefix, so "/Docs2/a.mp3" is not taken for a file inside "/Docs".
    std::string const prefix = root + "/";
    for (auto const& path : offered) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string relative = path.substr(prefix.size());
        if (!hasRecordExtension(relative) || !seen.insert(path).second)
            continue;
        auto attributes = fnd::FileManager::linkAttributes(path);
        if (!attributes || !attributes->isRegularFile)
            continue;
        // Without a duration function the length is 0 and is shown as "0:00:00".
        double const ms = durationMs ? durationMs(path) : 0;
        // The runs of one, two and three "$" separate number, relative path, duration and size, as
        // in "1$Work/Memo.mp3$$1:05:50$$$524 kB".
        std::string entry = std::to_string(files.size() + 1) + "$" + relative + "$$" + wifiDurationText(ms) + "$$$" +
                            wifiSizeText(attributes->size, ms);
        // The relative path is moved away here, so the entry text has to be built before this
        // line.
        files.push_back({ std::move(entry), std::move(relative), path });
    }
    return files;
}

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    auto const b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xC3 starts two bytes, while a continuation byte such as
    // 0x80 cannot start a sequence and gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Refuses a sequence cut off by the end of the text, and the lead bytes 0xC0 and 0xC1, which
    // could only encode ASCII in a longer form.
    if (n == 0 || i + n > s.size() || (n == 2 && b < 0xc2))
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    // At the last byte this falls back to the byte itself. That does not matter, since the value
    // is used only for three and four byte sequences, whose length has been checked.
    auto const b1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    // Refuses overlong forms after 0xE0 and 0xF0, the surrogates from 0xED 0xA0 on, and values
    // above U+10FFFF.
    if ((n == 3 && ((b == 0xe0 && b1 < 0xa0) || (b == 0xed && b1 >= 0xa0))) ||
        (n == 4 && ((b == 0xf0 && b1 < 0x90) || b > 0xf4 || (b == 0xf4 && b1 >= 0x90))))
        return 0;
    return n;
}

// A JSON string: quotes, backslashes and control characters escaped, bytes that are not UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        char const c = s[i];
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
            ++i;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Six characters and the closing zero need 7 bytes, so the buffer is large enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
            ++i;
        } else if (std::size_t n = utf8Length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // One bad byte yields one replacement character, and reading goes on at the very next
            // byte, so a valid character after it is kept.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out.push_back('"');
}

}

// The id is the index from 0, whereas the number inside the entry starts at 1: the first file has
// "id":0 and a name that begins with "1$".
std::string wifiListJson(std::vector<WifiOfferedFile> const& files)
{
    std::string out = "[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += i ? ",{\"name\":" : "{\"name\":";
        appendJsonString(out, files[i].entry);
        out += ",\"id\":" + std::to_string(i) + "}";
    }
    return out + "]";
}

WifiServerSettings WifiServerSettings::fromDefaults()
{
    WifiServerSettings s;
    auto& defaults = fnd::UserDefaults::standard();
    if (auto address = defaults.stringForKey("wifiServerAddress"); !address.empty())
        s.address = address;
    // Tells a port that was not set from a stored 0. Zero is accepted; start() then reads back the
    // port actually in use.
    if (!defaults.objectForKey("wifiServerPort").isNull()) {
        auto port = defaults.integerForKey("wifiServerPort");
        // Checked before narrowing to 16 bits, where 70000 would turn into 4464.
        if (port >= 0 && port <= 65535)
            s.port = std::uint16_t(port);
    }
    s.docroot = fnd::path::appendingPathComponent(fnd::Locations::bundle(), "docroot");
    s.uploadFolder = fnd::path::appendingPathComponent(fnd::Locations::tmp(), "WifiUploads");
    return s;
}

// What the request threads and the main thread share. `delegate` is read and cleared on the main thread only.
struct WifiTransferServer::State {
    WifiServerSettings settings;
    // Set in the constructor, before there are request threads, and not changed afterwards, so it
    // is read without the lock.
    std::string key;
    std::string networkHost;   // the first network address when listening on all of them
    WifiTransferDelegate* delegate = nullptr;
    // Atomic because request threads read it in fromOwnPage while start() and stop() write it.
    std::atomic<std::uint16_t> port { 0 };

    // The list text and the path table are replaced together, so a request does not see a list
    // that disagrees with the files it can fetch.
    struct Snapshot {
        std::string json;
        std::unordered_map<std::string, std::string> paths;   // relative path -> full path
    };
    // Guards the snapshot pointer and the sessions. It is not recursive, so no method that locks
    // it may be called while it is held.
    std::mutex mutex;
    std::shared_ptr<Snapshot const> snapshot = std::make_shared<Snapshot>(Snapshot { "[]", {} });
    // Lives as long as the state and is not emptied by stop(), so a browser keeps its session when
    // the server is started again.
    std::set<std::string> sessions;

    // The lock covers just the copying of the pointer. The caller's copy keeps its snapshot alive
    // even if setFiles puts in a new one meanwhile.
    std::shared_ptr<Snapshot const> files()
    {
        std::lock_guard lock(mutex);
        return snapshot;
    }

    bool listensOnAll() const { return settings.address == "0.0.0.0"; }
    std::string shownHost() const { return listensOnAll() ? networkHost : settings.address; }

    bool hasSession(net::ServerRequest const& r)
    {
        auto cookie = r.cookie(kCookie);
        if (!cookie)
            return false;
        std::lock_guard lock(mutex);
        return std::any_of(sessions.begin(), sessions.end(), [&](auto const& s) { return sameSecret(s, *cookie); });
    }

    bool hasKey(net::ServerRequest const& r) const
    {
        auto k = r.queryValue("key");
        return k && sameSecret(*k, key);
    }

    // The session cookie for a request that came in with the key but without a session.
    net::HttpHeaders sessionHeaders(net::ServerRequest const& r)
    {
        // No cookie is issued to a request that already has a session, so repeated visits with the
        // key do not add tokens.
        if (!hasKey(r) || hasSession(r))
            return {};
        std::string token = randomText(32, "0123456789abcdef");
        {
            // The lock is taken only now because hasSession above takes the same mutex.
            std::lock_guard lock(mutex);
            sessions.insert(token);
        }
        // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps browsers from
        // attaching it to requests started by other sites.
        return { { "Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" } };
    }

    // A POST comes from this server's own page: its Origin, else its Referer, names this server.
    bool fromOwnPage(net::ServerRequest const& r) const
    {
        std::vector<std::string> hosts;
        if (auto shown = shownHost(); !shown.empty())
            hosts.push_back(shown);
        // A server on all addresses or on loopback can be opened under either loopback name, so
        // both count as its own.
        if (listensOnAll() || settings.address.rfind("127.", 0) == 0) {
            hosts.push_back("127.0.0.1");
            hosts.push_back("localhost");
        }
        std::vector<std::string> origins;
        for (auto const& h : hosts)
            origins.push_back(std::string("http://").append(h).append(":").append(std::to_string(port.load())));
        auto own = [&](std::string_view origin) {
            return std::find(origins.begin(), origins.end(), origin) != origins.end();
        };
        // An Origin header settles the matter by itself; the Referer is consulted only when there
        // is none.
        if (auto origin = r.header("Origin"))
            return own(*origin);
        if (auto referer = r.header("Referer")) {
            std::string_view ref = *referer;
            auto slash = ref.find('/', 7);
            return ref.rfind("http://", 0) == 0 && slash != std::string_view::npos && own(ref.substr(0, slash));
        }
        // A POST with neither header is refused.
        return false;
    }
};

// Works in two steps: headersReceived decides from the headers alone, before any body is stored,
// and requestComplete acts on the body. Request threads do not touch the delegate; they hand the
// work and the reply to the main loop.
class WifiTransferServer::Handler : public net::HttpHandler {
public:
    explicit Handler(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // A returned response answers the request at once. Returning nothing with a body set lets the
    // data be received into that body, and requestComplete follows.
    std::optional<net::ServerResponse> headersReceived(net::ServerRequest const& r,
                                                       std::unique_ptr<net::RequestBody>& body) override
    {
        if (r.version != "HTTP/1.1")
            return errorResponse(505);
        if (!m_state->hasKey(r) && !m_state->hasSession(r))
            return errorResponse(403);
        bool const post = r.method == "POST";
        // A browser may be made to post from a foreign page, so for a POST the key or session is
        // not enough.
        if (post && !m_state->fromOwnPage(r))
            return errorResponse(403);
        if (!isFileResource(r.path)) {
            if (r.method != "GET" && r.method != "HEAD")
                return errorResponse(405);
            return page(r);
        }
        if (r.method == "GET")
            return fileGet(r);
        if (!post)
            return errorResponse(405);
        auto type = r.header("Content-Type").value_or("");
        // Only the start is compared, because the boundary follows the type. A missing header is
        // treated as a small form.
        if (type.rfind("multipart/form-data", 0) != 0) {
            body = std::make_unique<FormBody>();
            return std::nullopt;
        }
        auto free = fnd::FileManager::freeSpace(m_state->settings.uploadFolder).value_or(0);
        // The values are unsigned, so the margin is subtracted only if it fits: 300 free with a
        // margin of 200 leaves 100, while 100 free leaves 0 and does not wrap around.
        std::uint64_t const room = free > m_state->settings.freeSpaceMargin ? free - m_state->settings.freeSpaceMargin : 0;
        // Refuses a too large upload before its data is sent. Without this header the limit given
        // to the receiver still applies.
        if (auto length = r.header("Content-Length"); length && std::strtoull(length->c_str(), nullptr, 10) > room)
            return errorResponse(413);
        auto receiver = net::MultipartFileReceiver::make(type, m_state->settings.uploadFolder, room, !isOldMSIE(r));
        if (!receiver)
            return errorResponse(400);
        body = std::move(receiver);
        return std::nullopt;
    }

    void requestComplete(net::ServerRequest const& r, net::RequestBody* body,
                         std::shared_ptr<net::Reply> reply) override
    {
        // Made once up front and then moved into whichever redirect is sent. The error replies go
        // out without it.
        auto cookie = m_state->sessionHeaders(r);
        if (auto* form = dynamic_cast<FormBody*>(body)) {
            // HTML forms can send only GET and POST, so a deletion arrives as a POST with the
            // field "_method" set to "delete".
            auto method = form->value("_method");
            if (!method || !equalsNoCase(*method, "delete")) {
                reply->send(errorResponse(400));
                return;
            }
            auto name = nameAfterFiles(r.path);
            auto files = m_state->files();
            // Only names in the current snapshot reach the delegate. For any other name, such as a
            // file already deleted, the browser is just sent back to the list.
            if (!name || name->empty() || !files->paths.count(*name)) {
                reply->send(redirect(std::move(cookie)));
                return;
            }
            // The reply waits for the delegate, so the browser does not reload the list before the
            // deletion has been handled.
            onMain([state = m_state, name = *name, reply, cookie = std::move(cookie)]() mutable {
                if (state->delegate)
                    state->delegate->fileShouldDelete(name);
                reply->send(redirect(std::move(cookie)));
            });
            return;
        }
        auto* upload = dynamic_cast<net::MultipartFileReceiver*>(body);
        // A request without a body also ends here, since the cast of a null pointer gives null.
        if (!upload || !upload->isComplete()) {
            reply->send(errorResponse(400));
            return;
        }
        if (upload->fieldName() != "newfile" || upload->fileName().empty()) {
            reply->send(redirect(std::move(cookie)));
            return;
        }
        std::string fileName = upload->fileName();
        // Recognizes a full Windows path by its drive or by two leading backslashes. From such a
        // browser "C:\Music\a.mp3" becomes "a.mp3"; other browsers' names are left alone.
        bool const drive = fileName.size() > 2 && std::isalpha(static_cast<unsigned char>(fileName[0])) &&
                           fileName[1] == ':' && fileName[2] == '\\';
        if ((drive || fileName.rfind("\\\\", 0) == 0) && isOldMSIE(r))
            fileName = fileName.substr(fileName.rfind('\\') + 1);
        onMain([state = m_state, fileName, temp = upload->takeFile(), reply, cookie = std::move(cookie)]() mutable {
            if (state->delegate)
                state->delegate->newFileDidUpload(fileName, temp);
            // A file that the delegate did not move away, or that arrived after the delegate was
            // gone, is removed so that uploads do not pile up in the temporary folder.
            if (fnd::FileManager::exists(temp))
                fnd::FileManager::remove(temp);
            reply->send(redirect(std::move(cookie)));
        });
    }

private:
    // Old browsers of one maker sent the file's whole Windows path, unescaped.
    static bool isOldMSIE(net::ServerRequest const& r)
    {
        static std::regex const msie("MSIE .* Windows ");
        return std::regex_search(r.header("User-Agent").value_or(""), msie);
    }

    static void onMain(std::function<void()> task) { fnd::DispatchQueue::main().async(std::move(task)); }

    // The first segment (up to the next "/" or ".") is "files", in any case.
    static bool isFileResource(std::string_view path)
    {
        if (path.empty() || path[0] != '/')
            return false;
        auto end = path.find_first_of("/.", 1);
        // In "/files/a.mp3" the segment ends at index 6, so 5 characters are compared.
        // "/files.html" counts as a file resource too, but "/filesystem" does not.
        return equalsNoCase(path.substr(1, end == std::string_view::npos ? path.npos : end - 1), "files");
    }

    // The percent-decoded name after "/files/"; nullopt when the path has no such segment or cannot be decoded.
    static std::optional<std::string> nameAfterFiles(std::string_view path)
    {
        // Relies on isFileResource having matched the first segment, so index 6 is the place right
        // after "/files". "/files/Work%2Fa.mp3" gives "Work/a.mp3", and "/files/" gives an empty
        // name, which the callers handle.
        if (path.size() < 7 || path[6] != '/')
            return std::nullopt;
        return net::percentDecode(path.substr(7));
    }

    static net::ServerResponse redirect(net::HttpHeaders headers)
    {
        headers.emplace_back("Location", "/");
        headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        // The 302 makes the browser fetch the list page after a POST, so reloading that page does
        // not send the form again.
        auto r = net::ServerResponse::text(
            302, "<html><body>Redirecting you to <a href=\"/\">the file list</a>.</body></html>\n",
            withRanges(std::move(headers)));
        r.close = true;
        return r;
    }

    net::ServerResponse fileGet(net::ServerRequest const& r)
    {
        auto cookie = m_state->sessionHeaders(r);
        auto files = m_state->files();
        if (equalsNoCase(r.path, "/files")) {
            cookie.emplace_back("Content-Type", "text/plain; charset=utf-8");
            // The list changes as records come and go, so the browser must ask again each time and
            // shared caches must not keep it.
            cookie.emplace_back("Cache-Control", "private, max-age=0, must-revalidate");
            auto response = net::ServerResponse::text(200, files->json, withRanges(std::move(cookie)));
            response.close = true;
            return response;
        }
        auto name = nameAfterFiles(r.path);
        if (!name || name->empty())
            return errorResponse(404);
        // The name is looked up as a key and not joined to a folder, so a request can reach only
        // the files that were offered.
        auto it = files->paths.find(*name);
        if (it == files->paths.end())
            return errorResponse(404);
        auto response = net::fileResponse(it->second, r.header("Range"), std::move(cookie));
        // A file that cannot be opened any more, although it is still in the snapshot, is answered
        // with 404.
        return response ? std::move(*response) : errorResponse(404);
    }

    net::ServerResponse page(net::ServerRequest const& r)
    {
        // Decoding comes before the segment check below, so a ".." written as "%2e%2e" is caught
        // as well.
        auto decoded = net::percentDecode(r.path);
        if (!decoded)
            return errorResponse(404);
        std::string relative = *decoded;
        // For "/" nothing is left and the name becomes "index.html"; "/help/" becomes
        // "help/index.html".
        relative.erase(0, relative.find_first_not_of('/'));
        if (relative.empty() || relative.back() == '/')
            relative += "index.html";
        // Nothing outside the page folder: no "..", no empty or "." segments, no NUL.
        std::string_view rest = relative;
        while (!rest.empty()) {
            auto slash = rest.find('/');
            auto segment = rest.substr(0, slash);
            if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != segment.npos)
                return errorResponse(404);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        auto headers = m_state->sessionHeaders(r);
        std::string const path = m_state->settings.docroot + "/" + relative;
        headers.emplace_back("Content-Type", contentTypeFor(path));
        auto response = net::fileResponse(path, r.header("Range"), std::move(headers));
        return response ? std::move(*response) : errorResponse(404);
    }

    std::shared_ptr<State> m_state;
};

WifiTransferServer::WifiTransferServer(WifiServerSettings settings, WifiTransferDelegate* delegate)
    : m_state(std::make_shared<State>())
{
    m_state->settings = std::move(settings);
    m_state->delegate = delegate;
    // A new key is drawn for each server object, so addresses shown by an earlier one stop
    // working.
    m_state->key = randomText(8, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

WifiTransferServer::~WifiTransferServer()
{
    // The server is stopped before the delegate is cleared. Tasks still waiting in the main loop
    // hold the state themselves, find the delegate null and skip it, which requires destruction on
    // the main thread.
    stop();
    m_state->delegate = nullptr;
}

// Calling it on a running server changes nothing and succeeds. The upload folder is made first,
// and if that fails no server is created.
fnd::Status WifiTransferServer::start()
{
    if (m_server && m_server->isRunning())
        return fnd::Status::success();
    if (auto made = fnd::FileManager::createPrivateDirectory(m_state->settings.uploadFolder); !made)
        return made;
    // Written before the server exists, because request threads read it without a lock.
    m_state->networkHost = m_state->listensOnAll() ? net::firstNonLoopbackIPv4() : std::string();
    m_server = std::make_unique<net::HttpServer>(
        net::HttpServerOptions { m_state->settings.address, m_state->settings.port, 4 },
        std::make_shared<Handler>(m_state));
    auto started = m_server->start();
    // Read back from the server, since the settings may hold 0. fromOwnPage and pageAddress need
    // the real number.
    m_state->port = m_server->port();
    // Loopback is not on the network: nothing to advertise.
    if (started && m_state->settings.address.rfind("127.", 0) != 0)
        m_advertiser = net::ServiceAdvertiser::make("_http._tcp", "", m_state->port);
    return started;
}

// The advertisement is withdrawn first, so that no one is directed to a server that is closing. A
// second call, or one before start(), does no harm.
void WifiTransferServer::stop()
{
    m_advertiser.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
    m_state->port = 0;
}

bool WifiTransferServer::isRunning() const
{
    return m_server && m_server->isRunning();
}

std::uint16_t WifiTransferServer::port() const
{
    return m_state->port.load();
}

std::string const& WifiTransferServer::accessKey() const
{
    return m_state->key;
}

std::string WifiTransferServer::shownHost() const
{
    // Covers the time before start(), or a start without a network: the address is looked up
    // afresh and not taken from the state.
    if (m_state->listensOnAll() && m_state->networkHost.empty())
        return net::firstNonLoopbackIPv4();
    return m_state->shownHost();
}

// Gives the address with the key in it, so that opening it once also earns the session cookie. The
// result is empty when there is no host to show.
std::string WifiTransferServer::pageAddress() const
{
    std::string host = shownHost();
    if (host.empty())
        return {};
    // Before the start the configured port is shown, because the stored one is 0 until then.
    std::uint16_t const p = isRunning() ? port() : m_state->settings.port;
    return "http://" + host + ":" + std::to_string(p) + "/?key=" + m_state->key;
}

// Builds the new snapshot without the lock and holds it just for the exchange, so requests are
// hardly delayed. Requests already under way finish with the old list.
void WifiTransferServer::setFiles(std::vector<WifiOfferedFile> files)
{
    auto snapshot = std::make_shared<State::Snapshot>();
    snapshot->json = wifiListJson(files);
    // emplace keeps the first file if two share a relative path.
    for (auto& f : files)
        snapshot->paths.emplace(f.relativePath, f.fullPath);
    std::lock_guard lock(m_state->mutex);
    m_state->snapshot = std::move(snapshot);
}
