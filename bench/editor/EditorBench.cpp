// Cut, keep and insert on a 60-minute WAV (stereo, 16-bit, 44100 Hz) and a 60-minute MP3 made by ffmpeg with
// libmp3lame (an ID3v2 tag, an Info frame, the bit reservoir in use), each against a plain copy in the same run: as
// many bytes of the same source as the result holds, read and written in 128 KiB blocks. The figure is the copy's
// time over ours, the fastest run of each. Every result's duration is checked with ffprobe before its time counts.
// Beside them, informative lines against `ffmpeg -c copy` and `sox trim` of the same range. Fixtures are made in a
// temporary folder and removed at the end; our path and the copy run in turns, so that a busy machine slows both.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "VORNMurmurcase/audio/editor/AudioEditor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundsWav = 4;
constexpr int kRoundsMp3 = 12;   // a shorter operation: more runs, so that the machine's noise averages out
constexpr double kSourceSeconds = 3600;
constexpr double kTakeSeconds = 60;

std::string gDir;

std::string output(std::string const& command)
{
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

void mustRun(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double probeSeconds(std::string const& path)
{
    return std::atof(output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
}

double seconds(std::function<void()> const& f)
{
    auto const t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Copies the first `bytes` bytes of `from` (or all of it when shorter).
void plainCopy(std::string const& from, std::string const& to, std::uint64_t bytes)
{
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(128 * 1024);
    while (bytes > 0) {
        ssize_t n = ::read(in, buf.data(), std::size_t(std::min<std::uint64_t>(bytes, buf.size())));
        if (n <= 0)
            break;
        bytes -= std::uint64_t(n);
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, std::size_t(n - done));
            if (w <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += w;
        }
    }
    ::close(in);
    ::close(out);
}

std::vector<std::string> gLines;   // informative lines, printed before the figures

// Runs `op` (which writes `out`) and a plain copy of as many bytes of `source` in turns; each result's duration must
// be within `tolerance` of `expected` before its time counts.
double compare(char const* name, int rounds, std::string const& source, std::string const& out, double expected,
               double tolerance, std::function<int()> op)
{
    // The fastest run of each: what the path costs when the shared machine leaves it alone.
    double tOurs = 1e9, tCopy = 1e9;
    std::string const copyPath = gDir + "/copy.bin";
    auto ours = [&] {
        int result = 0;
        ::sync();   // each run starts without the last one's writing still to do
        double const t = seconds([&] { result = op(); });
        if (result != 0) {
            std::fprintf(stderr, "%s: result %d (%s)\n", name, result, AudioEditor::editorResultText(result));
            std::exit(1);
        }
        double const d = probeSeconds(out);
        if (!(std::fabs(d - expected) <= tolerance)) {
            std::fprintf(stderr, "%s: the result lasts %.3f s, not %.3f s\n", name, d, expected);
            std::exit(1);
        }
        tOurs = std::min(tOurs, t);
    };
    auto copy = [&] {
        ::sync();
        auto const bytes = std::filesystem::file_size(out);
        tCopy = std::min(tCopy, seconds([&] { plainCopy(source, copyPath, bytes); }));
        std::filesystem::remove(copyPath);
    };
    // The copy needs our result: the first round makes one to copy; then ours and the copy take turns going first.
    ours();
    tOurs = 1e9;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            copy();
            std::filesystem::remove(out);
            ours();
        } else {
            ours();
            copy();
        }
    }
    std::filesystem::remove(out);
    std::printf("%-20s ours %.3f s, plain copy of as many bytes %.3f s (fastest of %d runs)\n", name, tOurs, tCopy,
                rounds);
    return tCopy / tOurs;
}

// An informative figure: a reference tool's time over ours for the same result.
void against(char const* name, double oursSeconds, std::string const& command, std::string const& out)
{
    double const t = seconds([&] { mustRun(command); });
    std::filesystem::remove(out);
    char line[256];
    std::snprintf(line, sizeof line, "info %s %.3f (the tool %.3f s, ours %.3f s)", name, t / oursSeconds, t,
                  oursSeconds);
    gLines.push_back(line);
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
    auto const wav = gDir + "/source.wav", take = gDir + "/take.wav", mp3 = gDir + "/source.mp3",
               mp3Take = gDir + "/take.mp3", out = gDir + "/out";
    mustRun("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 3600 pinknoise gain -12");
    mustRun("sox -n -r 44100 -c 2 -b 16 '" + take + "' synth 60 sine 440 gain -12");
    mustRun("sox -n -r 44100 -c 1 -b 16 -t raw - synth 3600 pinknoise gain -12 | "
            "ffmpeg -v error -f s16le -ar 44100 -ac 1 -i - -c:a libmp3lame -b:a 128k '" + mp3 + "'");
    mustRun("sox -n -r 44100 -c 1 -b 16 -t raw - synth 60 sine 440 gain -12 | "
            "ffmpeg -v error -f s16le -ar 44100 -ac 1 -i - -c:a libmp3lame -b:a 128k '" + mp3Take + "'");
    double const mp3Seconds = probeSeconds(mp3), mp3TakeSeconds = probeSeconds(mp3Take);

    auto wavEditor = [&](bool insert) {
        auto e = insert ? std::make_unique<AudioEditor::CAudioEditor>(wav.c_str(), take.c_str(), AudioEditor::kKindWAV)
                        : std::make_unique<AudioEditor::CAudioEditor>(wav.c_str(), AudioEditor::kKindWAV);
        e->setChannels(2);
        e->setSampleRate(44100);
        e->setBitsPerSample(16);
        return e;
    };
    double const wavTolerance = 0.001;
    // A result without the source's Info frame is read untrimmed: the encoder's delay and padding (about two
    // frames) on top of a frame of rounding.
    double const mp3Tolerance = 0.1;
    struct Figure { char const* name; double ratio; double limit; };
    std::vector<Figure> figures;
    std::string const wavOut = out + ".wav", mp3Out = out + ".mp3";
    struct Edit { char const* name; double expected; std::function<int()> op; };
    auto measure = [&](Edit const& e, bool isWav) {
        double const ratio = isWav ? compare(e.name, kRoundsWav, wav, wavOut, e.expected, wavTolerance, e.op)
                                   : compare(e.name, kRoundsMp3, mp3, mp3Out, e.expected, mp3Tolerance, e.op);
        figures.push_back({ e.name, ratio, isWav ? 0.8 : 0.7 });
    };
    auto mp3Editor = [&](bool insert) {
        return insert ? std::make_unique<AudioEditor::CAudioEditor>(mp3.c_str(), mp3Take.c_str(), AudioEditor::kKindMP3)
                      : std::make_unique<AudioEditor::CAudioEditor>(mp3.c_str(), AudioEditor::kKindMP3);
    };
    // The keeps' own times, for the informative lines (each keep runs once more than its rounds).
    double keepWav = 0, keepMp3 = 0;

    measure({ "editor-cut-wav", kSourceSeconds - 600.25,
              [&] { return wavEditor(false)->Process(1000.25, 1600.5, wavOut.c_str(), true); } }, true);
    measure({ "editor-keep-wav", 2500.6, [&] {
                 int r = 0;
                 keepWav += seconds([&] { r = wavEditor(false)->Process(500.1, 3000.7, wavOut.c_str(), false); });
                 return r;
             } }, true);
    measure({ "editor-insert-wav", kSourceSeconds + kTakeSeconds,
              [&] { return wavEditor(true)->InsertProcess(1800.3, wavOut.c_str()); } }, true);
    against("editor-keep-wav-vs-sox-trim", keepWav / (kRoundsWav + 1),
            "sox '" + wav + "' '" + wavOut + "' trim 500.1 =3000.7", wavOut);
    against("editor-keep-wav-vs-ffmpeg-copy", keepWav / (kRoundsWav + 1),
            "ffmpeg -v error -y -ss 500.1 -to 3000.7 -i '" + wav + "' -c copy '" + wavOut + "'", wavOut);

    measure({ "editor-cut-mp3", mp3Seconds - 600.25,
              [&] { return mp3Editor(false)->Process(1000.25, 1600.5, mp3Out.c_str(), true); } }, false);
    measure({ "editor-keep-mp3", 2500.6, [&] {
                 int r = 0;
                 keepMp3 += seconds([&] { r = mp3Editor(false)->Process(500.1, 3000.7, mp3Out.c_str(), false); });
                 return r;
             } }, false);
    measure({ "editor-insert-mp3", mp3Seconds + mp3TakeSeconds,
              [&] { return mp3Editor(true)->InsertProcess(1800.3, mp3Out.c_str()); } }, false);
    against("editor-keep-mp3-vs-ffmpeg-copy", keepMp3 / (kRoundsMp3 + 1),
            "ffmpeg -v error -y -ss 500.1 -to 3000.7 -i '" + mp3 + "' -c copy '" + mp3Out + "'", mp3Out);
    std::filesystem::remove_all(gDir);

    for (auto const& l : gLines)
        std::printf("%s\n", l.c_str());
    for (auto const& f : figures)
        std::printf("ratio %s %.3f target >= %.1f\n", f.name, f.ratio, f.limit);
}
