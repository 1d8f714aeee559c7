#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include "audio/detail/Capture.h"
#include "audio/detail/Pulse.h"

namespace audio {

namespace {

// A record stream on the default source ($PULSE_SOURCE chooses another), opened at each start and closed at each
// pause or stop, so a resumed recording does not begin with what the server kept meanwhile.
class PulseCapture final : public CaptureSource {
public:
    explicit PulseCapture(std::string server) : m_server(std::move(server)) {}
    ~PulseCapture() override { end(); }

    bool isGenerated() const override { return false; }

    OSStatus open(StreamDescription const& format) override
    {
        m_format = format;
        return kNoErr;
    }

    OSStatus begin() override
    {
        end();
        pa_sample_spec spec {};
        spec.format = m_format.bitsPerChannel == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_S32LE;
        spec.rate = std::uint32_t(m_format.sampleRate);
        spec.channels = std::uint8_t(m_format.channelsPerFrame);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = std::uint32_t(std::max(1.0, m_format.sampleRate / 100)) * m_format.bytesPerFrame;
        int error = 0;
        m_stream = pa_simple_new(m_server.empty() ? nullptr : m_server.c_str(), "Murmurcase", PA_STREAM_RECORD,
                                 nullptr, "Recording", &spec, nullptr, &attr, &error);
        return m_stream ? kNoErr : kErrNoDevice;
    }

    void end() override
    {
        if (m_stream)
            pa_simple_free(m_stream);
        m_stream = nullptr;
    }

    void close() override { end(); }

    std::int64_t read(void* out, std::uint32_t frames) override
    {
        if (!m_stream)
            return -1;
        int error = 0;
        if (pa_simple_read(m_stream, out, std::size_t(frames) * m_format.bytesPerFrame, &error) < 0)
            return -1;
        return frames;
    }

private:
    std::string m_server;
    StreamDescription m_format;
    pa_simple* m_stream = nullptr;
};

std::string portTypeOf(char const* deviceName, char const* portName, bool input)
{
    std::string device = deviceName ? deviceName : "";
    std::string port = portName ? portName : "";
    auto has = [](std::string const& s, char const* part) { return s.find(part) != std::string::npos; };
    if (has(device, "bluez"))
        return input ? kPortBluetoothHFP : kPortBluetoothA2DP;
    if (has(device, "usb"))
        return kPortUSBAudio;
    if (input) {
        if (has(port, "headset"))
            return kPortHeadsetMic;
        if (has(port, "line"))
            return kPortLineIn;
        return kPortBuiltInMic;
    }
    if (has(port, "headphone") || has(port, "headset"))
        return kPortHeadphones;
    if (has(port, "hdmi") || has(port, "line"))
        return kPortLineOut;
    return kPortBuiltInSpeaker;
}

struct Probe {
    bool failed = false;
    int pending = 0;
    bool serverDone = false;
    std::string sourceName, sinkName;
    DeviceProperties* properties = nullptr;
};

}

namespace detail {

std::shared_ptr<CaptureSource> makePulseCaptureSource(std::string const& server)
{
    return std::make_shared<PulseCapture>(server);
}

bool probePulse(std::string const& server, DeviceProperties& properties, std::string& reason)
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Murmurcase");
    Probe probe;
    probe.properties = &properties;
    bool ok = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        reason = pa_strerror(pa_context_errno(context));
    } else {
        bool asked = false;
        while (std::chrono::steady_clock::now() < deadline) {
            auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                reason = pa_strerror(pa_context_errno(context));
                break;
            }
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                probe.pending = 1;
                pa_operation_unref(pa_context_get_server_info(context, [](pa_context* c, pa_server_info const* i, void* u) {
                    auto& p = *static_cast<Probe*>(u);
                    p.pending--;
                    if (!i)
                        return;
                    p.properties->defaultSampleRate = i->sample_spec.rate;
                    p.sourceName = i->default_source_name ? i->default_source_name : "";
                    p.sinkName = i->default_sink_name ? i->default_sink_name : "";
                    p.properties->route = {};
                    if (!p.sourceName.empty()) {
                        p.pending++;
                        pa_operation_unref(pa_context_get_source_info_by_name(c, p.sourceName.c_str(),
                            [](pa_context*, pa_source_info const* s, int eol, void* u) {
                                auto& p = *static_cast<Probe*>(u);
                                if (eol) {
                                    p.pending--;
                                    return;
                                }
                                p.properties->inputChannels = std::min<int>(s->channel_map.channels, 2);
                                p.properties->route.inputs.push_back(
                                    { portTypeOf(s->name, s->active_port ? s->active_port->name : nullptr, true),
                                      s->description ? s->description : s->name });
                            }, &p));
                    }
                    if (!p.sinkName.empty()) {
                        p.pending++;
                        pa_operation_unref(pa_context_get_sink_info_by_name(c, p.sinkName.c_str(),
                            [](pa_context*, pa_sink_info const* s, int eol, void* u) {
                                auto& p = *static_cast<Probe*>(u);
                                if (eol) {
                                    p.pending--;
                                    return;
                                }
                                p.properties->route.outputs.push_back(
                                    { portTypeOf(s->name, s->active_port ? s->active_port->name : nullptr, false),
                                      s->description ? s->description : s->name });
                            }, &p));
                    }
                }, &probe));
            }
            if (asked && probe.pending == 0) {
                ok = true;
                break;
            }
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                reason = "the sound server's connection failed";
                break;
            }
        }
        if (!ok && reason.empty())
            reason = "the sound server did not answer";
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (ok)
        properties.acceptedSampleRates.clear();
    return ok;
}

}

}
