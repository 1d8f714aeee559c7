/*
 * Turns a composed message into a MIME file on disk and then passes it on. MailComposer gathers
 * the fields; send() writes the file into the outbox first and only then picks the way out, SMTP
 * through libcurl when a server is set, xdg-email otherwise. save() writes the same kind of file
 * into the drafts folder and stops there. The helpers at the top make text fit for headers, and
 * writeMimeMessage() applies them, so callers may pass raw subjects and names. send(), save() and
 * cancel() end in finish(), which calls the delegate last.
 */
#include "services/MailComposer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "security/Keychain.h"

extern char** environ;

namespace svc {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineBytes = 57;                 // 76 characters of base64 a line
// Must stay a multiple of 57: a full block then ends on a whole base64 line, and as 57 divides by
// 3 no "=" padding appears before the end of the file.
constexpr std::size_t kBlockBytes = kLineBytes * 16384;   // about 0.9 MB read at a time

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. A short last group is
// padded: "Hi" (0x48 0x69) gives the indexes 18, 6 and 36, so "SGk=". With `lines` set, the output
// is broken after every 57 input bytes.
std::string base64(std::string_view in, bool lines)
{
    std::string out;
    out.reserve(in.size() / 3 * 4 + in.size() / kLineBytes * 2 + 8);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = std::uint8_t(in[i]) << 16;
        std::size_t n = std::min<std::size_t>(3, in.size() - i);
        if (n > 1)
            v |= std::uint8_t(in[i + 1]) << 8;
        if (n > 2)
            v |= std::uint8_t(in[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += n > 1 ? kBase64[(v >> 6) & 63] : '=';
        out += n > 2 ? kBase64[v & 63] : '=';
        // No break after the last line, so callers add the closing one themselves.
        if (lines && (i + 3) % kLineBytes == 0 && i + 3 < in.size())
            out += "\r\n";
    }
    return out;
}

// Each such byte becomes one space, so CR LF leaves two. Without this, a line break in a subject
// could begin a header of its own.
std::string withoutLineBreaks(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return text;
}

bool isPlainAscii(std::string const& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// A header's text: as it is when plain ASCII, else one encoded word per 45 bytes (whole UTF-8 characters).
std::string headerText(std::string const& raw)
{
    std::string text = withoutLineBreaks(raw);
    // Text that holds "=?" is encoded even when it is ASCII, since a mail reader could take it for
    // an encoded word.
    if (isPlainAscii(text) && text.find("=?") == std::string::npos)
        return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // 45 bytes make 60 base64 characters, and with the 12 of the wrapping 72, under the limit
        // of 75 for an encoded word.
        std::size_t end = std::min(text.size(), i + 45);
        // Moves the cut back to the start of a UTF-8 character: with 44 letters followed by a
        // two-byte "é", the cut goes from 45 to 44 and the "é" opens the next word.
        while (end < text.size() && (std::uint8_t(text[end]) & 0xc0) == 0x80)
            --end;
        // The line break and space fold the header; readers drop the white space between
        // neighbouring encoded words, so the pieces join up again.
        out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + base64(text.substr(i, end - i), false) + "?=";
        i = end;
    }
    return out;
}

// filename*=UTF-8''... of RFC 2231: every byte but the unreserved ones percent-encoded.
std::string extendedValue(std::string const& raw)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string out = "UTF-8''";
    // Works byte by byte: "a b.txt" becomes UTF-8''a%20b.txt, and a two-byte character becomes two
    // escapes.
    for (unsigned char c : raw) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The plain name for the quoted name= parameter, beside the full one from extendedValue(). Quotes
// and backslashes would disturb the quoting, so they become "_" as well; "é.txt" turns into
// "__.txt", one mark for each byte.
std::string asciiName(std::string const& raw)
{
    std::string out;
    for (unsigned char c : raw)
        out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? char(c) : '_';
    return out;
}

// Parameters do not pass: "text/plain; charset=utf-8" fails on the semicolon, and the attachment
// is then sent as application/octet-stream.
bool isSafeMimeType(std::string const& type)
{
    if (type.empty() || type.find('/') == std::string::npos)
        return false;
    for (unsigned char c : type)
        if (!std::isalnum(c) && c != '/' && c != '-' && c != '.' && c != '+')
            return false;
    return true;
}

// 96 random bits as 24 hex digits; used for the boundary, the Message-ID and the file names.
std::string randomToken()
{
    std::random_device rd;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x%08x%08x", rd(), rd(), rd());
    return buf;
}

// The time is taken in UTC, which is why the offset can be a fixed +0000.
std::string dateHeader()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return buf;
}

// Closes the descriptor on every return path. It must not be copied, as both copies would close
// the same number; a negative value is left alone.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string joinedAddresses(std::vector<std::string> const& to)
{
    std::string out;
    for (auto const& a : to)
        if (isSafeMailAddress(a))
            out += (out.empty() ? "" : ", ") + a;
    return out;
}

std::string privateFolder(std::string const& name)
{
    std::string folder = fnd::Locations::library() + "/" + name;
    fnd::FileManager::createPrivateDirectory(folder);
    return folder;
}

// Lets libcurl parse the address, so the host is read by the same library that will connect. Gives
// an empty string when the address does not parse; the host text belongs to curl and is copied
// before it is freed.
std::string hostOf(std::string const& url)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK
        || curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string out = host;
    curl_free(host);
    return out;
}

// Walks the colon-separated folders: in "/usr/bin:/bin" the entries are 0 to 8 and 9 to 13, then
// start is 14 and the loop ends. Empty entries are skipped.
bool programOnPath(std::string const& name)
{
    char const* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}

// An unset variable and an empty one look the same; for the server, both lead to the mail program.
MailSettings MailSettings::fromEnvironment()
{
    auto env = [](char const* name) {
        char const* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    return {env("MURMURCASE_MAIL_SERVER"), env("MURMURCASE_MAIL_FROM"), env("MURMURCASE_MAIL_USER")};
}

bool isSafeMailAddress(std::string const& address)
{
    // Addresses are also passed to xdg-email as arguments, where a leading "-" would be read as an
    // option.
    if (address.empty() || address.front() == '-' || address.size() > 254)
        return false;
    std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7f || std::string_view("<>()[]\\,;:\"").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

bool isLoopbackServer(std::string const& url)
{
    std::string host = hostOf(url);
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "localhost" || host == "[::1]" || host == "::1";
}

fnd::Status writeMimeMessage(MailMessage const& message, std::string const& path)
{
    // The mode given here counts only for a new file, hence the fchmod after it for one that was
    // already there. O_NOFOLLOW makes the open fail if the last part of the path is a symbolic
    // link.
    Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return fnd::Status::fromErrno("Cannot write the message", errno);
    ::fchmod(out.fd, 0600);
    // The "_" is not in the base64 alphabet, so no line of an encoded part can equal the boundary.
    std::string boundary = "=_part_" + randomToken();
    std::string head;
    if (isSafeMailAddress(message.from))
        head += "From: " + message.from + "\r\n";
    head += "To: " + joinedAddresses(message.to) + "\r\n";
    head += "Subject: " + headerText(message.subject) + "\r\n";
    head += "Date: " + dateHeader() + "\r\n";
    head += "Message-ID: <" + randomToken() + "@murmurcase.invalid>\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    head += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    head += base64(message.body, true) + "\r\n";
    if (!fnd::FileManager::writeAll(out.fd, head))
        return fnd::Status::fromErrno("Cannot write the message", errno);
    // One buffer serves all attachments, so memory use does not grow with their size.
    std::string block(kBlockBytes, '\0');
    for (auto const& a : message.attachments) {
        Fd in{::open(a.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (in.fd < 0)
            return fnd::Status::fromErrno("Cannot read " + a.path, errno);
        std::string type = isSafeMimeType(a.mimeType) ? a.mimeType : "application/octet-stream";
        std::string name = withoutLineBreaks(a.fileName);
        std::string part = "--" + boundary + "\r\nContent-Type: " + type + "; name=\"" + asciiName(name) + "\"\r\n"
                           + "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename*="
                           + extendedValue(name) + "\r\n\r\n";
        if (!fnd::FileManager::writeAll(out.fd, part))
            return fnd::Status::fromErrno("Cannot write the message", errno);
        for (;;) {
            std::size_t filled = 0;
            // read() may return less than asked for. The block is filled before it is encoded,
            // otherwise padding would land in the middle of the file.
            while (filled < block.size()) {
                ssize_t n = ::read(in.fd, block.data() + filled, block.size() - filled);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fnd::Status::fromErrno("Cannot read " + a.path, errno);
                if (n == 0)
                    break;
                filled += std::size_t(n);
            }
            // Reached when the file is empty or its size is an exact multiple of the block.
            if (filled == 0)
                break;
            if (!fnd::FileManager::writeAll(out.fd, base64(std::string_view(block.data(), filled), true) + "\r\n"))
                return fnd::Status::fromErrno("Cannot write the message", errno);
            if (filled < block.size())
                break;
        }
    }
    // The closing boundary has two more dashes. The file is synced before success is reported, so
    // a full disk or write error can still turn into a failure.
    if (!fnd::FileManager::writeAll(out.fd, "--" + boundary + "--\r\n") || ::fsync(out.fd) != 0)
        return fnd::Status::fromErrno("Cannot write the message", errno);
    return {};
}

std::string outboxFolder() { return privateFolder("Outbox"); }
std::string draftsFolder() { return privateFolder("Drafts"); }

fnd::Status sendThroughServer(MailSettings const& settings, std::vector<std::string> const& recipients,
                              std::string const& path)
{
    // Without a colon the whole text counts as the scheme and is refused. The comparison is
    // case-sensitive.
    std::string scheme = settings.server.substr(0, settings.server.find(':'));
    if (scheme != "smtp" && scheme != "smtps")
        return fnd::Status::failure("The mail server must be an smtp:// or smtps:// address");
    if (!isSafeMailAddress(settings.from))
        return fnd::Status::failure("No sender address is set for the mail server");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return fnd::Status::fromErrno("Cannot read the message", errno);
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* rcpt = nullptr;
    for (auto const& r : recipients)
        if (isSafeMailAddress(r))
            rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    // curl keeps only a pointer to the list, so it must outlive the transfer.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcptList(rcpt, curl_slist_free_all);
    if (!rcpt)
        return fnd::Status::failure("The message has no recipient");
    std::string from = "<" + settings.from + ">";
    std::string password = sec::KeychainItem("mail-server").data();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, settings.server.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, file.get());
    // The plus turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs.
    curl_easy_setopt(c, CURLOPT_READFUNCTION, +[](char* b, size_t s, size_t n, void* f) {
        return std::fread(b, s, n, static_cast<FILE*>(f));
    });
    // On loopback TLS is tried but not demanded; for any other host the transfer fails without it.
    curl_easy_setopt(c, CURLOPT_USE_SSL, isLoopbackServer(settings.server) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!settings.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    // Blocks the calling thread until the transfer ends, at most the 600 seconds set above.
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        return fnd::Status::failure(curl_easy_strerror(rc), int(rc));
    return {};
}

fnd::Status handToMailProgram(MailMessage const& message)
{
    std::vector<std::string> args{"xdg-email", "--utf8", "--subject", withoutLineBreaks(message.subject)};
    if (!message.body.empty())
        args.insert(args.end(), {"--body", message.body});
    for (auto const& a : message.attachments)
        args.insert(args.end(), {"--attach", a.path});
    for (auto const& to : message.to)
        if (isSafeMailAddress(to))
            args.push_back(to);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here until the
    // program is started.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number, so rc is reported in place of errno.
    int rc = posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return fnd::Status::fromErrno("Cannot start the mail program", rc);
    int status = 0;
    // Waits for xdg-email to exit, which also reaps the child; a signal only restarts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fnd::Status::failure("The mail program did not take the message");
    return {};
}

// Asking creates the outbox folder if needed. It tells that a way out exists, not that the server
// answers.
bool MailComposer::canSendMail()
{
    std::string outbox = outboxFolder();
    if (::access(outbox.c_str(), W_OK) != 0)
        return false;
    return !MailSettings::fromEnvironment().server.empty() || programOnPath("xdg-email");
}

MailComposer::MailComposer() = default;
MailComposer::~MailComposer() = default;

// Replaces the earlier list. An address that fails the check is dropped and logged, and the others
// still go in.
void MailComposer::setToRecipients(std::vector<std::string> recipients)
{
    m_message.to.clear();
    for (auto& r : recipients)
        if (isSafeMailAddress(r))
            m_message.to.push_back(std::move(r));
        else
            fnd::log("mail: left out a recipient that is not a plain address");
}

void MailComposer::addAttachment(std::string path, std::string mimeType, std::string fileName)
{
    m_message.attachments.push_back({std::move(path), std::move(mimeType), std::move(fileName)});
}

// The name joins the time in seconds and a random token, so two messages in one second do not
// meet. A half-written file is removed; m_stored changes only on success.
fnd::Status MailComposer::writeInto(std::string const& folder)
{
    std::string path = folder + "/" + std::to_string(std::time(nullptr)) + "-" + randomToken() + ".eml";
    fnd::Status written = writeMimeMessage(m_message, path);
    if (!written) {
        ::unlink(path.c_str());
        return written;
    }
    m_stored = path;
    return {};
}

// If handing over fails, the file stays in the outbox and storedMessagePath() still names it. A
// sender filled in from the settings remains in the message for later calls.
MailComposeResult MailComposer::send()
{
    MailSettings settings = MailSettings::fromEnvironment();
    if (m_message.from.empty())
        m_message.from = settings.from;
    if (fnd::Status s = writeInto(outboxFolder()); !s)
        return finish(MailComposeResult::Failed, s.message);
    fnd::Status handed = settings.server.empty() ? handToMailProgram(m_message)
                                                 : sendThroughServer(settings, m_message.to, m_stored);
    if (!handed)
        return finish(MailComposeResult::Failed, handed.message);
    ::unlink(m_stored.c_str());
    // Cleared before finish(), so the delegate already sees the empty path when it asks during its
    // callback.
    m_stored.clear();
    return finish(MailComposeResult::Sent, {});
}

MailComposeResult MailComposer::save()
{
    if (fnd::Status s = writeInto(draftsFolder()); !s)
        return finish(MailComposeResult::Failed, s.message);
    return finish(MailComposeResult::Saved, {});
}

void MailComposer::cancel() { finish(MailComposeResult::Cancelled, {}); }

// The delegate may let the composer go in this call, so no member is touched after it.
MailComposeResult MailComposer::finish(MailComposeResult result, std::string const& error)
{
    if (!error.empty())
        fnd::log("mail: %@", error);
    if (m_delegate)
        m_delegate->mailComposeControllerDidFinish(*this, result, error);
    return result;
}

}
