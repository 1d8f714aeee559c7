#include "VORNMurmurcase/audio/editor/AudioEditor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "audio/FileInfo.h"

namespace AudioEditor {

namespace {

// Read windows and copy blocks. While bytes go to an output, a window ends where the output reaches a multiple of
// kWindow, so that every write but a run's first starts and ends on that boundary: the page cache then takes whole
// large pages, where writes offset by a frame's few hundred bytes cost about a third more.
constexpr std::size_t kWindow = 1024 * 1024;
constexpr std::size_t kShortestWindow = 64 * 1024;   // a window shorter than this runs on to the boundary after
constexpr std::size_t kBuffer = kWindow + kShortestWindow;
constexpr std::int64_t kSyncSearch = 5000;
constexpr std::int64_t kWavChunkSearch = 1 << 20;   // how far into a WAV file the data chunk is looked for

constexpr ResultText kResults[] = {
    { kResultOK, "the new file is written" },
    { kResultNoSource, "the source cannot be opened" },
    { kResultBadRange, "the range starts before 0 or after its end" },
    { kResultLayerAtStart, "the MP3 source starts with a frame sync whose layer is not valid" },
    { kResultLayerAfterStart, "the first frame sync of the MP3 source has a layer that is not valid" },
    { kResultNoSync, "the MP3 source has no frame sync in its first 5000 bytes" },
    { kResultMp3OutputFailed, "the MP3 output cannot be created" },
    { kResultNoBitRate, "the first MP3 frame header gives no bit rate or sampling rate" },
    { kResultReadFailed, "reading the source or the take failed" },
    { kResultWriteFailed, "writing the output failed" },
    { kResultWavOutputFailed, "the WAV output cannot be created" },
    { kResultWavFormatNotSet, "the WAV channels, sample rate or bits per sample are not set to a PCM format" },
    { kResultWavLayout, "the WAV source is not integer PCM in a RIFF layout the editor reads" },
    { kResultWavFormatMismatch, "the WAV format set differs from the source's header" },
    { kResultWavTooLong, "the WAV result would be longer than its header can state" },
    { kResultInsertNoSource, "the source of the insert cannot be opened" },
    { kResultInsertNoTake, "the take cannot be opened" },
    { kResultInsertTakeFormat, "the WAV take is not integer PCM of the source's format" },
    { kResultInsertBadTime, "the insert time is negative" },
    { kResultInsertWavOutputFailed, "the WAV output of the insert cannot be created" },
    { kResultInsertMp3OutputFailed, "the MP3 output of the insert cannot be created" },
};

std::uint16_t get16(std::uint8_t const* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(std::uint8_t const* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool isSync(std::uint8_t const* p) { return p[0] == 0xFF && p[1] >= 0xE0; }
bool layerBitsValid(std::uint8_t second) { return ((second >> 1) & 3) != 0; }

bool validBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// trunc(t x rate) as a byte count, saturated so that huge or infinite times stay inside the file's range.
std::int64_t byteOffset(double t, double bytesPerSecond)
{
    double const v = std::trunc(t * bytesPerSecond);
    if (!(v > 0))
        return 0;
    if (v >= 9.0e18)
        return std::numeric_limits<std::int64_t>::max() / 2;
    return std::int64_t(v);
}

std::atomic<unsigned> gTempCounter { 0 };

}

std::span<ResultText const> editorResults() { return kResults; }

char const* editorResultText(int code)
{
    for (auto const& r : kResults)
        if (r.code == code)
            return r.text;
    return "";
}

int kindForName(std::string_view fileName)
{
    switch (audio::recordKind(fileName)) {
    case audio::RecordKind::Wav: return kKindWAV;
    case audio::RecordKind::Mp3: return kKindMP3;
    case audio::RecordKind::None: break;
    }
    return -1;
}

// A file read through a window of up to kBuffer bytes. While `emitTo` is set, bytes that leave the window on the way
// forward are first written to that output from `emitFrom` on, so that a walk over frames copies as it reads.
struct CAudioEditor::Input {
    std::FILE* file = nullptr;
    std::int64_t length = 0;
    std::unique_ptr<std::uint8_t[]> buffer { new std::uint8_t[kBuffer] };
    std::int64_t windowStart = 0;
    std::int64_t windowEnd = 0;
    bool readError = false;
    std::int64_t filePosition = -1;   // where the stream stands, to skip seeks when reading on in order
    Output* emitTo = nullptr;
    std::int64_t emitFrom = 0;

    explicit Input(char const* path)
    {
        if (path)
            file = std::fopen(path, "rb");
        if (file) {
            std::setvbuf(file, nullptr, _IONBF, 0);
            ::posix_fadvise(::fileno(file), 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    }
    ~Input() { close(); }

    void close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
    }

    bool takeLength()
    {
        if (fseeko(file, 0, SEEK_END) != 0) {
            readError = true;
            return false;
        }
        off_t const n = ftello(file);
        if (n < 0) {
            readError = true;
            return false;
        }
        length = filePosition = n;
        return true;
    }

    std::uint8_t const* at(std::int64_t p) const { return buffer.get() + (p - windowStart); }

    // Reads up to a window at `start`; false when no byte comes (the end of the file, or a read error). `outAt` is
    // where byte `start` lands in the output the window is written to (-1 for none).
    bool load(std::int64_t start, std::int64_t outAt = -1)
    {
        if (start >= length)
            return false;
        if (start != filePosition && fseeko(file, off_t(start), SEEK_SET) != 0) {
            readError = true;
            filePosition = -1;
            return false;
        }
        std::int64_t span = kWindow;
        if (outAt >= 0) {
            span = std::int64_t(kWindow) - outAt % std::int64_t(kWindow);
            if (span < std::int64_t(kShortestWindow))
                span += std::int64_t(kWindow);
        }
        std::size_t const want = std::size_t(std::min<std::int64_t>(span, length - start));
        std::size_t const got = std::fread(buffer.get(), 1, want, file);
        filePosition = start + std::int64_t(got);
        if (got < want && std::ferror(file)) {
            readError = true;
            filePosition = -1;
            std::clearerr(file);
            return false;
        }
        std::clearerr(file);
        if (got == 0)
            return false;
        windowStart = start;
        windowEnd = start + std::int64_t(got);
        return true;
    }

    bool flushEmit(std::int64_t upTo);
    std::int64_t emitAt(std::int64_t p) const;   // where byte p lands in the output emitted to; -1 without one

    // Makes [p, p + n) readable at at(p); false at the end of the file or on a read error.
    bool ensure(std::int64_t p, std::size_t n)
    {
        for (;;) {
            if (p >= windowStart && p + std::int64_t(n) <= windowEnd)
                return true;
            std::int64_t start = p;
            if (emitTo) {
                // Bytes before p are all still to be written: move on without a gap.
                if (windowEnd > windowStart && p >= windowEnd)
                    start = windowEnd;
                if (!flushEmit(start))
                    return false;
            }
            if (!load(start, emitAt(start)))
                return false;
            if (start == p && p + std::int64_t(n) > windowEnd)
                return false;
        }
    }

    // Copies [from, to) to the output, ending early at the end of the file.
    bool copy(Output& out, std::int64_t from, std::int64_t to);
};

// The new file, written to a temporary beside its path and renamed over it by commit().
struct CAudioEditor::Output {
    std::FILE* file = nullptr;
    std::string path;
    std::string tempPath;
    bool failed = false;
    std::int64_t position = 0;   // where the next write lands

    bool create(char const* outputPath)
    {
        if (!outputPath || !*outputPath)
            return false;
        path = outputPath;
        auto const slash = path.rfind('/');
        std::string const dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string const base = slash == std::string::npos ? path : path.substr(slash + 1);
        for (int attempt = 0; attempt < 100 && !file; ++attempt) {
            tempPath = dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(gTempCounter++)
                + ".part";
            file = std::fopen(tempPath.c_str(), "wbx");
            if (!file && errno != EEXIST)
                break;
        }
        if (file)
            ::fchmod(::fileno(file), 0600);   // records are the user's alone
        if (!file) {
            tempPath.clear();
            return false;
        }
        std::setvbuf(file, nullptr, _IONBF, 0);
        return true;
    }

    ~Output() { discard(); }

    bool write(void const* data, std::size_t bytes)
    {
        if (failed)
            return false;
        if (bytes > 0 && std::fwrite(data, 1, bytes, file) != bytes)
            failed = true;
        position += std::int64_t(bytes);
        return !failed;
    }

    bool writeAt(std::int64_t at, void const* data, std::size_t bytes)
    {
        if (!failed && fseeko(file, off_t(at), SEEK_SET) != 0)
            failed = true;
        position = at;
        return write(data, bytes);
    }

    std::int64_t endPosition()
    {
        if (failed || fseeko(file, 0, SEEK_END) != 0) {
            failed = true;
            return 0;
        }
        position = std::int64_t(ftello(file));
        return position;
    }

    bool commit()
    {
        if (!file)
            return false;
        bool ok = !failed && std::fflush(file) == 0;
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        if (ok && std::rename(tempPath.c_str(), path.c_str()) == 0) {
            tempPath.clear();
            return true;
        }
        discard();
        return false;
    }

    void discard()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        if (!tempPath.empty())
            std::remove(tempPath.c_str());
        tempPath.clear();
    }
};

std::int64_t CAudioEditor::Input::emitAt(std::int64_t p) const
{
    return emitTo ? std::max<std::int64_t>(0, emitTo->position + (p - emitFrom)) : -1;
}

bool CAudioEditor::Input::flushEmit(std::int64_t upTo)
{
    if (!emitTo || emitFrom >= upTo)
        return true;
    if (emitFrom < windowStart || upTo > windowEnd)
        return copy(*emitTo, emitFrom, upTo);
    bool const ok = emitTo->write(at(emitFrom), std::size_t(upTo - emitFrom));
    emitFrom = upTo;
    return ok;
}

bool CAudioEditor::Input::copy(Output& out, std::int64_t from, std::int64_t to)
{
    Output* const emitting = emitTo;
    emitTo = nullptr;
    to = std::min(to, length);
    std::int64_t p = from;
    while (p < to) {
        if (p >= windowStart && p < windowEnd) {
            std::int64_t const n = std::min(to, windowEnd) - p;
            if (!out.write(at(p), std::size_t(n)))
                break;
            p += n;
        } else if (!load(p, out.position)) {
            break;
        }
    }
    if (emitting)
        emitFrom = std::max(emitFrom, p);
    emitTo = emitting;
    return !readError && !out.failed;
}

// The layout of a WAV file: its PCM format and where its whole sample frames lie.
struct CAudioEditor::Wav {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::int64_t blockAlign = 0;
    std::int64_t dataStart = 0;
    std::int64_t dataEnd = 0;
};

namespace {

enum class WavParse { Ok, Layout, ReadError };

// Walks the RIFF chunks to the format and the data. Only integer PCM is taken (also in the extensible format).
// The data runs to the end of the file, as a recording in progress leaves it, unless its stated size ends before
// the file and another chunk follows there.
template <typename Input>
WavParse parseWav(Input& in, CAudioEditor::Wav& w)
{
    auto fail = [&] { return in.readError ? WavParse::ReadError : WavParse::Layout; };
    if (!in.ensure(0, 12))
        return fail();
    if (std::memcmp(in.at(0), "RIFF", 4) || std::memcmp(in.at(8), "WAVE", 4))
        return WavParse::Layout;
    bool haveFormat = false;
    int formatTag = 0;
    std::int64_t off = 12;
    while (off < kWavChunkSearch) {
        if (!in.ensure(off, 8))
            return fail();
        std::uint8_t id[4];
        std::memcpy(id, in.at(off), 4);
        std::int64_t const size = get32(in.at(off + 4));
        if (!std::memcmp(id, "fmt ", 4)) {
            if (size < 16 || !in.ensure(off + 8, std::size_t(std::min<std::int64_t>(size, 40))))
                return fail();
            std::uint8_t const* f = in.at(off + 8);
            formatTag = get16(f);
            w.channels = get16(f + 2);
            w.sampleRate = int(std::min<std::uint32_t>(get32(f + 4), std::numeric_limits<int>::max()));
            w.blockAlign = get16(f + 12);
            w.bits = get16(f + 14);
            if (formatTag == 0xFFFE && size >= 40)
                formatTag = get16(f + 24);   // the sub-format's first two bytes
            haveFormat = true;
        } else if (!std::memcmp(id, "data", 4)) {
            if (!haveFormat || formatTag != 1 || w.channels < 1 || w.sampleRate < 1 || !validBits(w.bits)
                || w.blockAlign != std::int64_t(w.channels) * w.bits / 8)
                return WavParse::Layout;
            w.dataStart = off + 8;
            w.dataEnd = in.length;
            std::int64_t const stated = w.dataStart + size;
            if (size > 0 && size != 0xFFFFFFFF && stated < in.length) {
                std::int64_t const next = stated + (size & 1);
                if (in.ensure(next, 8)) {
                    std::uint8_t const* c = in.at(next);
                    bool const printable = std::all_of(c, c + 4, [](std::uint8_t ch) { return ch >= 0x20 && ch < 0x7F; });
                    if (printable && next + 8 + std::int64_t(get32(c + 4)) <= in.length)
                        w.dataEnd = stated;
                } else if (in.readError) {
                    return WavParse::ReadError;
                }
            }
            w.dataEnd = w.dataStart + (w.dataEnd - w.dataStart) / w.blockAlign * w.blockAlign;
            return WavParse::Ok;
        }
        off += 8 + size + (size & 1);
    }
    return WavParse::Layout;
}

}

CAudioEditor::CAudioEditor(char const* sourcePath, int kind)
    : m_kind(kind)
    , m_source(std::make_unique<Input>(sourcePath))
{
}

CAudioEditor::CAudioEditor(char const* sourcePath, char const* takePath, int kind)
    : m_kind(kind)
    , m_source(std::make_unique<Input>(sourcePath))
    , m_take(std::make_unique<Input>(takePath))
{
}

CAudioEditor::~CAudioEditor() = default;

void CAudioEditor::closeFiles()
{
    if (m_source)
        m_source->close();
    if (m_take)
        m_take->close();
}

int CAudioEditor::Process(double start, double stop, char const* outputPath, bool cut)
{
    m_start = float(start);
    m_stop = float(stop);
    int result = init();
    if (result == kResultOK)
        result = m_kind == kKindWAV ? [&] {
            Wav source;
            int const r = initWAV(source, nullptr);
            return r != kResultOK ? r : processWAV(source, outputPath, cut);
        }()
                                    : process(outputPath, cut);
    closeFiles();
    return result;
}

int CAudioEditor::InsertProcess(double at, char const* outputPath)
{
    m_start = 0;
    m_stop = at;
    int result = initInsert();
    if (result == kResultOK) {
        if (m_kind == kKindWAV) {
            Wav source, take;
            result = initWAV(source, &take);
            if (result == kResultOK)
                result = processInsertWAV(source, take, at, outputPath);
        } else {
            result = processInsert(at, outputPath);
        }
    }
    closeFiles();
    return result;
}

int CAudioEditor::init()
{
    if (!m_source || !m_source->file)
        return kResultNoSource;
    if (!(m_start >= 0) || !(m_start <= m_stop))
        return kResultBadRange;
    if (!m_source->takeLength())
        return kResultReadFailed;
    if (m_kind == kKindWAV)
        return kResultOK;
    return firstFrameSearch();
}

int CAudioEditor::initInsert()
{
    if (!m_source || !m_source->file)
        return kResultInsertNoSource;
    if (!m_take || !m_take->file)
        return kResultInsertNoTake;
    if (!(m_stop >= 0))
        return kResultInsertBadTime;
    if (!m_source->takeLength() || !m_take->takeLength())
        return kResultReadFailed;
    if (m_kind == kKindWAV)
        return kResultOK;
    return firstFrameSearch();
}

namespace {

// Where an ID3v2 tag at the start of a file ends (0 without one); its bytes are never searched for a frame sync.
template <typename Input>
std::int64_t id3v2End(Input& in)
{
    if (!in.ensure(0, 10) || std::memcmp(in.at(0), "ID3", 3) != 0)
        return 0;
    std::uint8_t const* h = in.at(0);
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;   // not a syncsafe size: not a tag
    std::int64_t const size = (std::int64_t(h[6]) << 21) | (std::int64_t(h[7]) << 14) | (std::int64_t(h[8]) << 7) | h[9];
    return std::min<std::int64_t>(in.length, 10 + size + ((h[5] & 0x10) ? 10 : 0));
}

}

// The first frame sync in the first 5000 bytes after an ID3v2 tag, never looked for past the end of the file.
int CAudioEditor::firstFrameSearch()
{
    Input& in = *m_source;
    std::int64_t const from = id3v2End(in);
    std::int64_t found = -1;
    if (in.ensure(from, 2) && isSync(in.at(from))) {
        if (!layerBitsValid(in.at(from)[1]))
            return kResultLayerAtStart;
        found = from;
    } else {
        for (std::int64_t p = from + 1; p < from + kSyncSearch && found < 0; ++p) {
            if (!in.ensure(p, 2))
                break;
            if (isSync(in.at(p))) {
                if (!layerBitsValid(in.at(p)[1]))
                    return kResultLayerAfterStart;
                found = p;
            }
        }
    }
    if (in.readError)
        return kResultReadFailed;
    if (found < 0)
        return kResultNoSync;
    return ParseAudioHdr(found);
}

// The first frame's header at `found`: its rates must be known, so that times can become positions. A Xing, Info
// or VBRI frame there describes the stream and is not audio: positions count from the frame after it.
int CAudioEditor::ParseAudioHdr(std::int64_t found)
{
    Input& in = *m_source;
    if (!in.ensure(found, 4))
        return in.readError ? kResultReadFailed : kResultNoBitRate;
    auto const h = rec::parseMp3FrameHeader(in.at(found));
    if (!h || h->kbps <= 0)
        return kResultNoBitRate;
    m_firstFrame = m_firstAudio = found;
    m_layer = h->layer;
    m_version = h->version;
    m_frameRate = h->sampleRate;
    m_byteRate = float(h->kbps * 1000 * 0.125);
    if (in.ensure(found, h->length) && rec::isMp3HeaderFrame(*h, in.at(found)))
        m_firstAudio = found + h->length;
    if (in.readError)
        return kResultReadFailed;
    return kResultOK;
}

namespace {

// A walk over the MP3 frames of a source from its first frame, by each frame's own length. Bytes between frames
// that do not start a frame of the stream (lost sync, a tag) are stepped over and count for no time.
template <typename Input>
struct FrameWalk {
    Input& in;
    int version, layer, sampleRate;
    std::int64_t pos;
    std::int64_t streamBytes = 0;   // frame bytes before pos

    // Writes the frames from pos that follow a seam, while their bit reservoir reaches back before the seam (into
    // audio the output does not hold), as silent frames of the same header, so that no decoder takes another
    // frame's data for its own. A silent frame keeps its main data bytes (the next frames' data begins there) and
    // reaches back as far as the frames written since the seam hold, so that a decoder that carries the reservoir
    // from frame to frame has all of it for the frame after. At most a frame or two become silent. Stops at the
    // first frame whose data is all there, at the frame that holds byte `target` of the stream, or at a byte that
    // does not start a frame of the stream. false on a read or write error.
    template <typename Output>
    bool fixSeam(Output& out, std::int64_t target)
    {
        std::uint8_t frame[4096];
        int const most = version == 1 ? 511 : 255;
        for (int held = 0;;) {
            if (!in.ensure(pos, 4))
                return !in.readError;
            auto const h = rec::parseMp3FrameHeader(in.at(pos));
            if (!h || h->version != version || h->layer != 3 || h->sampleRate != sampleRate
                || streamBytes + std::int64_t(h->length) > target || h->length > sizeof frame)
                return true;
            if (!in.ensure(pos, h->length))
                return !in.readError;   // a frame cut short by the end of the file goes as it is
            if (rec::mp3MainDataBegin(*h, in.at(pos)) <= held)
                return true;
            std::memcpy(frame, in.at(pos), h->length);
            rec::silenceMp3Frame(*h, frame, held);
            if (!out.write(frame, h->length))
                return false;
            held = std::min(most, held + rec::mp3MainDataBytes(*h));
            pos += h->length;
            streamBytes += h->length;
        }
    }

    // The start of the frame that holds byte `target` of the stream of frames; the file's length when the stream
    // ends first. -1 on a read error.
    std::int64_t frameHolding(std::int64_t target)
    {
        for (;;) {
            if (!in.ensure(pos, 4))
                return in.readError ? -1 : in.length;
            auto const h = rec::parseMp3FrameHeader(in.at(pos));
            if (h && h->version == version && h->layer == layer && h->sampleRate == sampleRate) {
                if (streamBytes + std::int64_t(h->length) > target)
                    return pos;
                pos += h->length;
                streamBytes += h->length;
                continue;
            }
            // Step to the next 0xFF in the window, or past the window.
            std::int64_t const from = pos + 1;
            if (from < in.windowEnd && from >= in.windowStart) {
                auto const* base = in.at(from);
                auto const* hit = static_cast<std::uint8_t const*>(std::memchr(base, 0xFF, std::size_t(in.windowEnd - from)));
                pos = hit ? from + (hit - base) : in.windowEnd;
            } else {
                pos = from;
            }
        }
    }
};

}

// The bytes before the first frame (an ID3v2 tag) are kept; a header frame of the source never reaches the output.
// Every seam (the start of a kept range, the frame after a cut, both ends of an insert) passes fixSeam.
int CAudioEditor::process(char const* outputPath, bool cut)
{
    Output out;
    if (!out.create(outputPath))
        return kResultMp3OutputFailed;
    Input& in = *m_source;
    std::int64_t const from = byteOffset(m_start, m_byteRate);
    std::int64_t const to = byteOffset(m_stop, m_byteRate);
    FrameWalk<Input> walk { in, m_version, m_layer, m_frameRate, m_firstAudio };

    bool ok;
    if (cut) {
        // [first audio, S) is copied while the walk looks for S; from E on after the walk found E.
        ok = in.copy(out, 0, m_firstFrame);
        in.emitTo = &out;
        in.emitFrom = m_firstAudio;
        std::int64_t const S = ok ? walk.frameHolding(from) : -1;
        ok = S >= 0 && in.flushEmit(S);
        in.emitTo = nullptr;
        std::int64_t const E = ok ? walk.frameHolding(to) : -1;
        ok = ok && E >= 0 && walk.fixSeam(out, std::numeric_limits<std::int64_t>::max())
            && in.copy(out, walk.pos, in.length);
    } else {
        std::int64_t const S = walk.frameHolding(from);
        ok = S >= 0 && walk.fixSeam(out, to);
        if (ok) {
            in.emitTo = &out;
            in.emitFrom = walk.pos;
            std::int64_t const E = walk.frameHolding(to);
            ok = E >= 0 && in.flushEmit(E);
            in.emitTo = nullptr;
        }
    }
    if (in.readError)
        return kResultReadFailed;
    if (!ok || !out.commit())
        return kResultWriteFailed;
    return kResultOK;
}

int CAudioEditor::processInsert(double at, char const* outputPath)
{
    Output out;
    if (!out.create(outputPath))
        return kResultInsertMp3OutputFailed;
    Input& in = *m_source;
    FrameWalk<Input> walk { in, m_version, m_layer, m_frameRate, m_firstAudio };
    bool ok = in.copy(out, 0, m_firstFrame);
    in.emitTo = &out;
    in.emitFrom = m_firstAudio;
    std::int64_t const P = ok ? walk.frameHolding(byteOffset(at, m_byteRate)) : -1;
    ok = P >= 0 && in.flushEmit(P);
    in.emitTo = nullptr;

    // The take's frames from its first audio frame (its own tag and header frame left out), then the source's rest.
    Input& take = *m_take;
    std::int64_t const tagEnd = id3v2End(take);
    std::int64_t takeFirst = -1;
    for (std::int64_t p = tagEnd; p < tagEnd + kSyncSearch && takeFirst < 0 && take.ensure(p, 4); ++p)
        if (auto const h = rec::parseMp3FrameHeader(take.at(p));
            h && h->version == m_version && h->layer == m_layer && h->sampleRate == m_frameRate)
            takeFirst = p;
    if (ok && takeFirst >= 0) {
        std::int64_t takeAudio = takeFirst;
        if (auto const h = rec::parseMp3FrameHeader(take.at(takeFirst));
            take.ensure(takeFirst, h->length) && rec::isMp3HeaderFrame(*h, take.at(takeFirst)))
            takeAudio += h->length;
        FrameWalk<Input> takeWalk { take, m_version, m_layer, m_frameRate, takeAudio };
        ok = takeWalk.fixSeam(out, std::numeric_limits<std::int64_t>::max()) && take.copy(out, takeWalk.pos, take.length);
    } else if (ok && !take.readError) {
        ok = take.copy(out, 0, take.length);   // no frames of the source's kind: the bytes as they are
    }
    ok = ok && walk.fixSeam(out, std::numeric_limits<std::int64_t>::max()) && in.copy(out, walk.pos, in.length);
    if (in.readError || take.readError)
        return kResultReadFailed;
    if (!ok || !out.commit())
        return kResultWriteFailed;
    return kResultOK;
}

int CAudioEditor::initWAV(Wav& source, Wav* take)
{
    std::int64_t const byteRate = std::int64_t(m_channels) * m_sampleRate * m_bitsPerSample / 8;
    if (m_channels < 1 || m_sampleRate < 1 || !validBits(m_bitsPerSample) || byteRate > std::numeric_limits<std::int32_t>::max())
        return kResultWavFormatNotSet;
    switch (parseWav(*m_source, source)) {
    case WavParse::ReadError: return kResultReadFailed;
    case WavParse::Layout: return kResultWavLayout;
    case WavParse::Ok: break;
    }
    if (source.channels != m_channels || source.sampleRate != m_sampleRate || source.bits != m_bitsPerSample)
        return kResultWavFormatMismatch;
    if (!take)
        return kResultOK;
    switch (parseWav(*m_take, *take)) {
    case WavParse::ReadError: return kResultReadFailed;
    case WavParse::Layout: return kResultInsertTakeFormat;
    case WavParse::Ok: break;
    }
    if (take->channels != source.channels || take->sampleRate != source.sampleRate || take->bits != source.bits)
        return kResultInsertTakeFormat;
    return kResultOK;
}

// The data position of time t: whole sample frames from the start of the data, never past its end.
std::int64_t CAudioEditor::timeToPositionWAV(Wav const& wav, float t) const
{
    double const byteRate = double(wav.sampleRate) * wav.channels * wav.bits / 8;
    if (double(t) * byteRate >= double(wav.dataEnd - wav.dataStart))
        return wav.dataEnd;
    auto const offset = std::int64_t(rec::wavTimeToPosition(std::uint32_t(wav.sampleRate), std::uint32_t(wav.channels),
                                                            std::uint32_t(wav.bits), double(t)))
        - std::int64_t(rec::kWavHeaderSize);
    return std::min(wav.dataEnd, wav.dataStart + offset);
}

bool CAudioEditor::WriteHeaderWAV(Output& output) const
{
    auto const bytes = rec::WavHeader::make(std::uint16_t(m_channels), std::uint32_t(m_sampleRate),
                                            std::uint16_t(m_bitsPerSample), 0)
                           .bytes();
    return output.write(bytes.data(), bytes.size());
}

bool CAudioEditor::WriteHeaderWAVEnd(Output& output) const
{
    std::int64_t const n = output.endPosition();
    auto const bytes = rec::WavHeader::make(std::uint16_t(m_channels), std::uint32_t(m_sampleRate),
                                            std::uint16_t(m_bitsPerSample), std::uint64_t(std::max<std::int64_t>(n, 0)))
                           .bytes();
    return output.writeAt(0, bytes.data(), bytes.size());
}

int CAudioEditor::processWAV(Wav const& source, char const* outputPath, bool cut)
{
    std::int64_t const S = timeToPositionWAV(source, float(m_start));
    std::int64_t const E = std::max(S, timeToPositionWAV(source, float(m_stop)));
    std::int64_t const data = cut ? (S - source.dataStart) + (source.dataEnd - E) : E - S;
    if (std::uint64_t(rec::kWavHeaderSize + data) > rec::maxWavFileLength(std::uint32_t(source.blockAlign)))
        return kResultWavTooLong;

    Output out;
    if (!out.create(outputPath))
        return kResultWavOutputFailed;
    Input& in = *m_source;
    bool ok = WriteHeaderWAV(out);
    if (cut)
        ok = ok && in.copy(out, source.dataStart, S) && in.copy(out, E, source.dataEnd);
    else
        ok = ok && in.copy(out, S, E);
    if (in.readError)
        return kResultReadFailed;
    if (!ok || !WriteHeaderWAVEnd(out) || !out.commit())
        return kResultWriteFailed;
    return kResultOK;
}

int CAudioEditor::processInsertWAV(Wav const& source, Wav const& take, double at, char const* outputPath)
{
    std::int64_t const P = timeToPositionWAV(source, float(at));
    std::int64_t const data = (source.dataEnd - source.dataStart) + (take.dataEnd - take.dataStart);
    if (std::uint64_t(rec::kWavHeaderSize + data) > rec::maxWavFileLength(std::uint32_t(source.blockAlign)))
        return kResultWavTooLong;

    Output out;
    if (!out.create(outputPath))
        return kResultInsertWavOutputFailed;
    Input& in = *m_source;
    bool const ok = WriteHeaderWAV(out) && in.copy(out, source.dataStart, P)
        && m_take->copy(out, take.dataStart, take.dataEnd) && in.copy(out, P, source.dataEnd);
    if (in.readError || m_take->readError)
        return kResultReadFailed;
    if (!ok || !WriteHeaderWAVEnd(out) || !out.commit())
        return kResultWriteFailed;
    return kResultOK;
}

}
