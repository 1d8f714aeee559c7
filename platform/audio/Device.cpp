/*
 * Keeps the process-wide choice of sound device and makes capture sources from it. The choice is
 * set by configure(), or read from the environment and the user's settings when current() is first
 * asked. One mutex guards the choice, the synthetic source made from it and the text saying why
 * the device is unusable. Route changes are stored under that lock and passed on to AudioSession
 * after it is released.
 */
#include "audio/Device.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "audio/detail/Capture.h"
#include "audio/detail/Pulse.h"
#include "audio/detail/Synthetic.h"
#include "foundation/UserDefaults.h"

namespace audio {

namespace {

struct State {
    // Recursive because calls nest: syntheticSource() and problem() hold it while calling
    // current(), which may reach configure(), and that locks it again.
    std::recursive_mutex lock;
    bool configured = false;
    DeviceChoice choice;
    // Kept so that callers share one source until the next configure().
    std::shared_ptr<SyntheticSource> synthetic;
    std::string problem;
};

State& state()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static State s;
    return s;
}

std::string env(char const* name)
{
    char const* v = std::getenv(name);
    return v ? v : "";
}

}

std::string Device::backendName(Backend backend)
{
    switch (backend) {
    case Backend::Pulse:
        return "pulse";
    case Backend::Synthetic:
        return "synthetic";
    case Backend::Null:
        return "null";
    }
    return "";
}

// Works on a local choice, so a return for a bad word or source leaves the current one untouched.
fnd::Status Device::configureFromEnvironment()
{
    std::string word = env("MURMURCASE_AUDIO");
    if (word.empty())
        word = fnd::UserDefaults::standard().stringForKey("audioDevice");
    DeviceChoice choice;
    choice.pulseServer = env("PULSE_SERVER");
    if (env("MURMURCASE_RECORD_PERMISSION") == "denied")
        choice.properties.recordPermissionGranted = false;
    std::string problem;
    if (word == "synthetic") {
        choice.backend = Backend::Synthetic;
        std::string source = env("MURMURCASE_SYNTHETIC");
        std::string error;
        auto config = SyntheticConfig::parse(source.empty() ? "counter" : source, &error);
        if (!config)
            return fnd::Status::failure("MURMURCASE_SYNTHETIC: " + error);
        choice.synthetic = std::move(*config);
    } else if (word == "null") {
        choice.backend = Backend::Null;
    } else if (word == "pulse" || word.empty()) {
        std::string reason;
        // The probe fills a copy, so a failed one leaves the defaults in place. After a success
        // the permission taken from the environment is put back over whatever the probe left.
        auto properties = choice.properties;
        if (detail::probePulse(choice.pulseServer, properties, reason)) {
            properties.recordPermissionGranted = choice.properties.recordPermissionGranted;
            choice.backend = Backend::Pulse;
            choice.properties = properties;
        } else if (word == "pulse") {
            // Pulse asked for by name stays chosen, with a problem to show; when nothing was asked
            // for, the null device is taken without any complaint.
            choice.backend = Backend::Pulse;
            problem = "No sound server: " + reason;
        } else {
            choice.backend = Backend::Null;
        }
    } else {
        return fnd::Status::failure("MURMURCASE_AUDIO must be pulse, synthetic or null, not \"" + word + "\"");
    }
    // Worked out before the choice is moved away below.
    bool pulse = choice.backend == Backend::Pulse && problem.empty();
    auto server = choice.pulseServer;
    configure(std::move(choice));
    if (pulse)
        detail::watchPulseRoute(server);
    // Has to come after configure(), which clears the problem text.
    std::lock_guard held(state().lock);
    state().problem = problem;
    if (!problem.empty())
        return fnd::Status::failure(problem);
    return fnd::Status::success();
}

void Device::configure(DeviceChoice choice)
{
    detail::watchPulseRoute("", true);
    auto& s = state();
    std::lock_guard held(s.lock);
    s.configured = true;
    s.choice = std::move(choice);
    // Dropped so that the next syntheticSource() builds one from the new settings. Holders of the
    // old source keep it alive through their own pointers.
    s.synthetic.reset();
    s.problem.clear();
}

DeviceChoice const& Device::current()
{
    auto& s = state();
    std::lock_guard held(s.lock);
    if (!s.configured) {
        // Set before the attempt, so a bad setting is tried once and not on each call. The default
        // choice, the null backend, then stays, with the message kept as the problem.
        s.configured = true;
        auto status = configureFromEnvironment();
        if (!status && s.problem.empty())
            s.problem = status.message;
    }
    return s.choice;
}

Backend Device::backend() { return current().backend; }

std::shared_ptr<SyntheticSource> Device::syntheticSource()
{
    auto& s = state();
    std::lock_guard held(s.lock);
    if (current().backend != Backend::Synthetic)
        return nullptr;
    if (!s.synthetic) {
        std::string error;
        // A failure leaves the pointer null and records a problem, which makes
        // makeDeviceCaptureSource refuse from then on.
        s.synthetic = SyntheticSource::make(s.choice.synthetic, &error);
        if (!s.synthetic)
            s.problem = "Synthetic microphone: " + error;
    }
    return s.synthetic;
}

std::string Device::problem()
{
    auto& s = state();
    std::lock_guard held(s.lock);
    // Called for its effect: before the first configuration the text would be empty whatever the
    // environment says.
    current();
    return s.problem;
}

// Replaces all the properties but announces only a changed route; new rates or a new permission go
// unannounced.
void Device::setProperties(DeviceProperties properties)
{
    auto& s = state();
    RouteDescription old;
    {
        std::lock_guard held(s.lock);
        current();
        old = s.choice.properties.route;
        s.choice.properties = std::move(properties);
    }
    if (!(old == s.choice.properties.route))
        AudioSession::shared().routeDidChange(old, kRouteChangeReasonUnknown);
}

// Unlike setProperties(), announces even a route equal to the old one, with the caller's reason.
void Device::changeRoute(RouteDescription route, std::int64_t reason)
{
    RouteDescription old;
    {
        auto& s = state();
        std::lock_guard held(s.lock);
        current();
        old = std::exchange(s.choice.properties.route, std::move(route));
    }
    AudioSession::shared().routeDidChange(old, reason);
}

void Device::beginInterruption() { AudioSession::shared().interruption(true); }

void Device::endInterruption(bool shouldResume) { AudioSession::shared().interruption(false, shouldResume); }

namespace detail {

std::shared_ptr<CaptureSource> makeDeviceCaptureSource(OSStatus* status)
{
    auto const& choice = Device::current();
    // Permission is checked first, so a refused user gets kErrPermission even when there is no
    // usable device either.
    if (!choice.properties.recordPermissionGranted) {
        *status = kErrPermission;
        return nullptr;
    }
    if (!Device::problem().empty()) {
        *status = kErrNoDevice;
        return nullptr;
    }
    *status = kNoErr;
    switch (choice.backend) {
    case Backend::Synthetic:
        if (auto source = Device::syntheticSource())
            return source;
        *status = kErrNoDevice;
        return nullptr;
    case Backend::Null:
        // Makes a new source on each call, whereas the synthetic backend hands out its shared one.
        return SyntheticSource::make(SyntheticConfig::forever({}));
    case Backend::Pulse:
        return makePulseCaptureSource(choice.pulseServer);
    }
    *status = kErrNoDevice;
    return nullptr;
}

}

}
