// The watch link's frame reader fed a fuzzed stream in pieces whose sizes the first bytes choose. Every frame it
// gives is a dictionary, and once bad it stays bad.
#include <cstdlib>

#include "FuzzInput.h"
#include "watchlink/detail/Frame.h"

using watchlink::detail::FrameReader;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input in(data, size);
    auto piece = std::size_t(in.take<std::uint8_t>()) + 1;
    FrameReader reader;
    bool bad = false;
    for (std::size_t at = 0; at < in.size() && !bad; at += piece) {
        reader.append(in.data() + at, std::min(piece, in.size() - at));
        for (;;) {
            fnd::Value frame;
            auto r = reader.next(frame);
            if (r == FrameReader::Result::Frame) {
                if (!frame.isDictionary())
                    std::abort();
                continue;
            }
            bad = r == FrameReader::Result::Bad;
            break;
        }
    }
    if (bad) {
        fnd::Value frame;
        if (reader.next(frame) != FrameReader::Result::Bad)
            std::abort();
    }
    return 0;
}
