/*
 * Produces test audio from a list of timed segments, computing each sample from its frame number,
 * so the same frames give the same samples however they are split into calls.
 * SyntheticConfig::parse() reads the segments from one word or a script, make() decodes the files
 * they name, open() fixes the segment boundaries for a format, and render() then fills buffers.
 * sampleAt() gives single values through the same sums without an open format. Sines take a
 * shorter path in render() that has to match those sums bit for bit. Planned failures and a
 * lock-guarded frame releaser are kept beside the signal.
 */
#include "audio/SyntheticSource.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numeric>
#include <numbers>
#include <sstream>

#include "audio/detail/Synthetic.h"

namespace audio {

namespace {

constexpr std::size_t kSineTableSize = 4096;

// Built once, on first use. Lookups take the entry at or below the phase without interpolating; a
// quarter cycle is index 1024, the value 1.
std::array<float, kSineTableSize> const& sineTable()
{
    static auto const table = [] {
        std::array<float, kSineTableSize> t {};
        for (std::size_t i = 0; i < kSineTableSize; ++i)
            t[i] = float(std::sin(2 * std::numbers::pi * double(i) / kSineTableSize));
        return t;
    }();
    return table;
}

// Scrambles a number without keeping state, so noise can be computed for a frame in any order.
// Unsigned overflow is intended, and different inputs give different results.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Asked twice a sample (the signal's level and the segment's gain); both change from segment to segment only.
double amplitude(double db)
{
    // Two slots replaced in turn suit a caller that alternates between two levels: with -20 and 0
    // dB, -20 (0.1) takes the first slot, 0 is found in the second, and later lookups need no
    // pow(). Per thread, so no lock is needed.
    struct Slot {
        double db = 0, amplitude = 1;
    };
    thread_local Slot slots[2];
    thread_local int next = 0;
    for (auto const& slot : slots)
        if (slot.db == db)
            return slot.amplitude;
    Slot& slot = slots[next];
    next ^= 1;
    slot = { db, std::pow(10.0, db / 20.0) };
    return slot.amplitude;
}

// The whole text has to be a finite number: "12x", "inf" and empty text fail. out may be
// overwritten even then.
bool parseNumber(std::string const& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
}

std::vector<std::string> split(std::string const& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline() yields no part after a final separator. Adding it makes "sine:440:" three parts
    // with an empty level, which is then refused instead of passing as "sine:440".
    if (!text.empty() && text.back() == sep)
        parts.push_back("");
    return parts;
}

// Tells audio from a script in parse(): known first four bytes, "ftyp" at byte 4, or eleven set
// bits at the start, as in FF FB. Bytes that cannot be read stay zero, so an empty file is taken
// for a script.
bool looksLikeAudioFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    std::string m(magic, 4);
    if (m == "RIFF" || m == "FORM" || m == "ID3\x03" || m == "ID3\x04" || m == "caff" || m == "fLaC" || m == "OggS")
        return true;
    in.seekg(4);
    char box[4] = {};
    in.read(box, 4);
    if (std::string(box, 4) == "ftyp")
        return true;
    return (std::uint8_t(magic[0]) == 0xFF && (std::uint8_t(magic[1]) & 0xE0) == 0xE0);
}

// One signal word: counter, silence, sine:HZ[:DBFS], dc:DBFS, noise:SEED[:DBFS], or a path.
std::optional<SyntheticSignal> parseSignal(std::string const& word, std::string const& folder, std::string* error)
{
    auto parts = split(word, ':');
    SyntheticSignal s;
    auto fail = [&](std::string why) -> std::optional<SyntheticSignal> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (word.empty())
        return fail("an empty signal");
    if (word == "counter") {
        s.kind = SyntheticSignal::Kind::Counter;
        return s;
    }
    if (word == "silence")
        return s;
    if (parts[0] == "sine") {
        s.kind = SyntheticSignal::Kind::Sine;
        if (parts.size() < 2 || parts.size() > 3 || !parseNumber(parts[1], s.frequency) || s.frequency < 0
            || (parts.size() == 3 && !parseNumber(parts[2], s.levelDbfs)))
            return fail("expected sine:HZ:DBFS, got \"" + word + "\"");
        return s;
    }
    if (parts[0] == "dc") {
        s.kind = SyntheticSignal::Kind::DC;
        if (parts.size() != 2 || !parseNumber(parts[1], s.levelDbfs))
            return fail("expected dc:DBFS, got \"" + word + "\"");
        return s;
    }
    if (parts[0] == "noise") {
        s.kind = SyntheticSignal::Kind::Noise;
        double seed = 0;
        // The upper bound is the largest 32-bit value, which keeps the conversion below defined. A
        // fraction is cut off: 7.9 becomes 7.
        if (parts.size() < 2 || parts.size() > 3 || !parseNumber(parts[1], seed) || seed < 0 || seed > 4294967295.0
            || (parts.size() == 3 && !parseNumber(parts[2], s.levelDbfs)))
            return fail("expected noise:SEED:DBFS, got \"" + word + "\"");
        s.seed = std::uint32_t(seed);
        return s;
    }
    // Whatever is not a signal word is a path, relative to the script's folder if one is given. It
    // is only opened here to see that it exists; decoding waits until make().
    std::string path = word;
    if (!path.empty() && path[0] != '/' && !folder.empty())
        path = folder + "/" + path;
    std::ifstream probe(path);
    if (!probe)
        return fail("no such signal or file: \"" + word + "\"");
    s.kind = SyntheticSignal::Kind::File;
    s.path = path;
    return s;
}

}

struct SyntheticSource::Impl {
    SyntheticConfig config;
    struct Loaded {
        std::vector<float> samples;
        double rate = 0;
        std::uint32_t channels = 0;
    };
    std::vector<Loaded> files;             // one per segment (empty unless a File)
    std::vector<std::atomic<int>> calls;   // per QueueCall
    StreamDescription format;
    std::vector<std::int64_t> segmentStart;   // in frames of the open format; back() is the end
    // A sine's quantized samples over one exact period, for frames [0, end) of the open format; empty when the
    // sum in sample() is not exactly periodic there. One per segment.
    struct Period {
        std::vector<std::int32_t> samples;
        std::int64_t end = 0;
    };
    std::vector<Period> periods;
    std::mutex releaserLock;
    detail::FrameReleaser* releaser = nullptr;

    // Atomics cannot be moved, so the vector gets its final size here. LevelQuery has to stay the
    // last QueueCall, or the counters would not cover the ones after it.
    Impl() : calls(std::size_t(QueueCall::LevelQuery) + 1) {}

    // Rounds the running total, not each duration, so errors do not add up. Segments of 0.5 and
    // 0.25 s at 44100 Hz give 0, 22050, 33075. A duration of 0 lasts forever: its end is INT64_MAX
    // and later segments get no entry, as no frame reaches them.
    std::vector<std::int64_t> starts(double rate) const
    {
        std::vector<std::int64_t> at(1, 0);
        double t = 0;
        for (auto const& s : config.segments) {
            if (s.duration <= 0) {
                at.push_back(INT64_MAX);
                break;
            }
            t += s.duration;
            at.push_back(std::int64_t(std::llround(t * rate)));
        }
        return at;
    }

    // The value of one channel in -1...1 (File, Sine, DC, Noise) before quantizing.
    double value(std::vector<std::int64_t> const& segmentStart, std::size_t seg, std::int64_t frame, std::uint32_t channel, std::uint32_t channels, double rate) const
    {
        auto const& s = config.segments[seg];
        double v = 0;
        switch (s.signal.kind) {
        case SyntheticSignal::Kind::Silence:
        case SyntheticSignal::Kind::Counter:
            return 0;
        case SyntheticSignal::Kind::DC:
            v = amplitude(s.signal.levelDbfs);
            break;
        case SyntheticSignal::Kind::Sine: {
            // The phase counts from frame 0 of the whole signal, not of the segment, so
            // neighbouring segments of one frequency join without a jump. For 441 Hz at 44100 Hz,
            // frame 25 is 0.25 cycles, index 1024.
            double cycles = double(frame) * s.signal.frequency / rate;
            double phase = cycles - std::floor(cycles);
            v = amplitude(s.signal.levelDbfs) * sineTable()[std::size_t(phase * kSineTableSize) % kSineTableSize];
            break;
        }
        case SyntheticSignal::Kind::Noise: {
            // Numbering samples as frame * 2 + channel gives left and right different noise. The
            // top 53 bits over 2^52 lie in 0 to just under 2, so the result is in -1 to just under
            // 1.
            auto h = mix((std::uint64_t(s.signal.seed) << 40) ^ (std::uint64_t(frame) * 2 + channel));
            v = amplitude(s.signal.levelDbfs) * (double(h >> 11) / double(1ull << 52) - 1.0);
            break;
        }
        case SyntheticSignal::Kind::File: {
            auto const& f = files[seg];
            if (f.channels == 0)
                return 0;
            // Files play from their segment's start and take the source frame at or before the
            // position: a 22050 Hz file at 44100 Hz uses index 1 for local frames 2 and 3. Past
            // its end it is silent. Mono goes to each channel, a mono output averages the first
            // two, and extra output channels repeat the file's last one.
            auto local = frame - segmentStart[seg];
            auto index = std::int64_t(double(local) * f.rate / rate);
            if (index < 0 || std::size_t(index) >= f.samples.size() / f.channels)
                return 0;
            auto const* at = &f.samples[std::size_t(index) * f.channels];
            if (f.channels == 1)
                v = at[0];
            else if (channels == 1)
                v = (at[0] + at[1]) / 2;
            else
                v = at[std::min(channel, f.channels - 1)];
            break;
        }
        }
        return v * amplitude(s.gainDb);
    }

    std::int32_t sample(std::vector<std::int64_t> const& segmentStart, std::size_t seg, std::int64_t frame, std::uint32_t channel, std::uint32_t channels,
                        std::uint32_t bits, double rate) const
    {
        bool counter = seg < config.segments.size() && config.segments[seg].signal.kind == SyntheticSignal::Kind::Counter;
        if (counter) {
            // Counts interleaved samples, so frame 3, channel 1 of stereo is 7. In 16 bits it
            // wraps: 32768 becomes -32768. Gain does not apply.
            auto n = std::uint64_t(frame) * channels + channel;
            return bits == 16 ? std::int32_t(std::int16_t(std::uint16_t(n))) : std::int32_t(std::uint32_t(n));
        }
        if (seg >= config.segments.size())
            return 0;
        double v = value(segmentStart, seg, frame, channel, channels, rate);
        // Rounds to the nearest step, so 0.1 in 16 bits is 3276.7 and becomes 3277. The clamp
        // clips levels above full scale instead of letting the conversion overflow.
        double full = bits == 16 ? 32767.0 : 2147483647.0;
        double q = std::clamp(std::round(v * full), -full - 1, full);
        return std::int32_t(q);
    }

    // With frequency F / 2^k (F an integer) and an integer rate, the table index of frame n is that of the exact
    // cycles n·F / (2^k·rate), which repeats every 2^k·rate / gcd(F, 2^k·rate) frames: the division rounds by at
    // most 2^-53 of the cycles, less than the distance 1 / (4096·2^k·rate) from a table step as long as
    // n·F < 2^41, and is exact on a step.
    Period periodOf(std::size_t seg, std::uint32_t bits, double rate) const
    {
        constexpr std::int64_t kMaxPeriod = 1 << 17;
        constexpr std::int64_t kExactBelow = std::int64_t(1) << 41;
        Period p;
        auto const& signal = config.segments[seg].signal;
        double const f = signal.frequency;
        // The negated comparisons also refuse NaN. An empty result is no error; render() then
        // computes each frame.
        if (signal.kind != SyntheticSignal::Kind::Sine || !(f >= 0) || !(rate >= 1) || rate > 1e7 || rate != std::floor(rate))
            return p;
        int k = 0;
        // Finds the smallest k that makes the frequency whole. 440 Hz needs k = 0 and at 44100 Hz
        // repeats every 44100 / 20 = 2205 frames; 440.5 needs k = 1 and repeats every 88200. 440.1
        // is not whole within 16 doublings and gets no period.
        while (k <= 16 && std::ldexp(f, k) != std::floor(std::ldexp(f, k)))
            ++k;
        double const scaled = std::ldexp(f, k);
        if (k > 16 || scaled >= double(kExactBelow))
            return p;
        auto const F = std::int64_t(scaled);
        auto const D = (std::int64_t(rate)) << k;
        std::int64_t const period = F == 0 ? 1 : D / std::gcd(F, D);
        // One past the last frame n with n·F below 2^41.
        std::int64_t const end = F == 0 ? INT64_MAX : (kExactBelow - 1) / F + 1;
        if (period > kMaxPeriod || period > end)
            return p;
        p.samples.resize(std::size_t(period));
        // A sine is the same in each channel and does not depend on its segment's start, so one
        // channel from frame 0 is enough.
        for (std::int64_t n = 0; n < period; ++n)
            p.samples[std::size_t(n)] = sample(segmentStart, seg, n, 0, 1, bits, rate);
        p.end = end;
        return p;
    }

    // Takes the last start at or before the frame. With starts 0, 22050, 33075, frame 22049 is in
    // segment 0 and 22050 in segment 1. A segment too short to own a frame shares its start with
    // the next one and is skipped.
    static std::size_t segmentOf(std::vector<std::int64_t> const& segmentStart, std::int64_t frame)
    {
        auto it = std::upper_bound(segmentStart.begin(), segmentStart.end(), frame);
        return std::size_t(it - segmentStart.begin()) - 1;   // segments.size() past the end
    }
};

// A signal word or an audio file becomes one endless segment; another file is read as a script.
// The line "0.5 sine:440:-20 -6" means half a second of 440 Hz at -20 dBFS, lowered by 6 dB. A '#'
// starts a comment, so paths in scripts cannot contain one, nor spaces.
std::optional<SyntheticConfig> SyntheticConfig::parse(std::string const& source, std::string* error)
{
    auto one = parseSignal(source, "", error);
    if (!one)
        return std::nullopt;
    if (one->kind != SyntheticSignal::Kind::File || looksLikeAudioFile(one->path))
        return forever(*one);

    std::ifstream in(one->path);
    auto slash = one->path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : one->path.substr(0, slash);
    SyntheticConfig config;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so errors name the line as it stands in the file.
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string seconds, word, gain, extra;
        if (!(words >> seconds))
            continue;
        SyntheticSegment segment;
        auto bad = [&](std::string why) {
            if (error)
                *error = one->path + ":" + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        if (!parseNumber(seconds, segment.duration) || segment.duration < 0 || !(words >> word))
            return bad("expected SECONDS SOURCE [GAIN_DB]");
        // Without a gain the stream has already failed, so the check for extra words below finds
        // nothing.
        if ((words >> gain) && !parseNumber(gain, segment.gainDb))
            return bad("bad gain \"" + gain + "\"");
        if (words >> extra)
            return bad("unexpected \"" + extra + "\"");
        std::string why;
        auto signal = parseSignal(word, folder, &why);
        if (!signal)
            return bad(why);
        segment.signal = *signal;
        config.segments.push_back(segment);
    }
    if (config.segments.empty()) {
        if (error)
            *error = one->path + ": neither an audio file nor a script of segments";
        return std::nullopt;
    }
    return config;
}

SyntheticConfig SyntheticConfig::forever(SyntheticSignal signal)
{
    SyntheticConfig c;
    c.segments.push_back({ 0, std::move(signal), 0 });
    return c;
}

SyntheticSource::SyntheticSource(SyntheticConfig config) : m_impl(std::make_unique<Impl>())
{
    m_impl->config = std::move(config);
}

SyntheticSource::~SyntheticSource() = default;

// Decodes the files up front, so render() works from memory. A bad meter block or an unreadable
// file gives nullptr, with the reason in *error if wanted.
std::shared_ptr<SyntheticSource> SyntheticSource::make(SyntheticConfig config, std::string* error)
{
    if (config.meterBlockSeconds <= 0 || config.meterBlockSeconds > 1) {
        if (error)
            *error = "the meter block must be between 0 and 1 s";
        return nullptr;
    }
    std::shared_ptr<SyntheticSource> source(new SyntheticSource(std::move(config)));
    auto& impl = *source->m_impl;
    impl.files.resize(impl.config.segments.size());
    for (std::size_t i = 0; i < impl.config.segments.size(); ++i) {
        auto const& signal = impl.config.segments[i].signal;
        if (signal.kind != SyntheticSignal::Kind::File)
            continue;
        auto& f = impl.files[i];
        OSStatus status = kNoErr;
        if (!detail::decodeWholeFile(signal.path, f.samples, f.rate, f.channels, &status)) {
            if (error)
                *error = "cannot read \"" + signal.path + "\" (" + formatStatus(status) + ")";
            return nullptr;
        }
    }
    impl.segmentStart = impl.starts(44100);
    return source;
}

SyntheticConfig const& SyntheticSource::config() const { return m_impl->config; }

// The lock is held during releaseFrames(), so once attach() has returned, the previous releaser is
// no longer in use. The releaser must not call step() or attach() on this source from there, as
// the mutex is not recursive.
void SyntheticSource::step(std::int64_t frames)
{
    std::lock_guard lock(m_impl->releaserLock);
    if (m_impl->releaser && frames > 0)
        m_impl->releaser->releaseFrames(frames);
}

// Works out its own segment starts, so it needs no open() and leaves the open format alone.
std::int32_t SyntheticSource::sampleAt(std::int64_t frame, std::uint32_t channel, std::uint32_t channels,
                                       std::uint32_t bits, double sampleRate) const
{
    auto starts = m_impl->starts(sampleRate);
    return m_impl->sample(starts, Impl::segmentOf(starts, frame), frame, channel, channels, bits, sampleRate);
}

OSStatus SyntheticSource::failureFor(QueueCall call)
{
    if (m_impl->config.failures.empty())
        return kNoErr;   // asked with every meter reading: nothing to count for
    // n is the number of earlier calls: with succeedFirst 2, calls 0 and 1 pass and the third
    // fails, as do later ones. The first matching entry decides. open() does not reset the counts.
    int n = m_impl->calls[std::size_t(call)]++;
    for (auto const& f : m_impl->config.failures)
        if (f.call == call && n >= f.succeedFirst)
            return f.status;
    return kNoErr;
}

// Must come before render(), which reads one period entry per segment. They are rebuilt each time
// because they hold samples quantized for one depth and rate.
OSStatus SyntheticSource::open(StreamDescription const& format)
{
    m_impl->format = format;
    m_impl->segmentStart = m_impl->starts(format.sampleRate);
    m_impl->periods.clear();
    for (std::size_t seg = 0; seg < m_impl->config.segments.size(); ++seg)
        m_impl->periods.push_back(m_impl->periodOf(seg, format.bitsPerChannel, format.sampleRate));
    return kNoErr;
}

// Nothing to start or rewind, as render() is told its first frame.
OSStatus SyntheticSource::begin() { return kNoErr; }
void SyntheticSource::end() {}
void SyntheticSource::close() {}

void SyntheticSource::render(std::int64_t first, std::uint32_t frames, void* out)
{
    auto const& f = m_impl->format;
    auto const ch = f.channelsPerFrame;
    auto* s16 = static_cast<std::int16_t*>(out);
    auto* s32 = static_cast<std::int32_t*>(out);
    auto const& starts = m_impl->segmentStart;
    auto const& segments = m_impl->config.segments;
    std::size_t seg = Impl::segmentOf(starts, first);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto frame = first + i;
        // A loop, since several segments may end at the same frame. Past the last one, seg equals
        // the segment count and sample() gives 0.
        while (seg < segments.size() && frame >= starts[seg + 1])
            ++seg;
        if (seg < segments.size() && segments[seg].signal.kind == SyntheticSignal::Kind::Sine) {
            // The same sums as sample(), with the segment's levels looked up once for its frames in this call.
            auto const& sine = segments[seg];
            double const level = amplitude(sine.signal.levelDbfs), gain = amplitude(sine.gainDb);
            double const full = f.bitsPerChannel == 16 ? 32767.0 : 2147483647.0;
            auto const& table = sineTable();
            auto const end = std::min<std::int64_t>(first + frames, starts[seg + 1]);
            if (auto const& period = m_impl->periods[seg]; !period.samples.empty() && frame >= 0) {
                // Copied from the period, as far as it holds.
                auto const size = std::int64_t(period.samples.size());
                auto const until = std::min(end, period.end);
                // With a period of 2205, frame 5000 starts at entry 590 and the first run is at
                // most 1615 frames. Later runs start at entry 0.
                auto at = frame % size;
                while (frame < until) {
                    auto const run = std::min(until - frame, size - at);
                    auto const* from = period.samples.data() + at;
                    if (ch == 1 && f.bitsPerChannel == 16) {
                        for (std::int64_t k = 0; k < run; ++k)
                            s16[i + k] = std::int16_t(from[k]);
                    } else if (ch == 1) {
                        std::copy(from, from + run, s32 + i);
                    } else {
                        for (std::int64_t k = 0; k < run; ++k)
                            for (std::uint32_t c = 0; c < ch; ++c) {
                                if (f.bitsPerChannel == 16)
                                    s16[std::size_t(i + k) * ch + c] = std::int16_t(from[k]);
                                else
                                    s32[std::size_t(i + k) * ch + c] = from[k];
                            }
                    }
                    frame += run;
                    i += std::uint32_t(run);
                    at = 0;
                }
            }
            // Covers sines without a period and frames beyond where it holds. i and frame advance
            // together, so i stays the frame's place in the buffer.
            for (; frame < end; ++frame, ++i) {
                double cycles = double(frame) * sine.signal.frequency / f.sampleRate;
                double phase = cycles - std::floor(cycles);
                // Multiplied in the same order as value() does, since another order could round
                // differently.
                double v = level * table[std::size_t(phase * kSineTableSize) % kSineTableSize] * gain;
                auto q = std::int32_t(std::clamp(std::round(v * full), -full - 1, full));
                for (std::uint32_t c = 0; c < ch; ++c) {
                    if (f.bitsPerChannel == 16)
                        s16[std::size_t(i) * ch + c] = std::int16_t(q);
                    else
                        s32[std::size_t(i) * ch + c] = q;
                }
            }
            // The outer loop adds one again, landing on the first frame after this run. At least
            // one frame was written, so i cannot go below 0.
            --i;
            continue;
        }
        for (std::uint32_t c = 0; c < ch; ++c) {
            auto v = m_impl->sample(starts, seg, frame, c, ch, f.bitsPerChannel, f.sampleRate);
            if (f.bitsPerChannel == 16)
                s16[std::size_t(i) * ch + c] = std::int16_t(v);
            else
                s32[std::size_t(i) * ch + c] = v;
        }
    }
}

namespace detail {

// A null releaser detaches. The source does not own it, so it has to be detached before it dies.
void SyntheticAccess::attach(SyntheticSource& source, FrameReleaser* releaser)
{
    std::lock_guard lock(source.m_impl->releaserLock);
    source.m_impl->releaser = releaser;
}

SyntheticPacing SyntheticAccess::pacing(SyntheticSource const& source) { return source.m_impl->config.pacing; }

// Above 0 and at most 1 for a source from make(), which refuses other values.
double SyntheticAccess::meterBlockSeconds(SyntheticSource const& source)
{
    return source.m_impl->config.meterBlockSeconds;
}

}

}
