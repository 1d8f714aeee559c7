/*
 * Sends a note with one attachment to a note store as a Thrift binary call over HTTP, and turns
 * the answer into a Status. The MD5 and ENML helpers supply the hash and the markup by which a
 * note refers to its attachment. createNoteCall() lays the note out as body parts, so a large
 * attachment can come from its file, and createNoteResult() reads the reply with a Reader that
 * remembers its first failure. EvernoteNoteStore holds one request and one completion, which it
 * moves out of m_done before running it.
 */
#include "services/EvernoteNoteStore.h"

#include <libxml/xmlwriter.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

namespace svc {

// --- MD5 and ENML ------------------------------------------------------------------------------------------------

namespace {

// Owns its context, so it must not be copied. add() may be called repeatedly, but not after end(),
// which finishes the digest.
struct Md5 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Md5() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    void add(char const* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
    Md5Digest end()
    {
        Md5Digest d {};
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, d.data(), &len);
        return d;
    }
};

}

Md5Digest md5(std::string const& bytes)
{
    Md5 m;
    m.add(bytes.data(), bytes.size());
    return m.end();
}

std::optional<Md5Digest> md5File(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Md5 m;
    std::vector<char> block(1 << 16);
    while (in) {
        // The last read usually comes up short and ends the loop, yet its bytes count: 70000 bytes
        // are added as 65536 and then 4464. An empty file gives the digest of no bytes.
        in.read(block.data(), std::streamsize(block.size()));
        m.add(block.data(), std::size_t(in.gcount()));
    }
    // End of file also stops the loop; bad() singles out a real read error, whose partial digest
    // must not be returned.
    if (in.bad())
        return std::nullopt;
    return m.end();
}

std::string hexString(Md5Digest const& digest)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string enmlWithMedia(std::string const& mime, std::string const& hashHex)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    auto x = [](char const* s) { return reinterpret_cast<xmlChar const*>(s); };
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    xmlTextWriterWriteDTD(w, x("en-note"), nullptr, x("http://xml.evernote.com/pub/enml2.dtd"), nullptr);
    xmlTextWriterStartElement(w, x("en-note"));
    xmlTextWriterStartElement(w, x("span"));
    xmlTextWriterStartElement(w, x("br"));
    xmlTextWriterEndElement(w);
    xmlTextWriterStartElement(w, x("en-media"));
    xmlTextWriterWriteAttribute(w, x("type"), x(mime.c_str()));
    xmlTextWriterWriteAttribute(w, x("hash"), x(hashHex.c_str()));
    xmlTextWriterEndElement(w);
    xmlTextWriterEndElement(w);
    // Closes en-note, the one element still open; br, en-media and span were ended above.
    xmlTextWriterEndDocument(w);
    // Freeing the writer flushes it into the buffer, so the buffer is read only afterwards.
    xmlFreeTextWriter(w);
    std::string out(reinterpret_cast<char const*>(xmlBufferContent(buffer)), std::size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
}

// --- Thrift binary protocol --------------------------------------------------------------------------------------

namespace {

// The numbers are the protocol's own type codes and go on the wire as they are.
enum Type : std::uint8_t { kStop = 0, kBool = 2, kI16 = 6, kI32 = 8, kI64 = 10, kString = 11, kStruct = 12, kList = 15 };

// Writes into parts; a binary field may take its bytes from a file range.
class Writer {
public:
    // Starts with one empty part, so that parts.back() is valid from the first byte on.
    std::vector<net::HttpBodyPart> parts { net::HttpBodyPart {} };

    void byte(std::uint8_t b) { parts.back().bytes += char(b); }
    void i16(std::int16_t v) { byte(std::uint8_t(v >> 8)), byte(std::uint8_t(v)); }
    void i32(std::int32_t v)
    {
        // Most significant byte first, as the protocol wants: 300 goes out as 00 00 01 2C. The
        // unsigned cast keeps the sign bit out of the shift.
        for (int s = 24; s >= 0; s -= 8)
            byte(std::uint8_t(std::uint32_t(v) >> s));
    }
    void field(Type t, std::int16_t id) { byte(t), i16(id); }
    void string(std::string const& s) { i32(std::int32_t(s.size())), parts.back().bytes += s; }
    void file(std::string const& path, std::uint64_t size)
    {
        // The length prefix belongs to the part before the file. The empty part pushed last takes
        // the bytes that follow, which would otherwise land in the file's own part.
        i32(std::int32_t(size));
        parts.push_back({ "", path, 0, std::int64_t(size) });
        parts.push_back({});
    }
};

}

// Writes a message header and then the arguments as nested structs. A field goes out as type,
// number and value, without its name, so a wrong type or number changes the meaning of the call.
// Each struct needs its own stop byte, innermost first; a missing one would make the receiver read
// the outer struct's fields as the inner one's.
std::vector<net::HttpBodyPart> createNoteCall(std::string const& token, EvernoteNote const& note)
{
    Writer w;
    w.i32(std::int32_t(0x80010001u));   // version 1, call
    w.string("createNote");
    w.i32(0);
    w.field(kString, 1);
    w.string(token);
    w.field(kStruct, 2);   // Note
    w.field(kString, 2);
    w.string(note.title);
    w.field(kString, 3);
    w.string(note.content);
    w.field(kI32, 5);
    w.i32(std::int32_t(note.content.size()));
    w.field(kList, 13);
    // A list gives its element type and count once; the single Resource then starts directly with
    // its fields.
    w.byte(kStruct);
    w.i32(1);
    w.field(kStruct, 3);   // Resource.data
    w.field(kString, 1);
    // The digest's raw bytes, whereas the en-media element names the same hash in hex.
    w.string(std::string(note.bodyHash.begin(), note.bodyHash.end()));
    w.field(kI32, 2);
    // `size` is sent for both kinds of body, so it must equal the length of bodyBytes or of the
    // file.
    w.i32(std::int32_t(note.size));
    w.field(kString, 3);
    if (note.bodyFile.empty())
        w.string(note.bodyBytes);
    else
        w.file(note.bodyFile, note.size);
    w.byte(kStop);   // Data
    w.field(kString, 4);
    w.string(note.mime);
    w.field(kI16, 5);
    w.i16(0);
    w.field(kI16, 6);
    w.i16(0);
    w.field(kI16, 7);
    w.i16(0);
    w.field(kBool, 8);
    w.byte(0);
    w.field(kI32, 12);
    w.i32(0);
    w.byte(kStop);   // Resource
    w.byte(kStop);   // Note
    w.byte(kStop);   // arguments
    return w.parts;
}

namespace {

// Reads past the end give zeros and clear ok() instead of throwing, so callers can read several
// values and test once. It keeps a reference to the body, which must outlive it.
class Reader {
public:
    explicit Reader(std::string const& b) : m_b(b) {}
    bool ok() const { return m_ok; }
    std::uint8_t byte()
    {
        if (m_at >= m_b.size())
            return m_ok = false, 0;
        return std::uint8_t(m_b[m_at++]);
    }
    std::int16_t i16() { return std::int16_t((byte() << 8) | byte()); }
    std::int32_t i32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return std::int32_t(v);
    }
    std::string string()
    {
        std::int32_t n = i32();
        // The sign is tested before the cast, and m_at never passes the size, so the subtraction
        // can't wrap. With 10 bytes and m_at at 4, a length of 7 fails because 6 are left.
        if (!m_ok || n < 0 || std::size_t(n) > m_b.size() - m_at)
            return m_ok = false, std::string();
        std::string s = m_b.substr(m_at, std::size_t(n));
        m_at += std::size_t(n);
        return s;
    }
    // Steps over a value by its type alone, which lets the callers ignore fields they don't know.
    // Containers recurse, and the depth limit keeps a deeply nested answer from exhausting the
    // stack. An unknown type fails, since its length can't be told.
    void skip(std::uint8_t type, int depth = 0)
    {
        if (depth > 32)
            m_ok = false;
        if (!m_ok)
            return;
        switch (type) {
        case kBool: case 3: byte(); break;
        case kI16: i16(); break;
        case kI32: i32(); break;
        case kI64: case 4: i32(), i32(); break;
        case kString: string(); break;
        case kStruct:
            for (std::uint8_t t = byte(); m_ok && t != kStop; t = byte())
                i16(), skip(t, depth + 1);
            break;
        case 13: {   // map
            std::uint8_t k = byte(), v = byte();
            // Testing m_ok ends the loop once the body runs out, however large the count claims to
            // be.
            for (std::int32_t n = i32(); m_ok && n > 0; --n)
                skip(k, depth + 1), skip(v, depth + 1);
            break;
        }
        case 14: case kList: {
            std::uint8_t e = byte();
            for (std::int32_t n = i32(); m_ok && n > 0; --n)
                skip(e, depth + 1);
            break;
        }
        default: m_ok = false;
        }
    }

private:
    std::string const& m_b;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// The fields of an exception struct: its code and texts, as "Name (errorCode 2, parameter Note.title)"; the
// error code goes to `errorCode` when there is one.
std::string describeException(Reader& r, char const* name, std::int32_t* errorCode = nullptr)
{
    std::string text = name;
    std::string details;
    for (std::uint8_t t = r.byte(); r.ok() && t != kStop; t = r.byte()) {
        std::int16_t id = r.i16();
        // An i32 under another number is skipped, while strings are taken whatever their number.
        if (t == kI32 && id == 1) {
            std::int32_t const code = r.i32();
            if (errorCode)
                *errorCode = code;
            details += (details.empty() ? "" : ", ") + std::string("errorCode ") + std::to_string(code);
        } else if (t == kString)
            details += (details.empty() ? "" : ", ") + r.string();
        else
            r.skip(t);
    }
    return details.empty() ? text : text + " (" + details + ")";
}

}

fnd::Status createNoteResult(std::string const& body)
{
    Reader r(body);
    // The upper half holds the version and the low byte the kind: 0x80010002 is a version 1 reply
    // (2), 0x80010003 an exception (3). The method name and sequence number after it are read only
    // to get past them.
    std::int32_t const head = r.i32();
    r.string();
    r.i32();
    if (!r.ok() || (std::uint32_t(head) & 0xffff0000u) != 0x80010000u)
        return fnd::Status::failure("The note store's answer is not a Thrift message");
    int const kind = head & 0xff;
    if (kind == 3)
        return fnd::Status::failure("The note store refused the call: " + describeException(r, "TApplicationException"));
    if (kind != 2)
        return fnd::Status::failure("The note store's answer is not a reply");
    // Indexed by the field number in the result struct, where 0 is the returned note and 1 to 3
    // are the declared exceptions.
    static char const* const names[] = { "", "EDAMUserException", "EDAMSystemException", "EDAMNotFoundException" };
    bool created = false;
    for (std::uint8_t t = r.byte(); r.ok() && t != kStop; t = r.byte()) {
        std::int16_t id = r.i16();
        if (t == kStruct && id >= 1 && id <= 3) {
            std::int32_t errorCode = 0;
            std::string text = describeException(r, names[id], &errorCode);
            // INVALID_AUTH (8) and AUTH_EXPIRED (9) of a user exception: the sign-in was refused.
            bool const refused = id == 1 && (errorCode == 8 || errorCode == 9);
            return fnd::Status::failure(std::move(text), refused ? 1 : 0);
        }
        created = created || (id == 0 && t == kStruct);
        r.skip(t);
    }
    // `created` is set before the note is skipped, so a note cut short is caught only by ok().
    if (!r.ok() || !created)
        return fnd::Status::failure("The note store's answer holds no note");
    return fnd::Status::success();
}

// --- The note store ----------------------------------------------------------------------------------------------

EvernoteNoteStore& EvernoteNoteStore::shared()
{
    static EvernoteNoteStore store;
    return store;
}

void EvernoteNoteStore::setUploadProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

void EvernoteNoteStore::createNote(std::string const& noteStoreURL, std::string const& token, EvernoteNote note,
                                   Completion done)
{
    if (m_task)
        m_task->cancel();
    m_done = std::move(done);
    net::HttpRequest request;
    request.method = "POST";
    request.url = noteStoreURL;
    request.headers = { { "Content-Type", "application/x-thrift" }, { "Accept", "application/x-thrift" } };
    request.bodyParts = createNoteCall(token, note);
    net::HttpClient::ProgressHandler progress;
    // The request copies the handler, so a later setUploadProgressHandler() affects the next note,
    // not this one.
    if (m_progress)
        progress = [handler = m_progress](net::HttpProgress const& p) { handler(p.sent, p.sendTotal); };
    m_task = net::HttpClient::shared().send(std::move(request), [this](net::HttpResponse response) {
        // Task and completion are both released before `done` runs, so it may call createNote()
        // again without cancelling anything or losing the new completion.
        m_task.reset();
        auto done = std::move(m_done);
        // A moved-from std::function has no specified value; the assignment makes it surely empty.
        m_done = nullptr;
        fnd::Status status = response.status;
        // The body is parsed only after a successful exchange and HTTP status; a failure of the
        // exchange keeps its own status.
        if (status && !response.isSuccess())
            status = fnd::Status::failure("The note store answered with HTTP status " + std::to_string(response.statusCode));
        else if (status)
            status = createNoteResult(response.body);
        if (done)
            done(std::move(status));
    }, std::move(progress));
}

// Runs the completion before returning. With no note under way m_done is empty and nothing is
// called.
void EvernoteNoteStore::cancel()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(fnd::Status::failure("The note was cancelled", 1));
}

}
