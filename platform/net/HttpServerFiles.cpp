/*
 * Sends files as HTTP answers and stores uploaded multipart bodies as files. For a download, the
 * file is opened, the range header is checked against its size, and the descriptor passes to the
 * response, or to a producer that maps body positions to text or file bytes when there are several
 * ranges. For an upload, the receiver is built from the content type and then fed pieces of any
 * size, moving from preamble through headers and data to done or failed. Bytes it cannot judge yet
 * wait in its buffer between calls, and the file on disk stays its own until the path is taken.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "net/HttpServer.h"
#include "net/detail/Text.h"

namespace net {

using detail::startsWithNoCase;
using detail::trimmed;

namespace {

struct ByteRange {
    std::uint64_t first = 0, last = 0;   // inclusive
};

// The whole text must be decimal digits: "", "+5", "5x" and a value beyond 64 bits all give
// nullopt.
std::optional<std::uint64_t> number(std::string_view s)
{
    std::uint64_t v = 0;
    if (s.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// The satisfiable ranges of a "Range" header against a file of `size` bytes; nullopt when the header cannot be
// parsed (it is then ignored), an empty list when nothing in it is satisfiable.
std::optional<std::vector<ByteRange>> parseRanges(std::string_view header, std::uint64_t size)
{
    // Counts every range asked for, satisfiable or not; a 65th makes the whole header ignored, so
    // the file is sent in full.
    constexpr std::size_t kMostRanges = 64;
    header = trimmed(header);
    if (!startsWithNoCase(header, "bytes="))
        return std::nullopt;
    header.remove_prefix(6);
    std::vector<ByteRange> ranges;
    std::size_t count = 0;
    while (true) {
        auto comma = header.find(',');
        std::string_view spec = trimmed(header.substr(0, comma));
        if (++count > kMostRanges)
            return std::nullopt;
        auto dash = spec.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        auto a = spec.substr(0, dash), b = spec.substr(dash + 1);
        // A suffix range asks for the last bytes: "-500" of 1200 bytes gives 700 to 1199, and a
        // suffix longer than the file gives all of it. "-0" parses but adds nothing.
        if (a.empty()) {
            auto n = number(b);
            if (!n)
                return std::nullopt;
            if (*n > 0 && size > 0)
                ranges.push_back({ size - std::min(*n, size), size - 1 });
        } else {
            auto first = number(a);
            // An open end such as "900-" takes the largest value and is cut to the file's last
            // byte below: with 1000 bytes it becomes 900 to 999. A reversed range like "5-3" voids
            // the whole header.
            auto last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(b);
            if (!first || !last || *last < *first)
                return std::nullopt;
            // A start at or past the end is well formed but unsatisfiable, so it is left out
            // without voiding the other ranges.
            if (*first < size)
                ranges.push_back({ *first, std::min(*last, size - 1) });
        }
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return ranges;
}

std::string rangeText(ByteRange r, std::uint64_t size)
{
    return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

// Owns the descriptor for a multi-range answer. The producer's copies share one instance, and the
// file is closed when the last of them goes.
struct SharedFile {
    int fd = -1;
    ~SharedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

std::string randomUUID()
{
    // One device per thread, so server threads do not share its state.
    static thread_local std::random_device device;
    unsigned char b[16];
    for (std::size_t i = 0; i < sizeof b; i += 4) {
        auto v = device();
        std::memcpy(b + i, &v, 4);
    }
    // The high half of byte 6 becomes 4 (the version) and the top two bits of byte 8 become 10
    // (the variant): 0xFF turns into 0x4F and 0xBF.
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < sizeof b; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 15]);
    }
    return out;
}

std::optional<ServerResponse> fileResponse(std::string const& path, std::optional<std::string> const& range,
                                           HttpHeaders headers)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one sent even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Non-blocking mode was wanted only for the open, so the later reads get an ordinary
    // descriptor.
    int const flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::uint64_t const size = std::uint64_t(st.st_size);
    headers.emplace_back("Accept-Ranges", "bytes");
    auto ranges = range ? parseRanges(*range, size) : std::nullopt;
    if (!ranges)
        return ServerResponse::file(200, fd, 0, size, std::move(headers));
    // No response takes the descriptor on this way out, so it is closed here.
    if (ranges->empty()) {
        ::close(fd);
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return ServerResponse::empty(416, std::move(headers));
    }
    if (ranges->size() == 1) {
        auto r = ranges->front();
        headers.emplace_back("Content-Range", rangeText(r, size));
        // `last` is inclusive, hence the + 1: 0 to 99 is 100 bytes.
        return ServerResponse::file(206, fd, r.first, r.last - r.first + 1, std::move(headers));
    }
    // Several ranges: parts of text and file pieces, streamed one after the other.
    struct Segment {
        std::string text;
        std::uint64_t offset = 0, length = 0;   // a file piece when text is empty
        std::uint64_t start = 0;                // position in the body
    };
    auto file = std::make_shared<SharedFile>();
    file->fd = fd;
    std::string const boundary = randomUUID();
    auto segments = std::make_shared<std::vector<Segment>>();
    std::uint64_t total = 0;
    // Each segment starts at the total so far, which keeps the list sorted by `start` and free of
    // gaps. The producer's search depends on both.
    auto addText = [&](std::string text) {
        Segment s;
        s.start = total;
        s.length = text.size();
        s.text = std::move(text);
        total += s.length;
        segments->push_back(std::move(s));
    };
    for (std::size_t i = 0; i < ranges->size(); ++i) {
        auto r = (*ranges)[i];
        // From the second part on, a line break comes first to end the file bytes before it.
        addText(std::string(i ? "\r\n" : "") + "--" + boundary + "\r\nContent-Range: " + rangeText(r, size) +
                "\r\n\r\n");
        Segment s;
        s.start = total;
        s.offset = r.first;
        s.length = r.last - r.first + 1;
        total += s.length;
        segments->push_back(std::move(s));
    }
    addText("\r\n--" + boundary + "--\r\n");
    ServerResponse response;
    response.status = 206;
    response.length = total;
    headers.emplace_back("Content-Type", "multipart/byteranges; boundary=" + boundary);
    response.headers = std::move(headers);
    response.producer = [file, segments](std::uint64_t position, char* buffer, std::size_t max) -> std::int64_t {
        // Finds the last segment starting at or before `position`. With starts 0, 80 and 180,
        // position 100 finds 180, steps back to 80 and reads 20 bytes into that segment.
        auto it = std::upper_bound(segments->begin(), segments->end(), position,
                                   [](std::uint64_t p, Segment const& s) { return p < s.start; });
        if (it == segments->begin())
            return -1;
        --it;
        std::uint64_t const within = position - it->start;
        if (within >= it->length)
            return -1;
        // One call stays within one segment, so it may fill less than `max`; the next position
        // leads to the following segment.
        std::size_t const n = std::size_t(std::min<std::uint64_t>(max, it->length - within));
        if (!it->text.empty()) {
            std::memcpy(buffer, it->text.data() + within, n);
            return std::int64_t(n);
        }
        // pread takes its own offset, so the descriptor's file position plays no part. A read of 0
        // bytes, as when the file has shrunk, ends the connection because the announced length can
        // no longer be met.
        ssize_t got = ::pread(file->fd, buffer, n, off_t(it->offset + within));
        return got > 0 ? std::int64_t(got) : -1;
    };
    return response;
}

std::unique_ptr<MultipartFileReceiver> MultipartFileReceiver::make(std::string_view contentType, std::string folder,
                                                                   std::uint64_t maxBytes, bool backslashEscapes)
{
    if (!startsWithNoCase(contentType, "multipart/form-data"))
        return nullptr;
    auto at = contentType.find("boundary=");
    if (at == std::string_view::npos)
        return nullptr;
    std::string_view b = contentType.substr(at + 9);
    std::string boundary;
    if (!b.empty() && b.front() == '"') {
        b.remove_prefix(1);
        boundary = std::string(b.substr(0, b.find('"')));
    } else {
        boundary = std::string(b.substr(0, b.find_first_of("\";,")));
    }
    if (boundary.empty() || boundary.size() > 200)
        return nullptr;
    return std::unique_ptr<MultipartFileReceiver>(new MultipartFileReceiver(boundary, std::move(folder), maxBytes,
                                                                              backslashEscapes));
}

// The line break before a boundary belongs to the delimiter, so it never ends up in the stored
// file.
MultipartFileReceiver::MultipartFileReceiver(std::string boundary, std::string folder, std::uint64_t maxBytes,
                                             bool backslashEscapes)
    : m_delimiter("\r\n--" + boundary), m_folder(std::move(folder)), m_maxBytes(maxBytes),
      m_backslashEscapes(backslashEscapes)
{
}

// Removes whatever was not handed over; after `takeFile()` or a failure the path is empty and
// nothing is unlinked.
MultipartFileReceiver::~MultipartFileReceiver()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

// Before Done this answers "" and the receiver keeps the file. Afterwards the path is emptied as
// it is handed out, so a second call gives "".
std::string MultipartFileReceiver::takeFile()
{
    if (m_state != State::Done)
        return {};
    return std::exchange(m_path, std::string());
}

// Clears the descriptor and the path after releasing them, so the destructor does not close or
// unlink a second time.
std::optional<ServerResponse> MultipartFileReceiver::fail(int status)
{
    m_state = State::Failed;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
    m_buffer.clear();
    return ServerResponse::empty(status, { { "Accept-Ranges", "bytes" } });
}

namespace {

// One parameter of a Content-Disposition value: quoted with backslash escapes, or up to the next ";".
std::optional<std::string> dispositionParameter(std::string_view value, std::string_view key, bool escapes)
{
    std::size_t i = 0;
    while (i < value.size()) {
        // Each round starts at the next ";", which also skips the leading "form-data". Quoted
        // values are consumed whole first, so the ";" in filename="a;b.txt" does not split it.
        auto semi = value.find(';', i);
        if (semi == std::string_view::npos)
            return std::nullopt;
        i = semi + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        auto eq = value.find('=', i);
        if (eq == std::string_view::npos)
            return std::nullopt;
        std::string_view k = trimmed(value.substr(i, eq - i));
        i = eq + 1;
        std::string v;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // With escapes, a\"b becomes a"b; without them the backslash stays, so
                // C:\dir\x.txt is kept as it is.
                if (escapes && value[i] == '\\' && i + 1 < value.size())
                    ++i;
                v.push_back(value[i++]);
            }
            ++i;
        } else {
            auto end = value.find(';', i);
            v = std::string(trimmed(value.substr(i, end == std::string_view::npos ? value.npos : end - i)));
            i = end == std::string_view::npos ? value.size() : end;
        }
        // The size test turns the prefix match into equality, so "filename*" is not taken for
        // "filename".
        if (startsWithNoCase(k, key) && k.size() == key.size())
            return v;
    }
    return std::nullopt;
}

}

bool MultipartFileReceiver::parseHeaders(std::string_view headers)
{
    while (!headers.empty()) {
        auto end = headers.find("\r\n");
        std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = trimmed(line.substr(0, colon));
        // 19 is the length of "Content-Disposition"; together the two tests mean equality without
        // case.
        if (name.size() != 19 || !startsWithNoCase(name, "Content-Disposition"))
            continue;
        std::string_view value = trimmed(line.substr(colon + 1));
        // A missing parameter becomes "" and does not fail the part; only a missing
        // Content-Disposition line does.
        m_fieldName = dispositionParameter(value, "name", true).value_or("");
        m_fileName = dispositionParameter(value, "filename", m_backslashEscapes).value_or("");
        return true;
    }
    return false;
}

// Repeats until everything is written, since a single write may take only part of the data. A
// write of 0 bytes counts as failure, which keeps the loop from spinning.
bool MultipartFileReceiver::emit(std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(m_fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

std::optional<ServerResponse> MultipartFileReceiver::write(std::string_view piece)
{
    constexpr std::size_t kMostHeaderBytes = 16 * 1024;
    // Once the first part is stored, later parts and the closing boundary are ignored, and no
    // longer count towards the limit.
    if (m_state == State::Done || m_state == State::Failed)
        return std::nullopt;
    // Counts body bytes as they come, boundaries and part headers included, so the largest file
    // that fits is somewhat smaller than `m_maxBytes`.
    m_received += piece.size();
    if (m_received > m_maxBytes)
        return fail(413);
    if (m_state == State::Preamble || m_state == State::Headers) {
        m_buffer.append(piece);
        // The first boundary opens the body and has no line break before it, so the delimiter is
        // compared without its CRLF.
        std::string_view const opening = std::string_view(m_delimiter).substr(2);
        if (m_state == State::Preamble) {
            if (m_buffer.size() < opening.size() + 2)
                return std::nullopt;
            if (m_buffer.compare(0, opening.size(), opening) != 0 ||
                m_buffer.compare(opening.size(), 2, "\r\n") != 0)
                return fail(400);
            m_buffer.erase(0, opening.size() + 2);
            m_state = State::Headers;
        }
        auto end = m_buffer.find("\r\n\r\n");
        // The blank line may still be on its way; waiting ends with a 400 once more than 16 KiB
        // are held without it.
        if (end == std::string::npos)
            return m_buffer.size() > kMostHeaderBytes ? fail(400) : std::nullopt;
        if (!parseHeaders(std::string_view(m_buffer).substr(0, end + 2)))
            return fail(400);
        m_buffer.erase(0, end + 4);
        // The name on disk comes from the UUID alone; the client's file name is only kept for
        // `fileName()`.
        m_path = m_folder + "/" + randomUUID();
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // Cleared before failing, so that `fail` does not unlink a file this receiver did not
            // create.
            m_path.clear();
            return fail(500);
        }
        m_state = State::Data;
        // This piece is already in the buffer; left as it was, it would be appended a second time
        // below.
        piece = {};
    }
    // Data: everything up to the delimiter goes to the file; a tail that may start the delimiter waits.
    m_buffer.append(piece);
    auto at = m_buffer.find(m_delimiter);
    if (at != std::string::npos) {
        // A full disk or quota answers 413, other write errors 500. The status is worked out from
        // errno before `fail` closes and unlinks, which could change it.
        if (!emit(std::string_view(m_buffer).substr(0, at)))
            return fail(errno == ENOSPC || errno == EDQUOT ? 413 : 500);
        ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
        m_state = State::Done;
        return std::nullopt;
    }
    // With a 10-byte delimiter the last 9 bytes wait, so one split between two pieces is still
    // found: of 100 buffered bytes 91 are written now.
    std::size_t const keep = std::min(m_buffer.size(), m_delimiter.size() - 1);
    if (!emit(std::string_view(m_buffer).substr(0, m_buffer.size() - keep)))
        return fail(errno == ENOSPC || errno == EDQUOT ? 413 : 500);
    m_buffer.erase(0, m_buffer.size() - keep);
    return std::nullopt;
}

}
