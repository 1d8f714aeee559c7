/*
 * Converts an audio file into a WAV or MP3 record. The PCM step decodes the source block by block
 * into a 16-bit file and leaves its rate and channel count in two globals. The MP3 step reads
 * those globals, skips the CAF header, passes the samples through FrameEncoder to LAME and
 * collects the result in TempOutput. That order is fixed, and one mutex has to span both steps,
 * because another conversion in between would change the globals.
 */
#include "VORNMurmurcase/audio/convert/FileConversion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lame/lame.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "VORNMurmurcase/audio/record/Mp3Frames.h"
#include "VORNMurmurcase/audio/record/RecorderErrors.h"
#include "audio/AudioFile.h"
#include "audio/FileInfo.h"
#include "foundation/Log.h"
#include "foundation/Locations.h"

namespace conv {

// Zero until a PCM step has opened a source; the MP3 step refuses to run on a zero rate or channel
// count.
std::int32_t sampleRate = 0;
std::int16_t numChannels = 0;

namespace {

constexpr std::size_t kPcmBlockBytes = 32768;
// A multiple of 4, so a full chunk ends on a whole stereo frame of 16-bit samples: 102400 bytes
// are 51200 samples, or 25600 left/right pairs.
constexpr std::size_t kChunkBytes = 102400;
constexpr std::size_t kMp3BufferBytes = 25000;   // room one encoder call may fill
// The MP3 step seeks by this amount instead of parsing CAF chunks, so it has to equal the offset
// at which the CAF writer puts the first sample.
constexpr long kCafHeaderBytes = 4880;

// Atomic, so threads creating outputs at the same moment draw different numbers and, within one
// process, different temporary names.
std::atomic<unsigned> gTempCounter { 0 };

// Logs and hands the status back, so a caller can report and leave in one return statement.
audio::OSStatus fail(char const* what, audio::OSStatus status)
{
    rec::printError(what, status);
    return status;
}

void printFormat(char const* title, audio::StreamDescription const& format)
{
    fnd::log("%@AudioStreamBasicDescription: %@", title, format.describe());
}

// The MP3 file, written to a hidden temporary beside it and renamed over it only by commit().
class TempOutput {
public:
    ~TempOutput() { discard(); }

    bool create(std::string const& path)
    {
        m_path = path;
        auto const slash = path.rfind('/');
        std::string const dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string const base = slash == std::string::npos ? path : path.substr(slash + 1);
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            // The temporary shares the destination's directory, which keeps the later rename
            // within one file system. For "/rec/a.mp3", process 812 and counter 0 the name is
            // "/rec/.a.mp3.812-0.part".
            m_temp = dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(gTempCounter++) + ".part";
            m_file = std::fopen(m_temp.c_str(), "wb+x");   // read back for the last whole frame
            // The "x" mode refuses an existing file. Only that collision is worth another name;
            // other errors, such as a missing directory, would repeat.
            if (!m_file && errno != EEXIST)
                break;
        }
        if (m_file)
            ::fchmod(::fileno(m_file), 0600);   // records are the user's alone
        // Without this, discard() would remove a file that this object did not create.
        if (!m_file)
            m_temp.clear();
        return m_file != nullptr;
    }

    bool write(void const* data, std::size_t bytes)
    {
        // A failure sticks: later writes are skipped and commit() refuses the file. Needs a
        // successful create() first, since m_file is used unchecked.
        if (!m_failed && bytes > 0 && std::fwrite(data, 1, bytes, m_file) != bytes)
            m_failed = true;
        return !m_failed;
    }

    // Ends the stream with its last whole frame and syncs it, then renames the file into place.
    bool commit()
    {
        // The flush must come first, because the frame search below reads through the descriptor
        // and would miss bytes still in the stdio buffer.
        bool ok = !m_failed && std::fflush(m_file) == 0;
        if (ok) {
            int const fd = fileno(m_file);
            off_t const size = lseek(fd, 0, SEEK_END);
            auto const end = size >= 0 ? rec::lastWholeMp3FrameEnd(fd, 0, std::uint64_t(size)) : std::nullopt;
            // No whole frame found means failure. The sync precedes the rename, so the final name
            // does not appear before the data has been sent to disk.
            ok = end && (off_t(*end) == size || ftruncate(fd, off_t(*end)) == 0) && fsync(fd) == 0;
        }
        // fclose() stands on the left of && so that the file is closed even when an earlier step
        // failed.
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        if (ok && std::rename(m_temp.c_str(), m_path.c_str()) == 0) {
            m_temp.clear();
            return true;
        }
        discard();
        return false;
    }

    // Can be called repeatedly: both members are reset, so the destructor does nothing more after
    // a commit or an earlier discard.
    void discard()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
        if (!m_temp.empty())
            std::remove(m_temp.c_str());
        m_temp.clear();
    }

private:
    std::string m_path;
    std::string m_temp;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

// The decoder ends a cut-short MP4, CAF or AIFF file as if it were whole; their headers state the exact length, so
// a stream that stops well before it (more than the encoder's priming and padding) was cut short.
bool endsBeforeItsIndex(std::string const& source, std::int64_t statedFrames, std::int64_t decodedFrames)
{
    // Without readable file information or a stated length there is nothing to compare, and the
    // source counts as complete.
    auto const info = audio::readFileInfo(source);
    if (!info || statedFrames <= 0)
        return false;
    if (info->type != audio::AudioFileType::Mp4 && info->type != audio::AudioFileType::Caf
        && info->type != audio::AudioFileType::Aiff)
        return false;
    // The tolerance is 2% of the stated length but at least 8192 frames. With 441000 stated it is
    // 8820, so fewer than 432180 decoded frames count as cut short; with 100000 stated the limit
    // is 91808.
    return decodedFrames + std::max<std::int64_t>(statedFrames / 50, 8192) < statedFrames;
}

struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The recorder's frame loop with its own buffers: whole encoder frames of staged samples are encoded one call each
// (mono as is, stereo split into left and right), and what is left waits for the next chunk.
class FrameEncoder {
public:
    // Needs an encoder already through lame_init_params(), which settles the frame size. The
    // buffer sizes depend on m_channels and m_frameSize, so those members must stay declared
    // before the buffers. The staging buffer holds one chunk plus one frame, enough for a
    // remainder that is shorter than a frame.
    FrameEncoder(lame_global_flags* gf, int channels)
        : m_gf(gf)
        , m_channels(std::size_t(channels))
        , m_frameSize(std::size_t(lame_get_framesize(gf)))
        , m_bufs(new std::int16_t[kChunkBytes / 2 + m_frameSize * m_channels])
        , m_left(new std::int16_t[m_frameSize])
        , m_right(new std::int16_t[m_frameSize])
        , m_mp3buffer(new unsigned char[kMp3BufferBytes])
    {
    }

    // A frame size of 0 would keep the loop in encode() from ever advancing. At the upper limit,
    // LAME's worst-case estimate of 1.25 x 4608 + 7200 = 12960 bytes still fits kMp3BufferBytes.
    bool valid() const { return m_frameSize > 0 && m_frameSize <= 4608; }

    // Stages `count` samples (at most one chunk) and encodes every whole frame; false when a write fails.
    bool encode(unsigned char const* bytes, std::size_t count, TempOutput& out)
    {
        std::memcpy(m_bufs.get() + m_pos, bytes, count * 2);
        m_pos += count;
        // With 1152 samples per channel, a stereo frame takes 2304 samples. A first chunk of 51200
        // gives 22 frames (50688 samples) and leaves 512 for the next call.
        std::size_t const perFrame = m_frameSize * m_channels;
        std::size_t read = 0;
        for (; m_pos - read >= perFrame; read += perFrame) {
            std::int16_t const* in = m_bufs.get() + read;
            int produced;
            if (m_channels == 2) {
                for (std::size_t i = 0; i < m_frameSize; ++i) {
                    m_left[i] = in[2 * i];
                    m_right[i] = in[2 * i + 1];
                }
                produced = lame_encode_buffer(m_gf, m_left.get(), m_right.get(), int(m_frameSize), m_mp3buffer.get(),
                                              int(kMp3BufferBytes));
            } else {
                produced = lame_encode_buffer(m_gf, in, in, int(m_frameSize), m_mp3buffer.get(), int(kMp3BufferBytes));
            }
            // LAME may return 0 while it gathers input, in which case there is nothing to write
            // yet.
            if (produced > 0 && !out.write(m_mp3buffer.get(), std::size_t(produced)))
                return false;
        }
        // Moves the remainder to the front, where the next chunk is appended to it.
        std::memmove(m_bufs.get(), m_bufs.get() + read, (m_pos - read) * 2);
        m_pos -= read;
        return true;
    }

private:
    // Borrowed: the caller owns the encoder and must keep it open for as long as encode() is
    // called.
    lame_global_flags* m_gf;
    std::size_t m_channels;
    std::size_t m_frameSize;
    std::unique_ptr<std::int16_t[]> m_bufs;
    // Counts samples over all channels, not bytes or frames; after a successful encode() it is
    // below one encoder frame.
    std::size_t m_pos = 0;
    std::unique_ptr<std::int16_t[]> m_left, m_right;
    std::unique_ptr<unsigned char[]> m_mp3buffer;
};

}

// Built on first use, which C++ makes thread-safe. The mutex is not recursive, so a thread holding
// it must not call convertAudioFile().
std::mutex& conversionLock()
{
    static std::mutex lock;
    return lock;
}

audio::OSStatus DoConvertMP4toWAV(std::string const& source, std::string const& destination, PcmContainer container)
{
    fnd::logLine("DoConvertFile");
    audio::OSStatus status = audio::kNoErr;
    auto reader = audio::AudioFileReader::open(source, &status);
    // The fallback to kErrIO keeps a missing reader from being reported as 0, which means success.
    if (!reader)
        return fail("ExtAudioFileOpenURL failed", status != audio::kNoErr ? status : audio::kErrIO);
    printFormat("\nSource file format: ", reader->fileDataFormat());

    auto const client = reader->clientFormat();
    auto const format = audio::StreamDescription::linearPCM(client.sampleRate, client.channelsPerFrame, 16);
    // Set before the writer exists, so the globals describe this source even if the step fails
    // later.
    numChannels = std::int16_t(format.channelsPerFrame);
    sampleRate = std::int32_t(std::trunc(format.sampleRate));
    printFormat("\nDestination file format: ", format);

    auto writer = audio::AudioFileWriter::create(
        destination, container == PcmContainer::Caf ? audio::AudioFileWriter::Container::Caf
                                                    : audio::AudioFileWriter::Container::Wav,
        format, &status);
    if (!writer)
        return fail("ExtAudioFileCreateWithURL failed!", status != audio::kNoErr ? status : audio::kErrIO);
    printFormat("\nClient data format: ", format);
    // The decoder hands over whole frames and is never interrupted: there is no converter state to resume.
    fnd::logLine("kAudioConverterPropertyCanResumeFromInterruption property not supported!");
    fnd::logLine("Converting...");

    // At 4 bytes per stereo frame a block holds 8192 frames, at 2 bytes per mono frame 16384.
    std::uint32_t const framesPerBlock = std::uint32_t(kPcmBlockBytes / format.bytesPerFrame);
    std::unique_ptr<std::int16_t[]> block(new std::int16_t[kPcmBlockBytes / 2]);
    std::int64_t handedOver = 0;
    for (;;) {
        // read() takes the capacity here and replaces it with the count delivered, so it must be
        // set again on each pass.
        std::uint32_t frames = framesPerBlock;
        status = reader->read(block.get(), &frames);
        if (status != audio::kNoErr)
            return fail("ExtAudioFileRead failed!", status);
        if (frames == 0)
            break;
        status = writer->write(block.get(), frames);
        if (status != audio::kNoErr)
            return fail("ExtAudioFileWrite error!", status);
        handedOver += frames;
    }
    // Tested before writer->close(), so a source judged cut short returns an error with its output
    // still unfinished.
    if (endsBeforeItsIndex(source, reader->lengthFrames(), handedOver))
        return fail("ExtAudioFileRead failed!", audio::kErrDataFormat);
    status = writer->close();
    if (status != audio::kNoErr)
        return fail("ExtAudioFileDispose failed!", status);
    return audio::kNoErr;
}

char const* mp3StepResultText(int code)
{
    switch (code) {
    case kMp3StepOK: return "the MP3 file is written";
    case kMp3StepCannotCreate: return "the MP3 file cannot be created";
    case kMp3StepCannotOpenPcm: return "the PCM file cannot be opened";
    case kMp3StepEncoderFailed: return "the MP3 encoder cannot be set up for the PCM format";
    case kMp3StepReadFailed: return "reading the PCM file failed";
    case kMp3StepWriteFailed: return "writing the MP3 file failed";
    }
    return "";
}

// Run it after a successful PCM step under the same lock hold. Early returns need no cleanup of
// their own: the destructors close the source and encoder and remove the temporary.
int DoConvertPCMtoMP3(std::string const& pcmPath, std::string const& mp3Path)
{
    fnd::logLine("DoConvertFile");
    TempOutput out;
    if (!out.create(mp3Path))
        return kMp3StepCannotCreate;
    std::unique_ptr<std::FILE, FileCloser> fileSrc(std::fopen(pcmPath.c_str(), "rb"));
    if (!fileSrc)
        return kMp3StepCannotOpenPcm;

    if (sampleRate <= 0 || (numChannels != 1 && numChannels != 2))
        return kMp3StepEncoderFailed;
    std::unique_ptr<lame_global_flags, LameCloser> gf(lame_init());
    if (!gf)
        return kMp3StepEncoderFailed;
    lame_set_in_samplerate(gf.get(), sampleRate);
    lame_set_num_channels(gf.get(), numChannels);
    lame_set_brate(gf.get(), 128);
    // Applies the settings above, so it has to follow them and precede FrameEncoder, which asks
    // for the resulting frame size.
    if (lame_init_params(gf.get()) < 0)
        return kMp3StepEncoderFailed;
    FrameEncoder encoder(gf.get(), numChannels);
    if (!encoder.valid())
        return kMp3StepEncoderFailed;

    if (std::fseek(fileSrc.get(), kCafHeaderBytes, SEEK_SET) != 0)
        return kMp3StepReadFailed;
    std::unique_ptr<unsigned char[]> bufToRead(new unsigned char[kChunkBytes]);
    for (;;) {
        std::size_t const n = std::fread(bufToRead.get(), 1, kChunkBytes, fileSrc.get());
        // A short read means either the end of the file or an error, and ferror() tells them
        // apart.
        if (n < kChunkBytes && std::ferror(fileSrc.get()))
            return kMp3StepReadFailed;
        if (!encoder.encode(bufToRead.get(), n / 2, out))
            return kMp3StepWriteFailed;
        // If the audio is an exact multiple of the chunk size, one more pass reads 0 bytes, stages
        // nothing and ends here.
        if (n < kChunkBytes)
            break;
    }
    fileSrc.reset();
    // The encoder object still holds this pointer, so encode() must not be called from here on.
    gf.reset();
    return out.commit() ? kMp3StepOK : kMp3StepWriteFailed;
}

audio::OSStatus convertAudioFile(std::string const& source, std::string const& destination, RECFORMAT format)
{
    std::lock_guard<std::mutex> hold(conversionLock());
    if (format == kRecFormatWAV)
        return DoConvertMP4toWAV(source, destination, PcmContainer::Wav);
    if (format != kRecFormatMP3)
        return audio::kErrFormatUnsupported;
    auto const slash = destination.rfind('/');
    // For "/rec/a.mp3" this is "a.mp3" in the temporary folder, though it holds CAF data. The lock
    // keeps two conversions in this process with equal file names from sharing it.
    std::string const temp = fnd::Locations::tmp() + "/"
        + (slash == std::string::npos ? destination : destination.substr(slash + 1));
    audio::OSStatus status = DoConvertMP4toWAV(source, temp, PcmContainer::Caf);
    if (status == audio::kNoErr)
        status = DoConvertPCMtoMP3(temp, destination);
    // Also runs after a failed PCM step, when there may be no file; the result is ignored so that
    // it cannot hide the conversion's status.
    std::remove(temp.c_str());
    return status;
}

}
