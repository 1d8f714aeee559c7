/*
 * Draws a title picture, encodes it as a one-frame H.264 MP4, then joins that frame with a
 * recording's audio in a second MP4. The surface from titlePicture goes to writeStillVideo, which
 * converts it to YUV and encodes it; addAudioToVideo opens the resulting file, copies its packets
 * without encoding them again and encodes the audio beside them. The two video steps share nothing
 * but the file on disk and the cancel flag, so the first must have finished before the second
 * starts. FFmpeg objects sit in unique_ptr types whose deleters release them on an early return,
 * and output already begun is deleted through discard.
 */
#include "VORNMurmurcase/export/PhotoAlbumVideo.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "audio/AudioFile.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "ui/Font.h"
#include "ui/Image.h"

namespace photoalbum {

char const* const kCancelled = "cancelled";

namespace {

// The size texts are measured at before scaling, and also the size given to a text that has no
// width.
constexpr double kMeasureSize = 120;
constexpr int kStillFrameRate = 30;
constexpr std::int64_t kAacBitRate = 128000;

// Text width grows in proportion to the font size, so one measurement is enough: a text 600 wide
// at size 120 gets 924 / 600 * 120 = 184.8 to fill 924.
float fillingSize(std::string const& text, double width, bool italic)
{
    auto font = italic ? ui::Font::italicSystem(kMeasureSize) : ui::Font::system(kMeasureSize);
    double measured = ui::TextMeasure::width(text, font);
    // A zero width would make the division below infinite.
    if (measured <= 0)
        return float(kMeasureSize);
    return float(width / measured * kMeasureSize);
}

// Each text is laid out at the top left of its own 1024-point square, which is then drawn into `rect`.
void drawTextSquare(ui::Canvas& canvas, std::string const& text, ui::Font const& font, ui::Rect const& rect)
{
    canvas.save();
    // The translation comes before the scale so that the origin stays in the outer canvas's units.
    // With a rect 974 wide the horizontal factor is 974 / 1024 = 0.951, so a text fitted to 924
    // covers about 879 in the picture.
    canvas.translate(rect.origin.x, rect.origin.y);
    canvas.scale(rect.size.width / kPictureSide, rect.size.height / kPictureSide);
    canvas.clip(ui::Rect { 0, 0, double(kPictureSide), double(kPictureSide) });
    canvas.drawText(text, ui::Rect { 0, 0, double(kPictureSide), double(kPictureSide) }, font, ui::Color::whiteColor(),
                    ui::TextAlignment::Left, 1, ui::LineBreakMode::Clip, false);
    canvas.restore();
}

std::string averror(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror fills in a generic text even for a code it does not know, so its result is not
    // needed.
    av_strerror(code, buf, sizeof buf);
    return buf;
}

fnd::Status failure(std::string const& what, int code)
{
    return fnd::Status::failure(what + ": " + averror(code));
}

// The file has to be closed before the context is freed, because pb is reached through the
// context. No trailer is written here: a successful step calls av_write_trailer itself before it
// lets go of the output. pb is still null when startWriting was never reached.
struct OutputDeleter {
    void operator()(AVFormatContext* oc) const
    {
        if (!oc)
            return;
        if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
            avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};
struct InputDeleter {
    // FFmpeg's free functions take the address of a pointer and null it; here and in the deleters
    // below that is just the local parameter.
    void operator()(AVFormatContext* ic) const { avformat_close_input(&ic); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Allocates the muxer only and touches no file, so failures before startWriting have nothing to
// remove. The format is MP4 whatever the extension of the path.
fnd::Status openOutput(std::string const& path, Output& out)
{
    AVFormatContext* oc = nullptr;
    int err = avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str());
    if (err < 0 || !oc)
        return failure("Cannot make the video file", err);
    out.reset(oc);
    return fnd::Status::success();
}

// Streams must have their codec parameters and time base before this call, since the header is
// built from them. Writing the header may replace a stream's time base, so later code reads it
// from the stream again instead of remembering the value it set.
fnd::Status startWriting(AVFormatContext* oc, std::string const& path)
{
    int err = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0)
        return failure("Cannot write " + path, err);
    err = avformat_write_header(oc, nullptr);
    if (err < 0)
        return failure("Cannot write the video header", err);
    return fnd::Status::success();
}

// Every packet the encoder has ready, written to `stream`.
fnd::Status drain(AVCodecContext* c, AVFormatContext* oc, AVStream* stream, AVPacket* pkt)
{
    for (;;) {
        int err = avcodec_receive_packet(c, pkt);
        // EAGAIN means that the encoder wants more input, EOF that it has been flushed and is
        // empty; both are the normal end of a drain.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return fnd::Status::success();
        if (err < 0)
            return failure("Encoding failed", err);
        // Encoder ticks become stream ticks: if the muxer chose 1/15360, one tick of 1/30 becomes
        // 512.
        av_packet_rescale_ts(pkt, c->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        // This call takes over the packet's reference and leaves pkt blank, so the same packet can
        // serve the next turn.
        err = av_interleaved_write_frame(oc, pkt);
        if (err < 0)
            return failure("Cannot write the video", err);
    }
}

// Premultiplied ARGB over black into BT.601 limited-range 4:2:0.
void fillYuv(gfx::Surface const& picture, AVFrame* frame)
{
    // Width and height must be even, as writeStillVideo makes them; the chroma loops below cover
    // whole 2 x 2 blocks.
    int const w = frame->width, h = frame->height;
    std::uint8_t const* src = picture.data();
    int const stride = picture.stride();
    // Alpha is dropped because a premultiplied colour over black is the colour itself: black adds
    // nothing for the transparent part.
    auto rgb = [&](int x, int y, int& r, int& g, int& b) {
        auto const px = *reinterpret_cast<std::uint32_t const*>(src + std::size_t(y) * stride + std::size_t(x) * 4);
        r = int((px >> 16) & 0xff);
        g = int((px >> 8) & 0xff);
        b = int(px & 0xff);
    };
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = frame->data[0] + std::size_t(y) * frame->linesize[0];
        for (int x = 0; x < w; ++x) {
            int r, g, b;
            rgb(x, y, r, g, b);
            // White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235; black gives 16. These are
            // the ends of the limited luma range.
            row[x] = std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    // Each chroma sample covers four pixels, so their colours are averaged before the conversion.
    for (int y = 0; y < h / 2; ++y) {
        std::uint8_t* u = frame->data[1] + std::size_t(y) * frame->linesize[1];
        std::uint8_t* v = frame->data[2] + std::size_t(y) * frame->linesize[2];
        for (int x = 0; x < w / 2; ++x) {
            int rs = 0, gs = 0, bs = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    int r, g, b;
                    rgb(2 * x + dx, 2 * y + dy, r, g, b);
                    rs += r, gs += g, bs += b;
                }
            rs /= 4, gs /= 4, bs /= 4;
            // The weights in each formula add up to zero, so any grey gives exactly 128. Pure blue
            // gives u = ((112 * 255 + 128) >> 8) + 128 = 240.
            u[x] = std::uint8_t(((-38 * rs - 74 * gs + 112 * bs + 128) >> 8) + 128);
            v[x] = std::uint8_t(((112 * rs - 94 * gs - 18 * bs + 128) >> 8) + 128);
        }
    }
}

// Removes what a failed or cancelled step wrote.
fnd::Status discard(std::string const& path, fnd::Status status)
{
    // The status passes through unchanged, so a caller can remove the file and return in one
    // statement.
    if (fnd::FileManager::exists(path))
        fnd::FileManager::remove(path);
    return status;
}

}

TitleFontSizes titleFontSizes(std::string const& name, std::string const& date, std::string const& appName)
{
    return { fillingSize(name, 924, false), fillingSize(date, 924, false), fillingSize(appName, 341.3333435, true) };
}

std::string pictureDate(fnd::Date date)
{
    // Built at the first call and kept for the later ones.
    static fnd::DateFormatter const formatter("yyyy MMM dd' 'HH:mm:ss");
    return formatter.string(date);
}

gfx::Surface titlePicture(std::string const& name, std::string const& date, std::string const& appName)
{
    auto const sizes = titleFontSizes(name, date, appName);
    gfx::Surface picture(ui::Size { double(kPictureSide), double(kPictureSide) }, 1);
    auto canvas = picture.canvas();
    double const side = kPictureSide;
    drawTextSquare(*canvas, name, ui::Font::system(sizes.name), { 50, 0, 974, side });
    // The date starts 20 below the name's font size: a name at 184.8 puts it at 204.8.
    drawTextSquare(*canvas, date, ui::Font::system(sizes.date), { 50, double(sizes.name) + 20, 974, side });
    canvas->drawImage(ui::Image::named("share.png"), { 50, 874, 100, 100 });
    // The symbol ends at x = 150, so this text starts 10 to its right. The square is drawn 864 /
    // 1024 as wide, which turns the fitted 341.33 into 288.
    drawTextSquare(*canvas, appName, ui::Font::italicSystem(sizes.appName),
                   { 160, side - double(sizes.appName) - 32 - 50, 864, side });
    return picture;
}

fnd::Status writeStillVideo(gfx::Surface const& picture, std::string const& path, std::atomic<bool> const& cancel)
{
    // A cancel seen here leaves a file already at the path untouched, as nothing has been opened
    // yet.
    if (cancel)
        return fnd::Status::failure(kCancelled);
    // The log level belongs to the whole process, so FFmpeg stays quiet after this step too.
    av_log_set_level(AV_LOG_QUIET);
    AVCodec const* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return fnd::Status::failure("No H.264 encoder");
    // 4:2:0 needs even sides, so the lowest bit is cleared: 1023 becomes 1022, and a side of 1
    // becomes 0 and is refused below.
    int const w = picture.pixelWidth() & ~1, h = picture.pixelHeight() & ~1;
    if (w <= 0 || h <= 0)
        return fnd::Status::failure("The picture is empty");

    Output oc;
    if (auto s = openOutput(path, oc); !s)
        return s;
    Codec c(avcodec_alloc_context3(codec));
    AVStream* stream = avformat_new_stream(oc.get(), nullptr);
    if (!c || !stream)
        return fnd::Status::failure("Out of memory");
    c->width = w;
    c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = { 1, kStillFrameRate };
    c->framerate = { kStillFrameRate, 1 };
    c->gop_size = 1;
    // MP4 keeps the codec's parameter sets in the file header, not in the packets. The flag has to
    // be set before the encoder is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // This option belongs to libx264. The result is ignored, so an encoder without it runs with
    // its own defaults.
    av_opt_set(c->priv_data, "tune", "stillimage", 0);
    int err = avcodec_open2(c.get(), codec, nullptr);
    if (err < 0)
        return failure("Cannot start the H.264 encoder", err);
    // Copied after the opening, because the encoder produces its header data only then.
    avcodec_parameters_from_context(stream->codecpar, c.get());
    stream->time_base = c->time_base;

    // From here on a file may exist at the path, so every failure goes through discard.
    if (auto s = startWriting(oc.get(), path); !s)
        return discard(path, s);
    Frame frame(av_frame_alloc());
    Packet pkt(av_packet_alloc());
    if (!frame || !pkt)
        return discard(path, fnd::Status::failure("Out of memory"));
    frame->format = c->pix_fmt;
    frame->width = w;
    frame->height = h;
    // The buffer's size follows from the format, width and height, which must be set first.
    if ((err = av_frame_get_buffer(frame.get(), 0)) < 0)
        return discard(path, failure("Out of memory", err));
    fillYuv(picture, frame.get());
    frame->pts = 0;
    if ((err = avcodec_send_frame(c.get(), frame.get())) < 0)
        return discard(path, failure("Encoding failed", err));
    // A null frame tells the encoder that no more input comes. Without it the encoder may keep the
    // only frame back, and drain would end with nothing written.
    avcodec_send_frame(c.get(), nullptr);
    if (auto s = drain(c.get(), oc.get(), stream, pkt.get()); !s)
        return discard(path, s);
    // The MP4 index is written here; without it players cannot read the file.
    if ((err = av_write_trailer(oc.get())) < 0)
        return discard(path, failure("Cannot finish the video", err));
    // Closes the file before success is reported or the file is removed. A cancel that came during
    // the encoding is noticed only now and costs the finished file.
    oc.reset();
    if (cancel)
        return discard(path, fnd::Status::failure(kCancelled));
    return fnd::Status::success();
}

fnd::Status addAudioToVideo(std::string const& stillVideo, std::string const& audioPath, std::string const& path,
                            std::atomic<bool> const& cancel)
{
    if (cancel)
        return fnd::Status::failure(kCancelled);
    // The target goes before the inputs are opened, so `path` must differ from both `stillVideo`
    // and `audioPath`.
    if (fnd::FileManager::exists(path))
        fnd::FileManager::remove(path);

    AVFormatContext* icRaw = nullptr;
    int err = avformat_open_input(&icRaw, stillVideo.c_str(), nullptr, nullptr);
    if (err < 0)
        return failure("Cannot open the picture video", err);
    // Ownership starts only after success, since avformat_open_input frees the context itself when
    // it fails.
    Input ic(icRaw);
    if ((err = avformat_find_stream_info(ic.get(), nullptr)) < 0)
        return failure("Cannot read the picture video", err);
    int const videoIndex = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        return fnd::Status::failure("The picture video has no video track");
    AVStream* inVideo = ic->streams[videoIndex];

    audio::OSStatus readStatus = audio::kNoErr;
    auto reader = audio::AudioFileReader::open(audioPath, &readStatus);
    if (!reader)
        return fnd::Status::failure("Cannot read the record's audio", readStatus);
    auto const format = reader->clientFormat();
    int const rate = int(std::lround(format.sampleRate));
    int const channels = int(format.channelsPerFrame);
    if (rate <= 0 || channels < 1 || channels > 2)
        return fnd::Status::failure("The record's audio format cannot be exported");

    AVCodec const* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fnd::Status::failure("No AAC encoder");
    Output oc;
    if (auto s = openOutput(path, oc); !s)
        return s;
    AVStream* outVideo = avformat_new_stream(oc.get(), nullptr);
    AVStream* outAudio = avformat_new_stream(oc.get(), nullptr);
    Codec c(avcodec_alloc_context3(aac));
    if (!outVideo || !outAudio || !c)
        return fnd::Status::failure("Out of memory");
    if ((err = avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar)) < 0)
        return failure("Cannot copy the picture", err);
    // Zero lets the MP4 muxer choose the tag, instead of carrying over the one read from the
    // input.
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;

    // Planar float: each channel has its own plane, which is why the samples are split and
    // converted below.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = kAacBitRate;
    // One tick is one sample, so pts can simply count the samples sent.
    c->time_base = { 1, rate };
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((err = avcodec_open2(c.get(), aac, nullptr)) < 0)
        return failure("Cannot start the AAC encoder", err);
    avcodec_parameters_from_context(outAudio->codecpar, c.get());
    outAudio->time_base = c->time_base;

    if (auto s = startWriting(oc.get(), path); !s)
        return discard(path, s);

    // The picture's packets, the last one held for as long as the audio lasts.
    Packet pkt(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!pkt || !frame)
        return discard(path, fnd::Status::failure("Out of memory"));
    double const seconds = std::max(reader->duration(), 0.0);
    std::vector<Packet> pictures;
    // The packets are collected first because only the last one is stretched. A clone holds its
    // own reference to the data, so pkt can be emptied for the next read.
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == videoIndex)
            pictures.emplace_back(av_packet_clone(pkt.get()));
        av_packet_unref(pkt.get());
    }
    if (pictures.empty() || !pictures.back())
        return discard(path, fnd::Status::failure("The picture video has no frame"));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        AVPacket* p = pictures[i].get();
        av_packet_rescale_ts(p, inVideo->time_base, outVideo->time_base);
        if (i + 1 == pictures.size()) {
            // With 2.5 seconds at 44100 Hz and a time base of 1/15360, 110250 samples become 38400
            // ticks. A packet at pts 0 then lasts 38400, and it never gets shorter than it was.
            auto const held = av_rescale_q(std::int64_t(seconds * rate), AVRational { 1, rate }, outVideo->time_base);
            p->duration = std::max<std::int64_t>(p->duration, held - std::max<std::int64_t>(p->pts, 0));
        }
        p->stream_index = outVideo->index;
        if ((err = av_interleaved_write_frame(oc.get(), p)) < 0)
            return discard(path, failure("Cannot write the video", err));
    }

    // A frame size of zero means that the encoder accepts any length.
    int const frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    std::vector<std::int16_t> pcm(std::size_t(frameSize) * channels);
    std::int64_t pts = 0;
    for (;;) {
        if (cancel)
            return discard(path, fnd::Status::failure(kCancelled));
        // Whole encoder frames, so only the last one is short.
        std::uint32_t got = 0;
        while (got < std::uint32_t(frameSize)) {
            std::uint32_t n = std::uint32_t(frameSize) - got;
            // n goes in as the frames wanted and comes back as the frames read, zero at the end.
            // One read may give fewer than asked, hence the loop. The samples are interleaved, so
            // 600 stereo frames already read put the next ones at index 1200.
            auto st = reader->read(pcm.data() + std::size_t(got) * channels, &n);
            if (st != audio::kNoErr)
                return discard(path, fnd::Status::failure("The record's audio cannot be decoded", st));
            if (n == 0)
                break;
            got += n;
        }
        // Reached when the length is an exact multiple of the frame size: 2048 frames at 1024 give
        // two full rounds and then an empty one.
        if (got == 0)
            break;
        // These fields are set in every round because av_frame_unref resets them, and the buffer's
        // size depends on them.
        frame->nb_samples = int(got);
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        if ((err = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout)) < 0 ||
            (err = av_frame_get_buffer(frame.get(), 0)) < 0)
            return discard(path, failure("Out of memory", err));
        for (int ch = 0; ch < channels; ++ch) {
            auto* out = reinterpret_cast<float*>(frame->data[ch]);
            // Frame i of channel ch lies at i * channels + ch. The factor maps -32768 to -1.0 and
            // 32767 to just under 1.0.
            for (std::uint32_t i = 0; i < got; ++i)
                out[i] = float(pcm[std::size_t(i) * channels + ch]) * (1.0f / 32768.0f);
        }
        frame->pts = pts;
        pts += got;
        err = avcodec_send_frame(c.get(), frame.get());
        // The encoder keeps its own reference if it still needs the samples, so the next round
        // gets a new buffer and does not write over them.
        av_frame_unref(frame.get());
        if (err < 0)
            return discard(path, failure("Encoding failed", err));
        if (auto s = drain(c.get(), oc.get(), outAudio, pkt.get()); !s)
            return discard(path, s);
        if (got < std::uint32_t(frameSize))
            break;
    }
    // Flushes the samples the encoder still holds; without this the end of the audio would be
    // missing.
    avcodec_send_frame(c.get(), nullptr);
    if (auto s = drain(c.get(), oc.get(), outAudio, pkt.get()); !s)
        return discard(path, s);
    if ((err = av_write_trailer(oc.get())) < 0)
        return discard(path, failure("Cannot finish the video", err));
    oc.reset();
    if (cancel)
        return discard(path, fnd::Status::failure(kCancelled));
    return fnd::Status::success();
}

}
