/*
 * Gives tests plain readings of recorded audio: its raw bytes, a walk over MP3 frame headers, and
 * what ffprobe and mpg123 say about it. The tools run through one shell helper that returns their
 * text, which is then split into fields or searched for complaints. Paths are placed between
 * single quotes in the command, so a path must not contain one.
 */
#include "AudioChecks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

#include "VORNMurmurcase/audio/record/Mp3Frames.h"

namespace audio_checks {

std::string run(std::string const& command, int* status)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int rc = pclose(p);
    // A shell ended by a signal has no exit code, so it reports -1, as a failed popen does.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::vector<std::uint8_t> readBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Steps by the length each header gives. A last frame that runs past the end is not counted and
// leaves endsWhole false without touching allValid. An empty or unreadable file gives 0 frames
// with both flags true.
Mp3Walk walkMp3(std::string const& path)
{
    Mp3Walk w;
    auto const b = readBytes(path);
    std::size_t pos = 0;
    w.allValid = true;
    while (pos + 4 <= b.size()) {
        auto h = rec::parseMp3FrameHeader(&b[pos]);
        if (!h) {
            w.allValid = false;
            break;
        }
        if (w.frames == 0) {
            w.sampleRate = h->sampleRate;
            w.kbps = h->kbps;
            w.channels = h->channels;
        } else if (h->sampleRate != w.sampleRate || h->kbps != w.kbps || h->channels != w.channels) {
            w.allValid = false;
        }
        if (pos + h->length > b.size())
            break;
        pos += h->length;
        ++w.frames;
    }
    w.endsWhole = pos == b.size();
    return w;
}

Probe ffprobe(std::string const& path)
{
    Probe p;
    auto const out = run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate:"
                         "format=duration -of default=noprint_wrappers=1 '" + path + "'");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto key = line.substr(0, eq), value = line.substr(eq + 1);
        // A value that is not a number, such as N/A for a bit rate, makes the conversion throw;
        // the field then keeps its 0.
        try {
            if (key == "codec_name") p.codec = value;
            else if (key == "sample_rate") p.sampleRate = std::stoi(value);
            else if (key == "channels") p.channels = std::stoi(value);
            else if (key == "bit_rate") p.bitRate = std::stol(value);
            else if (key == "duration") p.duration = std::stod(value);
        } catch (...) {
        }
    }
    return p;
}

// The lines of `mpg123 -t -v` on a file that warn or report an error (its notes and progress aside).
std::string mpg123Complaints(std::string const& path)
{
    int status = 0;
    // mpg123 redraws its progress with carriage returns; as newlines they keep a warning apart
    // from the progress text. The inner redirection sends error output through tr as well.
    std::string const out = run("mpg123 -t -v '" + path + "' 2>&1 | tr '\\r' '\\n'", &status);
    std::string complaints;
    std::size_t at = 0;
    while (at < out.size()) {
        // Without a final newline find gives npos, and min ends the last line at the end of the
        // text.
        std::size_t const end = std::min(out.find('\n', at), out.size());
        std::string line = out.substr(at, end - at), lower = line;
        for (auto& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        for (char const* word : { "warning", "error", "failed", "off by", "can't", "cannot" })
            if (lower.find(word) != std::string::npos) {
                complaints += line + "\n";
                break;
            }
        at = end + 1;
    }
    return status == 0 ? complaints : complaints + "exit status " + std::to_string(status);
}

bool mpg123DecodesCleanly(std::string const& path, std::string* output)
{
    int status = 0;
    auto out = run("mpg123 -q -t '" + path + "'", &status);
    if (output)
        *output = out;
    // Dropping the first letter matches both "Error" and "error" without lowering the text.
    return status == 0 && out.find("rror") == std::string::npos && out.find("arning") == std::string::npos;
}

}
