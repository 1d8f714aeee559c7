// The header reader over a file of fuzzed bytes: what it answers must be finite and in range.
#include <cmath>
#include <cstdlib>

#include "FuzzInput.h"
#include "audio/FileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto path = fuzz::writeScratch("record", data, size);
    if (auto info = audio::readFileInfo(path)) {
        if (!std::isfinite(info->duration) || info->duration < 0 || info->durationMs < 0
            || !std::isfinite(info->sampleRate) || info->sampleRate < 0 || info->channels < 0)
            std::abort();
    }
    return 0;
}
