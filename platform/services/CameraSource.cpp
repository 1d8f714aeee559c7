/*
 * Picks a video device or an FFmpeg filter graph, opens it with libavformat and libavcodec, and
 * decodes it on a background thread that keeps just the newest picture. open does all the setup
 * that can fail on the caller's thread and starts run last, so from then on the worker alone uses
 * the FFmpeg contexts. The two threads share the atomic m_stop and, under m_mutex, the pointer to
 * the latest picture. Destruction has to stop and join the worker before the contexts in Input are
 * freed.
 */
#include "services/CameraSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "foundation/UserDefaults.h"

namespace svc {

namespace {

constexpr char const* kGraphPrefix = "lavfi:";
constexpr auto kFrameTime = std::chrono::milliseconds(33);

bool isGraph(std::string const& device)
{
    return device.rfind(kGraphPrefix, 0) == 0;
}

// FFmpeg calls this during blocking operations, and a non-zero answer asks it to give up, which
// lets a stop reach a read in progress.
int stopRequested(void* stop)
{
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}

struct CameraSource::Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    // Both calls accept a null pointer, so an Input abandoned halfway through open is released the
    // same way as a complete one.
    ~Input()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

CameraSource::CameraSource() : m_input(std::make_unique<Input>()) {}

std::string CameraSource::device()
{
    std::string chosen;
    // A variable that is set but empty counts as unset, so the user default still applies.
    if (char const* env = std::getenv("MURMURCASE_CAMERA"); env && *env)
        chosen = env;
    else
        chosen = fnd::UserDefaults::standard().stringForKey(kDeviceKey);
    std::error_code ec;
    // A graph names no file and skips the existence check. A configured path that is missing ends
    // here, without going on to the scan below.
    if (!chosen.empty())
        return isGraph(chosen) || std::filesystem::exists(chosen, ec) ? chosen : std::string();
    for (int i = 0; i < 10; ++i) {
        std::string const path = "/dev/video" + std::to_string(i);
        if (std::filesystem::exists(path, ec))
            return path;
    }
    return {};
}

std::unique_ptr<CameraSource> CameraSource::open(std::string const& device, std::string* error)
{
    auto fail = [&](std::string why) -> std::unique_ptr<CameraSource> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // The lavfi and video4linux2 inputs can be looked up only after registration, so this precedes
    // av_find_input_format.
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    bool const graph = isGraph(device);
    AVInputFormat const* format = av_find_input_format(graph ? "lavfi" : "video4linux2");
    if (!format)
        return fail("no capture input in this FFmpeg");
    // "lavfi:testsrc" becomes "testsrc"; a device path is passed on whole.
    std::string const url = graph ? device.substr(std::string(kGraphPrefix).size()) : device;

    std::unique_ptr<CameraSource> source(new CameraSource());
    source->m_paced = graph;
    Input& in = *source->m_input;
    // Allocated here so that the interrupt callback is already in place while the device opens.
    // When avformat_open_input fails it frees the context and nulls the pointer, leaving Input
    // nothing to close.
    in.format = avformat_alloc_context();
    in.format->interrupt_callback = { stopRequested, &source->m_stop };
    if (int r = avformat_open_input(&in.format, url.c_str(), format, nullptr); r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, text, sizeof text);
        return fail("cannot open " + device + ": " + text);
    }
    if (avformat_find_stream_info(in.format, nullptr) < 0)
        return fail(device + " gives no stream");
    AVCodec const* codec = nullptr;
    in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (in.stream < 0 || !codec)
        return fail(device + " gives no picture");
    in.codec = avcodec_alloc_context3(codec);
    if (!in.codec || avcodec_parameters_to_context(in.codec, in.format->streams[in.stream]->codecpar) < 0
        || avcodec_open2(in.codec, codec, nullptr) < 0)
        return fail(device + ": its pictures cannot be decoded");
    source->m_thread = std::thread([s = source.get()] { s->run(); });
    return source;
}

CameraSource::~CameraSource()
{
    // Set before the join, since run leaves its loop only on this flag or a read error. The thread
    // is not joinable when open failed before starting it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<gfx::Picture const> CameraSource::latestFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void CameraSource::run()
{
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    auto next = std::chrono::steady_clock::now();
    while (!m_stop) {
        int const r = av_read_frame(m_input->format, packet.get());
        if (r == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // End of stream or a device error ends the thread for good; latestFrame goes on answering
        // the last picture.
        if (r < 0)
            break;
        if (packet->stream_index == m_input->stream && avcodec_send_packet(m_input->codec, packet.get()) >= 0) {
            while (avcodec_receive_frame(m_input->codec, frame.get()) >= 0) {
                if (auto picture = gfx::pictureFromFrame(frame.get())) {
                    // The picture is converted and allocated before the lock is taken, so a reader
                    // does not wait for that work.
                    auto shared = std::make_shared<gfx::Picture const>(std::move(*picture));
                    std::lock_guard lock(m_mutex);
                    m_latest = std::move(shared);
                }
            }
        }
        av_packet_unref(packet.get());
        if (m_paced) {
            // The deadline advances from the previous deadline, not from now: after 10 ms of
            // decoding the wait is 23 ms.
            next += kFrameTime;
            std::this_thread::sleep_until(next);
        }
    }
}

}
