// The MP3 frame walker on a file of fuzzed bytes: every position it answers lies inside the file and the range
// asked. The first 8 bytes choose the byte that is looked up.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "FuzzInput.h"
#include "VORNMurmurcase/audio/record/Mp3Frames.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input in(data, size);
    auto target = in.take<std::uint32_t>();
    auto from = in.take<std::uint32_t>();
    auto path = fuzz::writeScratch("stream.mp3", in.data(), in.size());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    std::uint64_t end = in.size();
    if (in.size() >= 4 && rec::parseMp3FrameHeader(in.data()))
        (void)rec::mp3FrameStartsAt(fd, 0, end);
    if (auto sync = rec::firstMp3Sync(fd, end); sync && *sync >= end)
        std::abort();
    std::uint64_t start = end ? from % end : 0;
    if (auto last = rec::lastWholeMp3FrameEnd(fd, start, end); last && (*last < start || *last > end))
        std::abort();
    if (auto frame = rec::mp3FrameHolding(fd, end, end ? target % (end + 16) : 0); frame && *frame > end)
        std::abort();
    ::close(fd);
    return 0;
}
