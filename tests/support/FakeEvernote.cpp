/*
 * Serves createNote over HTTP: a call's body is decoded into a tree of values, the wanted fields
 * are copied into a note, and the answer is encoded byte by byte. One State, guarded by its mutex,
 * joins the request handler with the methods a test calls. A call is numbered and may wait before
 * it is decoded; the token and the scripted refusals are looked at last.
 */
#include "support/FakeEvernote.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

namespace {

// A Thrift value read back: numbers, bytes, or fields / elements.
struct Value {
    std::int64_t number = 0;
    std::string bytes;
    std::map<int, Value> fields;
    std::vector<Value> elements;
};

// Reads forward through a string it only refers to, so that string has to outlive it. Input that
// ends early or holds an unhandled type throws, which the handler answers with a 400.
class Decoder {
public:
    explicit Decoder(std::string const& b) : m_b(b) {}
    std::uint8_t byte()
    {
        if (m_at >= m_b.size())
            throw std::runtime_error("short");
        return std::uint8_t(m_b[m_at++]);
    }
    // Big-endian; the cast to the n-byte signed type extends the sign, so FF FF with n = 2 gives
    // 65535 and then -1.
    std::int64_t be(int n)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | byte();
        return n == 2 ? std::int16_t(v) : n == 4 ? std::int32_t(v) : std::int64_t(v);
    }
    std::string bytes()
    {
        auto n = std::size_t(be(4));
        // Compared with what is left, since m_at + n could wrap: a negative length turns into a
        // huge size_t and is refused here.
        if (n > m_b.size() - m_at)
            throw std::runtime_error("long");
        std::string s = m_b.substr(m_at, n);
        m_at += n;
        return s;
    }
    Value value(std::uint8_t type)
    {
        Value v;
        switch (type) {
        case 2: case 3: v.number = byte(); break;
        case 6: v.number = be(2); break;
        case 8: v.number = be(4); break;
        case 10: v.number = be(8); break;
        case 11: v.bytes = bytes(); break;
        case 12:
            // A struct is a run of type, id and value, ended by a zero type byte.
            for (std::uint8_t t = byte(); t != 0; t = byte()) {
                int id = int(be(2));
                v.fields[id] = value(t);
            }
            break;
        case 15: {
            std::uint8_t e = byte();
            for (auto n = be(4); n > 0; --n)
                v.elements.push_back(value(e));
            break;
        }
        default: throw std::runtime_error("type");
        }
        return v;
    }
    bool atEnd() const { return m_at == m_b.size(); }

private:
    std::string const& m_b;
    std::size_t m_at = 0;
};

void put32(std::string& s, std::int32_t v)
{
    for (int sh = 24; sh >= 0; sh -= 8)
        s += char(std::uint32_t(v) >> sh);
}
void putString(std::string& s, std::string const& t)
{
    put32(s, std::int32_t(t.size()));
    s += t;
}
void putField(std::string& s, char type, int id)
{
    s += type;
    s += char(id >> 8);
    s += char(id);
}

// Wraps the fields of a result struct as a reply message with sequence id 0. The last zero byte
// closes that struct, so callers leave it out.
std::string reply(std::string const& result, std::string const& method = "createNote")
{
    std::string s;
    put32(s, std::int32_t(0x80010002u));
    putString(s, method);
    put32(s, 0);
    return s + result + '\0';
}

}

struct FakeEvernote::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string token, lastBody;
    std::vector<Note> notes;
    std::deque<int> refusals;
    int calls = 0, releasedThrough = 0;
    std::set<int> holds;
    bool held = false;
};

FakeEvernote::FakeEvernote(std::string token)
    : m_state(std::make_unique<State>()), m_server(std::make_unique<LoopbackServer>())
{
    m_state->token = std::move(token);
    auto& s = *m_state;
    m_server->server().Post("/shard/s1/notestore", [&s](httplib::Request const& req, httplib::Response& res) {
        // Kept for the whole handler except inside wait, which gives it up so that holding() and
        // release() can run meanwhile.
        std::unique_lock lock(s.mutex);
        s.lastBody = req.body;
        int const n = ++s.calls;
        if (s.holds.count(n)) {
            s.held = true;
            s.changed.notify_all();
            s.changed.wait(lock, [&] { return s.releasedThrough >= n; });
            s.held = false;
        }
        Note note;
        std::string token;
        try {
            Decoder d(req.body);
            // be() extends the sign, so the version word comes back negative and is made unsigned
            // again before it is compared.
            if (std::uint32_t(d.be(4)) != 0x80010001u || d.bytes() != "createNote")
                throw std::runtime_error("not a call");
            d.be(4);
            Value args = d.value(12);
            if (!d.atEnd())
                throw std::runtime_error("trailing bytes");
            token = args.fields[1].bytes;
            Value& n = args.fields[2];
            note.title = n.fields[2].bytes;
            note.content = n.fields[3].bytes;
            // Presence is tested first, because operator[] would insert a missing field and it
            // would read as 0, not -1.
            note.contentLength = n.fields.count(5) ? int(n.fields[5].number) : -1;
            note.resources = int(n.fields[13].elements.size());
            // Details are taken from a single resource; with none or several, just the count is
            // kept.
            if (note.resources == 1) {
                Value& r = n.fields[13].elements[0];
                Value& data = r.fields[3];
                note.bodyHash = data.fields[1].bytes;
                note.size = data.fields.count(2) ? int(data.fields[2].number) : -1;
                note.body = data.fields[3].bytes;
                note.mime = r.fields[4].bytes;
                auto num = [&](int id) { return r.fields.count(id) ? int(r.fields[id].number) : -1; };
                note.width = num(5), note.height = num(6), note.duration = num(7), note.active = num(8),
                note.usn = num(12);
            }
        } catch (std::exception const&) {
            res.status = 400;
            return;
        }
        std::string result;
        // A wrong token wins over a scripted refusal and leaves the queue alone: with 5 queued, a
        // call with a bad token gets 9 and the next good one gets 5.
        if (token != s.token || !s.refusals.empty()) {
            int code = token != s.token ? 9 : s.refusals.front();   // 9: AUTH_EXPIRED
            if (token == s.token)
                s.refusals.pop_front();
            putField(result, 12, 1);
            putField(result, 8, 1);
            put32(result, code);
            putField(result, 11, 2);
            putString(result, "Note.title");
            // Closes the exception struct; reply() closes the result around it.
            result += '\0';
        } else {
            s.notes.push_back(note);
            putField(result, 12, 0);
            putField(result, 11, 1);
            putString(result, "guid-" + std::to_string(s.notes.size()));
            putField(result, 11, 2);
            putString(result, note.title);
            result += '\0';
        }
        res.set_content(reply(result), "application/x-thrift");
    });
}

FakeEvernote::~FakeEvernote()
{
    {
        std::lock_guard lock(m_state->mutex);
        // The largest int ends the wait of a held call whatever its number. The lock is dropped
        // before stop() because a woken handler needs the mutex to finish.
        m_state->releasedThrough = std::numeric_limits<int>::max();
        m_state->changed.notify_all();
    }
    m_server->stop();
}

bool FakeEvernote::start()
{
    m_server->start();
    return m_server->port() > 0;
}

std::string FakeEvernote::noteStoreURL() const { return m_server->url("/shard/s1/notestore"); }

std::vector<FakeEvernote::Note> FakeEvernote::notes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->notes;
}

int FakeEvernote::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

void FakeEvernote::refuse(std::vector<int> errorCodes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refusals.assign(errorCodes.begin(), errorCodes.end());
}

void FakeEvernote::holdCall(int n)
{
    std::lock_guard lock(m_state->mutex);
    m_state->holds.insert(n);
}

bool FakeEvernote::holding() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

void FakeEvernote::release()
{
    std::lock_guard lock(m_state->mutex);
    // Covers the calls counted so far and no later one: after 3 calls, a hold on the 4th still
    // waits.
    m_state->releasedThrough = m_state->calls;
    m_state->changed.notify_all();
}

std::string FakeEvernote::lastBody() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lastBody;
}

std::string userStoreReply(int field)
{
    std::string result;
    putField(result, 12, field);
    // The zero added here ends the empty struct in the field, and the one reply() adds ends the
    // result.
    return reply(result + '\0', "getUser");
}

}
