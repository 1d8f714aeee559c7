#pragma once
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <string>
#include <vector>

// Independent readers of the files the recorder writes, for tests.
namespace audio_checks {

// Runs a shell command, answering its standard output and error together, and its exit status in `status`.
std::string run(std::string const& command, int* status = nullptr);

// Every frame of an MP3 file walked from byte 0 by its own header.
struct Mp3Walk {
    int frames = 0;
    bool allValid = false;    // every header valid and the same rate, bit rate and channel mode
    bool endsWhole = false;   // the file ends exactly at the end of the last frame
    int sampleRate = 0;
    int kbps = 0;
    int channels = 0;
};
Mp3Walk walkMp3(std::string const& path);

// ffprobe's view of the first audio stream.
struct Probe {
    int sampleRate = 0;
    int channels = 0;
    long bitRate = 0;         // bits per second
    double duration = 0;      // seconds
    std::string codec;
};
Probe ffprobe(std::string const& path);

// The lines of `mpg123 -t -v` on a file that warn or report an error (its notes and progress aside), and its exit
// status when not 0; "" for a file it decodes cleanly.
std::string mpg123Complaints(std::string const& path);

// mpg123 decodes the whole file without reporting an error.
bool mpg123DecodesCleanly(std::string const& path, std::string* output = nullptr);

// The counter source's value for frame f, channel c of a `channels` stream, as 16- and 32-bit samples.
inline std::int16_t counter16(std::uint64_t f, unsigned c, unsigned channels)
{
    return std::int16_t(std::uint16_t(f * channels + c));
}
inline std::int32_t counter32(std::uint64_t f, unsigned c, unsigned channels)
{
    return std::int32_t(std::uint32_t(f * channels + c));
}

std::vector<std::uint8_t> readBytes(std::string const& path);

// A file size limit for this process while in scope; SIGXFSZ ignored, so a write past it fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

}
