// The record's WAV header parse, and a header made from what it read must parse back the same.
#include <cstdlib>

#include "VORNMurmurcase/audio/record/WavHeader.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto header = rec::WavHeader::parse(data, size);
    if (header) {
        auto bytes = header->bytes();
        auto again = rec::WavHeader::parse(bytes.data(), bytes.size());
        if (!again || again->bytes() != bytes)
            std::abort();
    }
    return 0;
}
