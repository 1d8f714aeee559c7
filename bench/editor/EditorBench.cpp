// Cut, keep and insert on a 1 GiB WAV and a 200 MB MP3, each against a plain copy of the same source in the same
// run: read and write in 128 KiB blocks. The figure is the editor's throughput (bytes written per second) over the
// copy's. Fixtures are made in a temporary folder and removed at the end. Our path and the copy run in turns, so
// that a busy machine slows both alike.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kWavBytes = 1ull << 30;
constexpr std::uint64_t kMp3Bytes = 200ull << 20;
constexpr int kRounds = 3;

std::string gDir;

void writeAll(int fd, void const* data, std::size_t n)
{
    auto const* p = static_cast<char const*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) {
            std::perror("write");
            std::exit(1);
        }
        p += w;
        n -= std::size_t(w);
    }
}

// Stereo 16-bit at 44100 Hz, samples that change from frame to frame, written 1 MiB at a time.
std::string makeWav()
{
    std::string const path = gDir + "/source.wav";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t const length = 44 + (kWavBytes - 44) / 4 * 4;
    auto const h = rec::WavHeader::make(2, 44100, 16, length).bytes();
    writeAll(fd, h.data(), h.size());
    std::vector<std::int16_t> block(1 << 19);
    std::uint64_t written = 44, frame = 0;
    while (written < length) {
        for (std::size_t i = 0; i < block.size(); i += 2, ++frame) {
            block[i] = std::int16_t(frame * 7);
            block[i + 1] = std::int16_t(~(frame * 7));
        }
        std::size_t const n = std::size_t(std::min<std::uint64_t>(block.size() * 2, length - written));
        writeAll(fd, block.data(), n);
        written += n;
    }
    ::close(fd);
    return path;
}

// MPEG-1 layer III frames of 128 kbit/s at 44100 Hz, every third one padded, as an encoder lays them out.
std::string makeMp3()
{
    std::string const path = gDir + "/source.mp3";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block;
    std::uint64_t written = 0;
    std::uint32_t k = 0;
    while (written < kMp3Bytes) {
        block.clear();
        while (block.size() < (1 << 20)) {
            bool const padded = k % 3 == 1;
            std::size_t const at = block.size();
            block.resize(at + 417 + (padded ? 1 : 0), char(0x55));
            block[at] = char(0xFF);
            block[at + 1] = char(0xFB);
            block[at + 2] = char(0x90 | (padded ? 2 : 0));
            block[at + 3] = char(0x44);
            std::memcpy(&block[at + 4], &k, 4);
            ++k;
        }
        writeAll(fd, block.data(), block.size());
        written += block.size();
    }
    ::close(fd);
    return path;
}

std::uint64_t plainCopy(std::string const& from, std::string const& to)
{
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(128 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0)
            break;
        writeAll(out, buf.data(), std::size_t(n));
        total += std::uint64_t(n);
    }
    ::close(in);
    ::close(out);
    return total;
}

std::uint64_t fileSize(std::string const& path)
{
    std::error_code ec;
    auto const n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

struct Figure {
    std::string name;
    double ratio;
};
std::vector<Figure> gFigures;

// Runs `op` (which writes `output`) and the copy of `source` in turns and records the throughput ratio.
void compare(char const* name, std::string const& source, std::string const& output, std::function<int()> op)
{
    double tOurs = 0, tCopy = 0, bytesOurs = 0, bytesCopy = 0;
    std::string const copyPath = gDir + "/copy.bin";
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            bool const ours = (round + turn) % 2 == 0;
            auto const t0 = Clock::now();
            if (ours) {
                int const r = op();
                if (r != 0) {
                    std::fprintf(stderr, "%s: result %d (%s)\n", name, r, AudioEditor::editorResultText(r));
                    std::exit(1);
                }
            } else {
                bytesCopy += double(plainCopy(source, copyPath));
            }
            double const t = std::chrono::duration<double>(Clock::now() - t0).count();
            if (ours) {
                tOurs += t;
                bytesOurs += double(fileSize(output));
                std::filesystem::remove(output);
            } else {
                tCopy += t;
                std::filesystem::remove(copyPath);
            }
        }
    }
    double const ratio = (bytesOurs / tOurs) / (bytesCopy / tCopy);
    std::printf("%-22s ours %.0f MB/s, copy %.0f MB/s\n", name, bytesOurs / tOurs / 1e6, bytesCopy / tCopy / 1e6);
    gFigures.push_back({ name, ratio });
}

}

int main()
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-editor-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    gDir = pattern;

    auto const wav = makeWav();
    auto const take = gDir + "/take.wav";
    {
        // A 60 s take of the same format.
        int fd = ::open(take.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::uint64_t const data = 44100ull * 4 * 60;
        auto const h = rec::WavHeader::make(2, 44100, 16, 44 + data).bytes();
        writeAll(fd, h.data(), h.size());
        std::vector<char> ones(1 << 20, 1);
        for (std::uint64_t left = data; left > 0;) {
            std::size_t const n = std::size_t(std::min<std::uint64_t>(left, ones.size()));
            writeAll(fd, ones.data(), n);
            left -= n;
        }
        ::close(fd);
    }
    auto const out = gDir + "/out";
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    auto wavEditor = [&](bool insert) {
        auto e = insert ? std::make_unique<AudioEditor::CAudioEditor>(wav.c_str(), take.c_str(), AudioEditor::kKindWAV)
                        : std::make_unique<AudioEditor::CAudioEditor>(wav.c_str(), AudioEditor::kKindWAV);
        e->setChannels(2);
        e->setSampleRate(44100);
        e->setBitsPerSample(16);
        return e;
    };
    // The WAV holds about 6087 s; the MP3 about 13107 s.
    compare("editor-cut-wav", wav, out, [&] { return wavEditor(false)->Process(1000.25, 1600.5, out.c_str(), true); });
    compare("editor-keep-wav", wav, out, [&] { return wavEditor(false)->Process(500.1, 5500.7, out.c_str(), false); });
    compare("editor-insert-wav", wav, out, [&] { return wavEditor(true)->InsertProcess(3000.3, out.c_str()); });
    std::filesystem::remove(wav);

    auto const mp3 = makeMp3();
    auto const mp3Take = gDir + "/take.mp3";
    std::filesystem::copy_file(mp3, mp3Take);
    std::filesystem::resize_file(mp3Take, 417 * 3 * 2000);
    compare("editor-cut-mp3", mp3, out, [&] {
        return AudioEditor::CAudioEditor(mp3.c_str(), AudioEditor::kKindMP3).Process(2000.2, 3000.6, out.c_str(), true);
    });
    compare("editor-keep-mp3", mp3, out, [&] {
        return AudioEditor::CAudioEditor(mp3.c_str(), AudioEditor::kKindMP3).Process(1000.4, 12000.5, out.c_str(), false);
    });
    compare("editor-insert-mp3", mp3, out, [&] {
        return AudioEditor::CAudioEditor(mp3.c_str(), mp3Take.c_str(), AudioEditor::kKindMP3).InsertProcess(6000.5, out.c_str());
    });
    std::filesystem::remove_all(gDir);

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %ld KiB; %ld KiB before the first edit\n", usage.ru_maxrss, before.ru_maxrss);
    for (auto const& f : gFigures)
        std::printf("ratio %s %.3f target >= 0.5\n", f.name.c_str(), f.ratio);
}
