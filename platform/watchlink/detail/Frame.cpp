/*
 * Packs dictionaries into length-prefixed CBOR frames and cuts them back out of a byte stream.
 * encodeFrame builds one outgoing frame. On the receiving side, append collects bytes in whatever
 * pieces they arrive, and next takes out one frame at a time, running isWellFormedCbor over a body
 * before the decoder sees it. The buffer, the read offset and the bad flag carry over between
 * calls, so a caller repeats next until it stops returning Frame.
 */
#include "watchlink/detail/Frame.h"

#include <vector>

#include "watchlink/Session.h"

namespace watchlink::detail {

std::optional<fnd::Data> encodeFrame(fnd::Value const& frame)
{
    fnd::Data body = frame.toCbor();
    if (body.size() > kMaxFrameSize)
        return std::nullopt;
    fnd::Data out;
    out.reserve(4 + body.size());
    // The narrowing loses nothing because the size was checked above. A body of 300 bytes gets the
    // prefix 00 00 01 2C.
    auto n = std::uint32_t(body.size());
    out.push_back(std::uint8_t(n >> 24));
    out.push_back(std::uint8_t(n >> 16));
    out.push_back(std::uint8_t(n >> 8));
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool isWellFormedCbor(std::uint8_t const* bytes, std::size_t size, int maxDepth, std::size_t maxItems)
{
    // Items still to read at each open level; the outermost level holds the one top item.
    std::vector<std::uint64_t> open { 1 };
    std::size_t pos = 0;
    std::size_t items = 0;
    while (!open.empty()) {
        // A level whose items are all read is closed here, and the item that contained it was
        // already counted in the level below.
        if (open.back() == 0) {
            open.pop_back();
            continue;
        }
        --open.back();
        if (++items > maxItems)
            return false;
        if (pos >= size)
            return false;
        std::uint8_t initial = bytes[pos++];
        unsigned major = initial >> 5;
        unsigned info = initial & 31;
        std::uint64_t arg = info;
        if (info >= 24) {
            if (info > 27)
                return false;   // reserved, or an indefinite length, which our encoder never writes
            std::size_t width = std::size_t(1) << (info - 24);
            // pos never passes size, so this subtraction cannot wrap; the later length checks rely
            // on the same rule.
            if (size - pos < width)
                return false;
            arg = 0;
            for (std::size_t i = 0; i < width; ++i)
                arg = (arg << 8) | bytes[pos++];
        }
        switch (major) {
        case 2:
        case 3:
            if (arg > size - pos)
                return false;
            pos += std::size_t(arg);
            break;
        case 4:
        case 5:
        case 6: {
            // A map of n pairs holds 2n items and a tag wraps exactly one. The doubling may wrap,
            // so the next check refuses such a count before inner is used.
            std::uint64_t inner = major == 4 ? arg : major == 5 ? arg * 2 : 1;
            if (major == 5 && arg > (UINT64_MAX >> 1))
                return false;
            // Every item takes at least one byte, so a count beyond what is left cannot be right.
            if (inner > size - pos)
                return false;
            // This array, map or tag is at level open.size().
            if (int(open.size()) > maxDepth)
                return false;
            if (inner > 0)
                open.push_back(inner);
            break;
        }
        default: break;   // integers, simple values and floats carry nothing beyond their argument
        }
    }
    return pos == size;
}

void FrameReader::append(std::uint8_t const* bytes, std::size_t size)
{
    // Frames already handed out are dropped here, once per append, so next only has to move the
    // offset.
    if (m_offset > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
}

FrameReader::Result FrameReader::next(fnd::Value& frame)
{
    if (m_bad)
        return Result::Bad;
    std::size_t available = m_buffer.size() - m_offset;
    if (available < 4)
        return Result::NeedMore;
    std::uint8_t const* p = m_buffer.data() + m_offset;
    std::uint32_t length
        = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    if (length == 0 || length > kMaxFrameSize) {
        m_bad = true;
        return Result::Bad;
    }
    // The offset stays on the length prefix, so the next call reads the same length again once
    // more bytes are there.
    if (available - 4 < length)
        return Result::NeedMore;
    if (!isWellFormedCbor(p + 4, length, kMaxNesting, kMaxItemsPerFrame)) {
        m_bad = true;
        return Result::Bad;
    }
    auto value = fnd::Value::fromCbor(fnd::Data(p + 4, p + 4 + length));
    // The body was copied for decoding above, because clearing the buffer below ends the use of p.
    m_offset += 4 + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    if (!value || !value->isDictionary()) {
        m_bad = true;
        return Result::Bad;
    }
    frame = std::move(*value);
    return Result::Frame;
}

void FrameReader::reset()
{
    m_buffer.clear();
    m_offset = 0;
    m_bad = false;
}

}
