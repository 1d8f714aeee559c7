/*
 * Encodes interleaved 16-bit PCM to AAC in an MP4 file through libavcodec and libavformat.
 * Creation sets up encoder, muxer and file and writes the header; writing collects samples and
 * encodes whenever a whole encoder frame is ready; closing encodes the remainder, drains the
 * encoder and writes the trailer. A writer destroyed without a successful close deletes its file.
 */
#include "audio/AacWriter.h"

#include <unistd.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace audio {

struct AacWriter::Impl {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 1;
    int frameSize = 1024;
    std::vector<std::int16_t> pending;   // interleaved frames not yet a whole encoder frame
    // Counts samples per channel, since the codec's time base is one over the sample rate.
    std::int64_t pts = 0;
    bool headerWritten = false;
    bool closed = false;

    ~Impl()
    {
        // The I/O context must be closed while the format context that points to it still exists.
        if (format && !(format->oformat->flags & AVFMT_NOFILE))
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (!closed && !path.empty())
            ::unlink(path.c_str());
    }

    // Sends one frame (or the flush, with null) and writes every packet the encoder hands back.
    OSStatus encode(AVFrame* f)
    {
        if (avcodec_send_frame(codec, f) < 0)
            return kErrIO;
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, EOF that a flush is complete; both end
            // the loop normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return kNoErr;
            if (r < 0)
                return kErrIO;
            // Writing the header may change the stream's time base, so timestamps are converted
            // from the codec's.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return kErrIO;
        }
    }

    // Moves the first `frames` sample frames from `pending` into the planar float frame. In
    // stereo, frame 1 of channel 1 comes from index 1 * 2 + 1 = 3, and a sample of 16384 becomes
    // 0.5.
    OSStatus encodePending(std::size_t frames)
    {
        // The encoder may still hold a reference to the buffers of the previous frame, which must
        // not be overwritten.
        if (av_frame_make_writable(frame) < 0)
            return kErrIO;
        frame->nb_samples = int(frames);
        for (int c = 0; c < channels; ++c) {
            auto* out = reinterpret_cast<float*>(frame->data[c]);
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = float(pending[i * std::size_t(channels) + std::size_t(c)]) / 32768.0f;
        }
        frame->pts = pts;
        pts += std::int64_t(frames);
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(frames * std::size_t(channels)));
        return encode(frame);
    }
};

AacWriter::AacWriter() : m_impl(std::make_unique<Impl>()) {}
AacWriter::~AacWriter() = default;

std::unique_ptr<AacWriter> AacWriter::create(std::string const& path, StreamDescription const& format,
                                             std::int64_t bitRate, OSStatus* status)
{
    auto fail = [&](OSStatus s) {
        if (status)
            *status = s;
        return nullptr;
    };
    // Writing the rate test as a negated comparison turns away NaN as well as zero and negatives.
    if (!format.isSignedPackedPCM() || format.bitsPerChannel != 16 || format.channelsPerFrame < 1
        || format.channelsPerFrame > 2 || !(format.sampleRate > 0))
        return fail(kErrFormatUnsupported);
    std::unique_ptr<AacWriter> w(new AacWriter);
    Impl& d = *w->m_impl;
    d.channels = int(format.channelsPerFrame);
    AVCodec const* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder || avformat_alloc_output_context2(&d.format, nullptr, "mp4", path.c_str()) < 0 || !d.format)
        return fail(kErrIO);
    d.codec = avcodec_alloc_context3(encoder);
    d.stream = avformat_new_stream(d.format, nullptr);
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.codec || !d.stream || !d.frame || !d.packet)
        return fail(kErrIO);
    d.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d.codec->sample_rate = int(format.sampleRate);
    av_channel_layout_default(&d.codec->ch_layout, d.channels);
    d.codec->bit_rate = bitRate;
    d.codec->time_base = AVRational { 1, d.codec->sample_rate };
    // This flag has an effect only if set before the codec is opened.
    if (d.format->oformat->flags & AVFMT_GLOBALHEADER)
        d.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(d.codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(d.stream->codecpar, d.codec) < 0)
        return fail(kErrIO);
    d.stream->time_base = d.codec->time_base;
    d.frameSize = d.codec->frame_size > 0 ? d.codec->frame_size : 1024;
    d.frame->format = d.codec->sample_fmt;
    d.frame->sample_rate = d.codec->sample_rate;
    d.frame->nb_samples = d.frameSize;
    if (av_channel_layout_copy(&d.frame->ch_layout, &d.codec->ch_layout) < 0 || av_frame_get_buffer(d.frame, 0) < 0)
        return fail(kErrIO);
    if (avio_open(&d.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail(kErrIO);
    // Set only once the file is open, so an earlier failure does not make the destructor delete a
    // file already at that path.
    d.path = path;
    if (avformat_write_header(d.format, nullptr) < 0)
        return fail(kErrIO);
    d.headerWritten = true;
    if (status)
        *status = kNoErr;
    return w;
}

// `count` is in frames, not single samples. With a frame size of 1024, 2500 frames into an empty
// buffer encode two frames and leave 452 pending.
OSStatus AacWriter::write(std::int16_t const* frames, std::uint32_t count)
{
    Impl& d = *m_impl;
    if (d.closed || !d.headerWritten)
        return kErrInvalidState;
    d.pending.insert(d.pending.end(), frames, frames + std::size_t(count) * std::size_t(d.channels));
    while (d.pending.size() >= std::size_t(d.frameSize) * std::size_t(d.channels))
        if (OSStatus s = d.encodePending(std::size_t(d.frameSize)); s != kNoErr)
            return s;
    return kNoErr;
}

OSStatus AacWriter::close()
{
    Impl& d = *m_impl;
    if (d.closed || !d.headerWritten)
        return kErrInvalidState;
    OSStatus s = kNoErr;
    // The last frame may be shorter than the frame size; nothing may follow it but the flush.
    if (!d.pending.empty())
        s = d.encodePending(d.pending.size() / std::size_t(d.channels));
    if (s == kNoErr)
        s = d.encode(nullptr);
    if (s == kNoErr && av_write_trailer(d.format) < 0)
        s = kErrIO;
    // Runs even after an earlier error, whose status is kept, and nulls the pointer so the
    // destructor does not close it again.
    if (avio_closep(&d.format->pb) < 0 && s == kNoErr)
        s = kErrIO;
    // After a failure this stays false, so the destructor removes the incomplete file.
    d.closed = s == kNoErr;
    return s;
}

}
