#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/Value.h"

// The watch link's framing: a four-byte big-endian length, then that many bytes of CBOR holding one dictionary.
namespace watchlink::detail {

// Deeper nesting than this is refused before decoding, so a hostile frame cannot exhaust the decoder's stack.
inline constexpr int kMaxNesting = 64;

// The frame's bytes with the length in front; nullopt when the body would exceed kMaxFrameSize.
std::optional<fnd::Data> encodeFrame(fnd::Value const& frame);

// The bytes hold exactly one well-formed CBOR item of definite lengths, with arrays and maps nested at most
// `maxDepth` deep (the outermost is level 1) and at most `maxItems` items in all.
bool isWellFormedCbor(std::uint8_t const* bytes, std::size_t size, int maxDepth,
                      std::size_t maxItems = SIZE_MAX);

// Cuts a byte stream into frames. A length of 0 or above kMaxFrameSize, a body that is not one well-formed CBOR
// dictionary, nesting beyond kMaxNesting or more than kMaxItemsPerFrame items makes the stream bad for good.
class FrameReader {
public:
    enum class Result { NeedMore, Frame, Bad };

    void append(std::uint8_t const* bytes, std::size_t size);
    Result next(fnd::Value& frame);
    void reset();

private:
    fnd::Data m_buffer;
    std::size_t m_offset = 0;
    bool m_bad = false;
};

}
