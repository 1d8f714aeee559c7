/*
 * Records from a PulseAudio server and reports which input and output it uses by default. A
 * capture runs its own threaded loop: begin() connects and opens the stream, read() sleeps on the
 * loop until data arrives, interrupt() wakes it and end() tears it down. Probe gathers the
 * server's answers about its default source and sink; probePulse() drives it once and waits, while
 * RouteWatch drives it after each event and passes a changed route to Device. Callbacks run on the
 * loop's thread, so shared state is touched there, under the loop's lock, or while that thread is
 * not running.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include <poll.h>
#include <pulse/pulseaudio.h>

#include "audio/detail/Capture.h"
#include "audio/detail/Pulse.h"
#include "audio/Device.h"

namespace audio {

namespace {

// A record stream on the default source ($PULSE_SOURCE chooses another), opened at each start and closed at each
// pause or stop, so a resumed recording does not begin with what the server kept meanwhile. Reads wait on the
// stream's own loop and can be interrupted, so a source that stops producing never holds up a stop.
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

    // Calls end() first, so a second begin() replaces the old connection. Connecting and opening
    // the stream may each take three seconds in waitFor(), so a call can block for about six. A
    // failure closes what was opened.
    OSStatus begin() override
    {
        end();
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return kErrNoDevice;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Murmurcase");
        pa_context_set_state_callback(m_context, [](pa_context*, void* u) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0);
        }, m_loop);
        // An empty server name becomes nullptr, which leaves the choice of server to the library.
        // Connecting before the loop's thread starts needs no lock.
        if (pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(m_loop) < 0) {
            end();
            return kErrNoDevice;
        }
        pa_threaded_mainloop_lock(m_loop);
        // An interrupt meant for an earlier recording must not cut this one's first read short.
        m_interrupted = false;
        bool ok = waitFor([&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                          [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); });
        if (ok) {
            pa_sample_spec spec {};
            // read() hands the bytes on unconverted, so the stream must deliver the layout of
            // m_format. Depths other than 16 are recorded as 32-bit.
            spec.format = m_format.bitsPerChannel == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_S32LE;
            spec.rate = std::uint32_t(m_format.sampleRate);
            spec.channels = std::uint8_t(m_format.channelsPerFrame);
            m_stream = pa_stream_new(m_context, "Recording", &spec, nullptr);
            ok = m_stream != nullptr;
        }
        if (ok) {
            auto signal = [](pa_stream*, void* u) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0); };
            // read() sleeps until signalled, so a stream that dies has to wake it just as new data
            // does.
            pa_stream_set_state_callback(m_stream, signal, m_loop);
            pa_stream_set_read_callback(m_stream, [](pa_stream*, std::size_t, void* u) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0);
            }, m_loop);
            pa_buffer_attr attr;
            // All bits set leaves a field to the server. Only fragsize is chosen, at a hundredth
            // of a second: 16-bit mono at 44100 Hz gives 441 frames of 2 bytes, 882 bytes.
            std::memset(&attr, 0xff, sizeof attr);
            attr.fragsize = std::uint32_t(std::max(1.0, m_format.sampleRate / 100)) * m_format.bytesPerFrame;
            ok = pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) == 0
                && waitFor([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                           [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); });
        }
        // Unlocked before end(), because stopping the loop joins its thread, which needs the lock
        // to finish.
        pa_threaded_mainloop_unlock(m_loop);
        if (!ok) {
            end();
            return kErrNoDevice;
        }
        return kNoErr;
    }

    // A null loop means nothing is open, and the pointers are cleared below, so repeated calls do
    // nothing.
    void end() override
    {
        if (!m_loop)
            return;
        // With the thread joined, the stream and context can be released without the lock. The
        // loop goes last because their state callbacks signal it.
        pa_threaded_mainloop_stop(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_free(m_loop);
        m_stream = nullptr;
        m_context = nullptr;
        m_loop = nullptr;
        m_pending.clear();
    }

    void close() override { end(); }

    // Returns the number of whole frames written, or -1 when closed or when the stream or
    // connection is lost. Blocks until the request is filled; an interrupt makes it return what it
    // has, possibly 0. Surplus bytes of a fragment wait in m_pending for the next call.
    std::int64_t read(void* out, std::uint32_t frames) override
    {
        if (!m_loop)
            return -1;
        auto* to = static_cast<std::uint8_t*>(out);
        std::size_t want = std::size_t(frames) * m_format.bytesPerFrame, have = 0;
        pa_threaded_mainloop_lock(m_loop);
        std::int64_t result = 0;
        while (have < want) {
            // Served before the interrupt flag and the stream's state are looked at, so bytes
            // already taken from the server are still delivered. With 882 pending and 512 wanted,
            // 370 stay.
            if (!m_pending.empty()) {
                auto n = std::min(want - have, m_pending.size());
                std::memcpy(to + have, m_pending.data(), n);
                m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
                have += n;
                continue;
            }
            if (m_interrupted) {
                m_interrupted = false;   // one read returns early per interrupt
                break;
            }
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
                result = -1;
                break;
            }
            void const* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(m_stream, &data, &length) < 0) {
                result = -1;
                break;
            }
            // An empty buffer must not be dropped. The wait releases the lock while it sleeps,
            // which lets the callbacks and interrupt() in; afterwards the loop checks everything
            // again, as a wakeup does not tell its cause.
            if (length == 0) {
                pa_threaded_mainloop_wait(m_loop);
                continue;
            }
            if (data)   // a hole (data == nullptr) carries nothing
                m_pending.insert(m_pending.end(), static_cast<std::uint8_t const*>(data),
                                 static_cast<std::uint8_t const*>(data) + length);
            pa_stream_drop(m_stream);
        }
        pa_threaded_mainloop_unlock(m_loop);
        if (result < 0)
            return -1;
        return std::int64_t(have / m_format.bytesPerFrame);
    }

    // Meant for a thread other than the reading one. With no read waiting the flag stays set, and
    // the next read that runs out of pending bytes returns early.
    void interrupt() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        m_interrupted = true;
        pa_threaded_mainloop_signal(m_loop, 0);
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    // With the loop locked: waits (at most three seconds) until `done`, false at `failed` or the deadline.
    template<typename Done, typename Failed>
    bool waitFor(Done done, Failed failed)
    {
        // Polls every 5 ms because pa_threaded_mainloop_wait() has no timeout. The lock is
        // released during each sleep so the loop's thread can move the state on.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done()) {
            if (failed() || std::chrono::steady_clock::now() > deadline)
                return false;
            pa_threaded_mainloop_unlock(m_loop);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(m_loop);
        }
        return true;
    }

    std::string m_server;
    StreamDescription m_format;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::vector<std::uint8_t> m_pending;
    bool m_interrupted = false;
};

// Searches the names for parts, case-sensitively, and the first match wins. The device is tested
// before the port, so a USB headset is kPortUSBAudio whatever its port is called. Null names count
// as empty and end at the built-in type.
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

// Counts outstanding answers and fills in properties as they come. Callbacks hold its address, so
// it must stay in place until pending is 0 or the loop no longer runs. With an owner the last
// answer calls probed(); without one the caller watches pending.
struct Probe {
    bool failed = false;
    int pending = 0;
    std::string sourceName, sinkName;
    DeviceProperties* properties = nullptr;
    class RouteWatch* owner = nullptr;

    void done();

    static void onSource(pa_context*, pa_source_info const* s, int eol, void* u)
    {
        auto& p = *static_cast<Probe*>(u);
        // The list ends with an extra call that has eol set and no source to read. That call,
        // which also reports errors, is the one counted.
        if (eol) {
            p.done();
            return;
        }
        p.properties->inputChannels = std::min<int>(s->channel_map.channels, 2);
        p.properties->route.inputs.push_back(
            { portTypeOf(s->name, s->active_port ? s->active_port->name : nullptr, true), s->description ? s->description : s->name });
    }

    static void onSink(pa_context*, pa_sink_info const* s, int eol, void* u)
    {
        auto& p = *static_cast<Probe*>(u);
        if (eol) {
            p.done();
            return;
        }
        p.properties->route.outputs.push_back(
            { portTypeOf(s->name, s->active_port ? s->active_port->name : nullptr, false), s->description ? s->description : s->name });
    }

    // pending starts at 1 for this answer and goes up before each further request, so it cannot
    // reach 0 early. With both defaults present it goes 1, 2, 3, then 2 at the done() below, and 0
    // after source and sink have answered.
    static void onServer(pa_context* c, pa_server_info const* i, void* u)
    {
        auto& p = *static_cast<Probe*>(u);
        if (i) {
            p.properties->defaultSampleRate = i->sample_spec.rate;
            p.sourceName = i->default_source_name ? i->default_source_name : "";
            p.sinkName = i->default_sink_name ? i->default_sink_name : "";
            p.properties->route = {};
            if (!p.sourceName.empty()) {
                p.pending++;
                pa_operation_unref(pa_context_get_source_info_by_name(c, p.sourceName.c_str(), &Probe::onSource, &p));
            }
            if (!p.sinkName.empty()) {
                p.pending++;
                pa_operation_unref(pa_context_get_sink_info_by_name(c, p.sinkName.c_str(), &Probe::onSink, &p));
            }
        }
        p.done();
    }
};


// --- watching the route ----------------------------------------------------------------------------------------

class RouteWatch {
public:
    // The connection is set up before the thread starts, so no lock is needed here. From then on
    // the probe's state is touched on the loop's thread only.
    explicit RouteWatch(std::string const& server)
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Murmurcase route");
        pa_context_set_state_callback(m_context, [](pa_context* c, void* u) {
            if (pa_context_get_state(c) == PA_CONTEXT_READY)
                static_cast<RouteWatch*>(u)->subscribe();
        }, this);
        pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(m_loop);
    }

    // Joins the loop's thread first, so no callback is using the object while it goes. It must
    // therefore not run on that thread.
    ~RouteWatch()
    {
        pa_threaded_mainloop_stop(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }

private:
    void subscribe()
    {
        pa_context_set_subscribe_callback(m_context, [](pa_context*, pa_subscription_event_type_t t, std::uint32_t, void* u) {
            auto& self = *static_cast<RouteWatch*>(u);
            auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
                if (kind == PA_SUBSCRIPTION_EVENT_NEW)
                    self.m_reason = kRouteChangeReasonNewDeviceAvailable;
                else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                    self.m_reason = kRouteChangeReasonOldDeviceUnavailable;
            }
            self.reprobe();
        }, this);
        auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        pa_operation_unref(pa_context_subscribe(m_context, mask, nullptr, nullptr));
    }

    // Reads the defaults again; the last answer compares the route with the one the device holds.
    void reprobe()
    {
        // Callbacks of the running probe still point at m_probe, so it must not be reset now. Five
        // events in the meantime cost one extra probe.
        if (m_probing) {
            m_again = true;
            return;
        }
        m_probing = true;
        m_probe = Probe();
        m_properties = DeviceProperties();
        m_probe.properties = &m_properties;
        m_probe.pending = 1;
        m_probe.owner = this;
        pa_operation_unref(pa_context_get_server_info(m_context, &Probe::onServer, &m_probe));
    }

public:
    // Runs on the loop's thread at the last answer. m_probing is cleared first so that the repeat
    // below can start.
    void probed()
    {
        m_probing = false;
        auto route = m_properties.route;
        // A device that appeared or went away gives the reason of the change that follows, maybe after the
        // server's default moved to it.
        if (!(route == Device::current().properties.route)) {
            Device::changeRoute(route, m_reason);
            m_reason = kRouteChangeReasonUnknown;
        }
        if (std::exchange(m_again, false))
            reprobe();
    }

private:
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    Probe m_probe;
    DeviceProperties m_properties;
    bool m_probing = false;
    bool m_again = false;
    std::int64_t m_reason = kRouteChangeReasonUnknown;
};

void Probe::done()
{
    if (--pending == 0 && owner)
        owner->probed();
}

std::mutex g_watchLock;
std::unique_ptr<RouteWatch> g_watch;

}

namespace detail {

// The old watch is gone before the new one starts, so two never report at once. Its destructor
// joins the loop's thread, so this must not be called from a callback on that thread.
void watchPulseRoute(std::string const& server, bool stop)
{
    std::lock_guard held(g_watchLock);
    g_watch.reset();
    if (!stop)
        g_watch = std::make_unique<RouteWatch>(server);
}

std::shared_ptr<CaptureSource> makePulseCaptureSource(std::string const& server)
{
    return std::make_shared<PulseCapture>(server);
}

// Blocks for about three seconds at most, running the loop on the calling thread. properties is
// written as answers arrive, so after a false it may be partly changed.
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
                pa_operation_unref(pa_context_get_server_info(context, &Probe::onServer, &probe));
            }
            // pending is also 0 before the question is sent; asked tells the two cases apart.
            if (asked && probe.pending == 0) {
                ok = true;
                break;
            }
            // The timeout is in microseconds: each turn polls for at most 50 ms, so the deadline
            // is checked even when the server is silent.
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
