/*
 * Decodes audio files to 16-bit interleaved PCM through FFmpeg and writes such PCM as WAV or CAF.
 * When reading, packets go from the demuxer to the decoder, and decoded frames pass through the
 * resampler into a buffer of pending samples; read() copies from that buffer and calls fill() when
 * it runs dry. seek() empties this chain and restarts it at or before the target, with a count of
 * frames to drop. The writer puts a provisional header and the samples into a temporary file, and
 * close() rewrites the header with the final size and renames the file into place.
 */
#include "audio/AudioFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/detail/Synthetic.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audio {

namespace {

std::uint32_t formatIdOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_AAC:
        return std::uint32_t(fourCC("aac "));
    case AV_CODEC_ID_MP3:
        return std::uint32_t(fourCC(".mp3"));
    case AV_CODEC_ID_ALAC:
        return std::uint32_t(fourCC("alac"));
    case AV_CODEC_ID_FLAC:
        return std::uint32_t(fourCC("flac"));
    // A-law and mu-law need their own cases ahead of the name test below: FFmpeg calls them
    // pcm_alaw and pcm_mulaw, so the "pcm_" prefix would report them as linear PCM.
    case AV_CODEC_ID_PCM_ALAW:
        return std::uint32_t(fourCC("alaw"));
    case AV_CODEC_ID_PCM_MULAW:
        return std::uint32_t(fourCC("ulaw"));
    default:
        break;
    }
    auto const* d = avcodec_descriptor_get(id);
    // One prefix test covers the many linear layouts, so pcm_s16le and pcm_s24be both end here;
    // their width and byte order are left to fileDataFormat().
    if (d && std::strncmp(d->name, "pcm_", 4) == 0)
        return kFormatLinearPCM;
    return std::uint32_t(fourCC("????"));
}

}

struct AudioFileReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int channels = 0;
    int outChannels = 0;
    int rate = 0;
    // Interleaved with outChannels samples per frame. The unread part runs from pendingAt to the
    // end, so the buffer counts as empty when pendingAt equals its size, not only when the vector
    // is empty.
    std::vector<std::int16_t> pending;   // converted frames not yet read
    std::size_t pendingAt = 0;           // in samples
    std::int64_t position = 0;           // frames handed out
    // Counted at the file's rate, like position. take() lowers it as frames are thrown away,
    // possibly over several decoded frames.
    std::int64_t skip = 0;               // frames to drop after a seek
    // Set once the demuxer has no more packets and the decoder was sent the null packet. The
    // decoder may still hold frames then, so the end is reached only when it reports EOF and
    // `ended` is set.
    bool draining = false;
    bool ended = false;

    // Also cleans up after an open() that stopped halfway: these FFmpeg calls accept pointers that
    // are still null.
    ~Impl()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Builds a converter from the decoder's sample format to interleaved 16-bit at an unchanged
    // rate, so one input frame gives one output frame. It may be called again: seek() does so to
    // discard whatever the old converter still held. codec, channels, outChannels and rate must be
    // set first.
    bool makeResampler()
    {
        swr_free(&swr);
        AVChannelLayout out;
        av_channel_layout_default(&out, outChannels);
        AVChannelLayout in;
        // Some files give a channel count but no usable speaker layout. The default layout for
        // that count stands in, since the converter needs to know which channel is which to mix
        // down to two.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&codec->ch_layout) == 0)
            av_channel_layout_default(&in, channels);
        else
            av_channel_layout_copy(&in, &codec->ch_layout);
        int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in, codec->sample_fmt, rate, 0, nullptr);
        // The converter keeps its own copies of both layouts, so the local ones are released
        // whether or not the allocation worked.
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return r >= 0 && swr_init(swr) >= 0;
    }

    // Converts one decoded frame into `pending`, dropping what a seek asked to skip.
    void take(AVFrame* f)
    {
        if (f->sample_rate != rate || f->ch_layout.nb_channels != channels || f->format != codec->sample_fmt)
            return;   // a stream that changes its layout midway: not what a record holds
        // Samples already read are removed before new ones are appended, which keeps the buffer
        // from growing over a long file and lets pendingAt restart at 0.
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingAt));
        pendingAt = 0;
        auto old = pending.size();
        // Makes room for the frame plus 64 spare frames, then cuts back to what the converter
        // returned. For 1024 stereo frames that is 2176 samples of room, cut to 2048 when 1024
        // frames come back. A negative result counts as 0 and adds nothing.
        pending.resize(old + std::size_t(f->nb_samples + 64) * std::size_t(outChannels));
        auto* out = reinterpret_cast<std::uint8_t*>(pending.data() + old);
        int got = swr_convert(swr, &out, f->nb_samples + 64, const_cast<std::uint8_t const**>(f->extended_data),
                              f->nb_samples);
        pending.resize(old + std::size_t(std::max(got, 0)) * std::size_t(outChannels));
        if (skip > 0) {
            auto frames = std::int64_t(pending.size() / std::size_t(outChannels));
            // The drop may take the whole frame. `pending` then stays empty, and the loop in
            // fill() goes on to the next frame.
            auto drop = std::min(skip, frames);
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(drop * outChannels));
            skip -= drop;
        }
    }

    // Decodes until `pending` holds something or the stream ends. kNoErr or kErrDataFormat / kErrIO.
    OSStatus fill()
    {
        // Asks the decoder for a frame first and reads a packet only when it wants more input,
        // because one packet can yield several frames. The condition is tested again after take(),
        // which may have added nothing.
        while (pending.size() == pendingAt && !ended) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                take(frame);
                av_frame_unref(frame);
                continue;
            }
            if (r == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (r != AVERROR(EAGAIN))
                return kErrDataFormat;
            // A decoder that has been told the input is over must give a frame or EOF. A request
            // for more input cannot be met at this point, and going on would loop.
            if (draining)
                return kErrDataFormat;
            r = av_read_frame(format, packet);
            if (r == AVERROR_EOF) {
                // The null packet makes the decoder hand out the frames it still holds back;
                // without it the last part of the file could be lost.
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (r < 0)
                return kErrIO;
            // Packets of other streams, such as cover art or video, are read and discarded here.
            if (packet->stream_index == stream) {
                r = avcodec_send_packet(codec, packet);
                // Invalid data is tolerated, so one damaged packet costs its own sound and
                // decoding goes on with the next. Other decoder errors end the read.
                if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return kErrDataFormat;
                }
            }
            av_packet_unref(packet);
        }
        return kNoErr;
    }
};

AudioFileReader::AudioFileReader() : m_impl(std::make_unique<Impl>()) {}
AudioFileReader::~AudioFileReader() = default;

std::unique_ptr<AudioFileReader> AudioFileReader::open(std::string const& path, OSStatus* status)
{
    OSStatus ignored;
    if (!status)
        status = &ignored;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *status = kErrFileNotFound;
        return nullptr;
    }
    // This log level is global to the process, so it also silences FFmpeg output for other users
    // of the library.
    av_log_set_level(AV_LOG_QUIET);
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader());
    // From here on *status is set to the likely error before each group of steps, so the early
    // returns need not set it. The reader then goes out of scope and its Impl frees what was
    // already opened.
    auto& impl = *reader->m_impl;
    *status = kErrFileType;
    if (avformat_open_input(&impl.format, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(impl.format, nullptr) < 0)
        return nullptr;
    AVCodec const* decoder = nullptr;
    impl.stream = av_find_best_stream(impl.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // An audio stream without a decoder is told apart from a file with no audio stream at all.
    if (impl.stream < 0) {
        *status = impl.stream == AVERROR_DECODER_NOT_FOUND ? kErrDataFormat : kErrFileType;
        return nullptr;
    }
    *status = kErrDataFormat;
    auto* par = impl.format->streams[impl.stream]->codecpar;
    impl.codec = avcodec_alloc_context3(decoder);
    if (!impl.codec || avcodec_parameters_to_context(impl.codec, par) < 0 || avcodec_open2(impl.codec, decoder, nullptr) < 0)
        return nullptr;
    impl.channels = impl.codec->ch_layout.nb_channels;
    impl.rate = impl.codec->sample_rate;
    if (impl.channels <= 0 || impl.rate <= 0)
        return nullptr;
    // Mono stays mono, stereo stays stereo, and a 6-channel file is delivered as 2.
    impl.outChannels = std::min(impl.channels, 2);
    impl.packet = av_packet_alloc();
    impl.frame = av_frame_alloc();
    if (!impl.packet || !impl.frame || !impl.makeResampler())
        return nullptr;
    *status = kNoErr;
    return reader;
}

StreamDescription AudioFileReader::fileDataFormat() const
{
    auto const& impl = *m_impl;
    auto* par = impl.format->streams[impl.stream]->codecpar;
    StreamDescription d;
    d.sampleRate = impl.rate;
    d.channelsPerFrame = std::uint32_t(impl.channels);
    d.formatId = formatIdOf(par->codec_id);
    // For linear PCM the whole description is rebuilt, because frame and packet sizes follow from
    // the bit depth. Compressed formats get the packet length when the codec states a fixed one.
    if (d.formatId == kFormatLinearPCM) {
        d = StreamDescription::linearPCM(impl.rate, std::uint32_t(impl.channels),
                                         std::uint32_t(av_get_bits_per_sample(par->codec_id)));
        if (par->codec_id == AV_CODEC_ID_PCM_S16BE || par->codec_id == AV_CODEC_ID_PCM_S24BE
            || par->codec_id == AV_CODEC_ID_PCM_S32BE)
            d.formatFlags |= kFormatFlagIsBigEndian;
        if (par->codec_id == AV_CODEC_ID_PCM_F32LE || par->codec_id == AV_CODEC_ID_PCM_F64LE
            || par->codec_id == AV_CODEC_ID_PCM_F32BE)
            d.formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    } else if (par->frame_size > 0) {
        d.framesPerPacket = std::uint32_t(par->frame_size);
    }
    return d;
}

StreamDescription AudioFileReader::clientFormat() const
{
    return StreamDescription::linearPCM(m_impl->rate, std::uint32_t(m_impl->outChannels), 16);
}

// Prefers the stream's own duration, in its time base, to that of the container, which is in
// microseconds. A container duration of 2500000 at 44100 Hz gives 110250 frames.
std::int64_t AudioFileReader::lengthFrames() const
{
    auto const& impl = *m_impl;
    auto* st = impl.format->streams[impl.stream];
    if (st->duration > 0)
        return av_rescale_q(st->duration, st->time_base, AVRational { 1, impl.rate });
    if (impl.format->duration > 0)
        return av_rescale_q(impl.format->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, impl.rate });
    return -1;
}

double AudioFileReader::duration() const
{
    auto n = lengthFrames();
    // An unknown length becomes 0 seconds here, so callers that must tell unknown from empty
    // should ask lengthFrames().
    return n < 0 ? 0 : double(n) / m_impl->rate;
}

// Loops until the request is full, the stream ends or decoding fails, so a short count with kNoErr
// means the end. One call may draw on several decoded frames, and a frame larger than the request
// stays in `pending` for the next call.
OSStatus AudioFileReader::read(std::int16_t* out, std::uint32_t* frames)
{
    auto& impl = *m_impl;
    if (!out || !frames)
        return kErrInvalidParameter;
    std::uint32_t want = *frames;
    std::uint32_t done = 0;
    OSStatus status = kNoErr;
    while (done < want) {
        if (impl.pending.size() == impl.pendingAt && (status = impl.fill()) != kNoErr)
            break;
        auto have = std::uint32_t((impl.pending.size() - impl.pendingAt) / std::size_t(impl.outChannels));
        // fill() succeeded but left nothing, which happens only at the end of the stream.
        if (have == 0)
            break;
        auto n = std::min(have, want - done);
        std::memcpy(out + std::size_t(done) * std::size_t(impl.outChannels), impl.pending.data() + impl.pendingAt,
                    std::size_t(n) * std::size_t(impl.outChannels) * sizeof(std::int16_t));
        impl.pendingAt += std::size_t(n) * std::size_t(impl.outChannels);
        done += n;
    }
    // Frames copied before a failure still count, so tell() stays in step with what the caller
    // received.
    impl.position += done;
    *frames = done;
    return status;
}

// Demuxers can only jump to packet boundaries, so this lands at or before the target and drops the
// difference. With target 44100 and a first frame of 1024 at 43008, skip is 1092: that frame goes
// entirely, 68 more go from the next, and 956 of its frames are left to read.
OSStatus AudioFileReader::seek(std::int64_t target)
{
    auto& impl = *m_impl;
    if (target < 0)
        return kErrInvalidParameter;
    auto* st = impl.format->streams[impl.stream];
    auto ts = av_rescale_q(target, AVRational { 1, impl.rate }, st->time_base);
    // Stream timestamps need not begin at 0, while frame numbers here do. The start is added for
    // the demuxer and subtracted again from the decoded timestamp below.
    if (st->start_time != AV_NOPTS_VALUE)
        ts += st->start_time;
    // If the jump by timestamp fails, go back to the first byte and decode forward from there,
    // which is slower but reaches the same frame.
    if (av_seek_frame(impl.format, impl.stream, ts, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(impl.format, impl.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
        return kErrIO;
    // The decoder still holds data from the old position, and after draining it would refuse new
    // packets until flushed.
    avcodec_flush_buffers(impl.codec);
    if (!impl.makeResampler())
        return kErrDataFormat;
    impl.pending.clear();
    impl.pendingAt = 0;
    impl.draining = impl.ended = false;
    // Decode from where the demuxer landed and drop frames up to the target.
    std::int64_t landed = -1;
    while (landed < 0) {
        int r = avcodec_receive_frame(impl.codec, impl.frame);
        if (r == 0) {
            auto pts = impl.frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
            if (st->start_time != AV_NOPTS_VALUE)
                pts -= st->start_time;
            landed = std::max<std::int64_t>(0, av_rescale_q(pts, st->time_base, AVRational { 1, impl.rate }));
            // skip must be set before take(), which applies it to this very frame.
            impl.skip = std::max<std::int64_t>(0, target - landed);
            impl.take(impl.frame);
            av_frame_unref(impl.frame);
            break;
        }
        if (r == AVERROR_EOF) {
            impl.ended = true;
            break;
        }
        r = av_read_frame(impl.format, impl.packet);
        if (r < 0) {
            impl.draining = true;
            avcodec_send_packet(impl.codec, nullptr);
            continue;
        }
        if (impl.packet->stream_index == impl.stream)
            avcodec_send_packet(impl.codec, impl.packet);
        av_packet_unref(impl.packet);
    }
    // Frames still to skip beyond the first decoded frame.
    while (impl.skip > 0 && !impl.ended) {
        if (impl.fill() != kNoErr)
            break;
    }
    impl.position = target;
    return kNoErr;
}

std::int64_t AudioFileReader::tell() const { return m_impl->position; }

// --- writer ----------------------------------------------------------------------------------------------------

namespace {

// Appends the low `bytes` bytes of v, lowest first: 0x1234 in 2 bytes gives 34 12. RIFF fields use
// this order, CAF fields the reverse order of putBE().
void putLE(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

void putBE(std::vector<std::uint8_t>& b, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// The array type of 5 admits only four-character literals; their closing zero is not written.
void putTag(std::vector<std::uint8_t>& b, char const (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(tag[i]));
}

}

struct AudioFileWriter::Impl {
    std::string path;
    std::string temp;
    Container container = Container::Wav;
    StreamDescription format;
    // Open from create() to close(). A value of -1 means there is no temporary file left to write
    // or remove.
    int fd = -1;
    std::uint64_t dataBytes = 0;
    // Set by a failed write and not cleared again, so that close() discards a file with a gap
    // instead of publishing it.
    bool failed = false;

    ~Impl()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
    }

    // The length must not depend on dataBytes, since close() writes this over the one from
    // create() with the samples already behind it. It is 44 bytes for Wav and kCafDataOffset for
    // Caf.
    std::vector<std::uint8_t> header() const
    {
        std::vector<std::uint8_t> h;
        auto const ch = format.channelsPerFrame;
        auto const rate = std::uint32_t(format.sampleRate);
        if (container == Container::Wav) {
            // The RIFF size covers all after its first 8 bytes: 36 of header plus the data. One
            // second of 44100 Hz stereo has 176400 data bytes and gives 176436. Sizes too large
            // for 32 bits are held at the maximum rather than wrapped.
            auto riff = dataBytes + 36 > 0xFFFFFFFFull ? 0xFFFFFFFFull : dataBytes + 36;
            putTag(h, "RIFF");
            putLE(h, riff, 4);
            putTag(h, "WAVE");
            putTag(h, "fmt ");
            putLE(h, 16, 4);
            putLE(h, 1, 2);
            putLE(h, ch, 2);
            putLE(h, rate, 4);
            putLE(h, std::uint64_t(rate) * ch * 2, 4);
            putLE(h, ch * 2, 2);
            putLE(h, 16, 2);
            putTag(h, "data");
            putLE(h, std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFull), 4);
            return h;
        }
        putTag(h, "caff");
        putBE(h, 1, 2);
        putBE(h, 0, 2);
        putTag(h, "desc");
        putBE(h, 32, 8);
        std::uint64_t rateBits;
        double r = format.sampleRate;
        // CAF stores the rate as a big-endian double, so its bits are copied into an integer that
        // putBE() can reorder.
        std::memcpy(&rateBits, &r, 8);
        putBE(h, rateBits, 8);
        putTag(h, "lpcm");
        putBE(h, 2, 4);   // little-endian integers
        putBE(h, ch * 2, 4);
        putBE(h, 1, 4);
        putBE(h, ch, 4);
        putBE(h, 16, 4);
        // A free chunk pads the header so that the samples start at kCafDataOffset.
        auto const freeBytes = std::uint64_t(kCafDataOffset - 16 - 12 - std::int64_t(h.size()));
        // So far h holds 52 bytes: 8 of file header and 44 of description chunk. With 12 for this
        // chunk's header and 16 for the data header and edit count, 4800 padding bytes bring the
        // samples to 4880.
        putTag(h, "free");
        putBE(h, freeBytes, 8);
        h.resize(h.size() + freeBytes, 0);
        putTag(h, "data");
        // The CAF data size includes the 4-byte edit count that precedes the samples.
        putBE(h, dataBytes + 4, 8);
        putBE(h, 0, 4);   // edit count
        return h;
    }

    // write() may accept fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until all are out. A result of 0 is a failure, which avoids spinning without progress.
    bool writeAll(void const* data, std::size_t n)
    {
        auto const* p = static_cast<std::uint8_t const*>(data);
        while (n > 0) {
            auto w = ::write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= std::size_t(w);
        }
        return true;
    }
};

AudioFileWriter::AudioFileWriter() : m_impl(std::make_unique<Impl>()) {}
AudioFileWriter::~AudioFileWriter() = default;

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(std::string const& path, Container container,
                                                         StreamDescription const& format, OSStatus* status)
{
    OSStatus ignored;
    if (!status)
        status = &ignored;
    if (!format.isSignedPackedPCM() || format.bitsPerChannel != 16) {
        *status = kErrFormatUnsupported;
        return nullptr;
    }
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter());
    auto& impl = *writer->m_impl;
    impl.path = path;
    impl.container = container;
    impl.format = format;
    auto slash = path.rfind('/');
    auto folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // The temporary file sits in the destination's folder so that rename() stays on one file
    // system and replaces the old file in a single step. mkstemp() puts the real name into this
    // string, which close() and the destructor rely on.
    impl.temp = folder + "/.writing-XXXXXX";
    impl.fd = ::mkstemp(impl.temp.data());
    if (impl.fd < 0) {
        *status = kErrIO;
        return nullptr;
    }
    // This header still says 0 data bytes; it reserves the space in front of the samples.
    auto h = impl.header();
    if (!impl.writeAll(h.data(), h.size())) {
        *status = kErrIO;
        return nullptr;
    }
    *status = kNoErr;
    return writer;
}

OSStatus AudioFileWriter::write(std::int16_t const* frames, std::uint32_t count)
{
    auto& impl = *m_impl;
    if (impl.fd < 0)
        return kErrInvalidState;
    auto bytes = std::size_t(count) * impl.format.bytesPerFrame;
    if (!impl.writeAll(frames, bytes)) {
        impl.failed = true;
        return kErrIO;
    }
    impl.dataBytes += bytes;
    return kNoErr;
}

OSStatus AudioFileWriter::close()
{
    auto& impl = *m_impl;
    if (impl.fd < 0)
        return kErrInvalidState;
    auto h = impl.header();
    // The chain stops at the first failure. fsync() comes before the rename, so the new name is
    // not given to data that has yet to reach the disk.
    bool ok = !impl.failed && ::lseek(impl.fd, 0, SEEK_SET) == 0 && impl.writeAll(h.data(), h.size())
        && ::fchmod(impl.fd, 0600) == 0 && ::fsync(impl.fd) == 0;
    // The descriptor is closed even when an earlier step failed. Setting fd to -1 then makes later
    // write() and close() calls answer kErrInvalidState and leaves the destructor nothing to do.
    ok = (::close(impl.fd) == 0) && ok;
    impl.fd = -1;
    if (!ok || ::rename(impl.temp.c_str(), impl.path.c_str()) != 0) {
        ::unlink(impl.temp.c_str());
        return kErrIO;
    }
    return kNoErr;
}

namespace detail {

// Reads 4096 frames at a time and appends them as interleaved floats. On a decode failure it
// returns false, but `samples` keeps what was decoded before it.
bool decodeWholeFile(std::string const& path, std::vector<float>& samples, double& sampleRate, std::uint32_t& channels,
                     OSStatus* status)
{
    auto reader = AudioFileReader::open(path, status);
    if (!reader)
        return false;
    auto format = reader->clientFormat();
    sampleRate = format.sampleRate;
    channels = format.channelsPerFrame;
    samples.clear();
    std::vector<std::int16_t> chunk(4096 * channels);
    for (;;) {
        std::uint32_t n = 4096;
        OSStatus s = reader->read(chunk.data(), &n);
        // Samples are scaled by 1/32768, so -32768 becomes -1.0, 16384 becomes 0.5 and 32767 stays
        // just under 1.0. This runs before the status check so that frames delivered along with an
        // error are kept.
        for (std::size_t i = 0; i < std::size_t(n) * channels; ++i)
            samples.push_back(float(chunk[i]) / 32768.0f);
        if (s != kNoErr) {
            if (status)
                *status = s;
            return false;
        }
        if (n == 0)
            return true;
    }
}

}

}
