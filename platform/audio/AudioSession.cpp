/*
 * Keeps the settings of the app's single audio session and answers questions about the hardware
 * from the current Device, which is looked up anew on each call. Category, mode, preferred rate
 * and gain are checked and stored as they are set, and setActive() turns the preferred rate into
 * the granted one that sampleRate() then reports. Route changes and interruptions come in from the
 * device layer and are posted to the main run loop, where observers are notified.
 */
#include "audio/AudioSession.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "audio/Device.h"
#include "audio/detail/Players.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace audio {

namespace {

// Flattens a route for a notification's user info; the port types are kept and the port names are
// left out.
fnd::Value routeValue(RouteDescription const& route)
{
    fnd::Array inputs, outputs;
    for (auto const& p : route.inputs)
        inputs.push_back(p.portType);
    for (auto const& p : route.outputs)
        outputs.push_back(p.portType);
    return fnd::Dictionary { { "inputs", inputs }, { "outputs", outputs } };
}

// Returns false so that a check can report and leave in one statement; a null error pointer just
// drops the message.
bool fail(fnd::Status* error, std::string message)
{
    if (error)
        *error = fnd::Status::failure(std::move(message));
    return false;
}

// A device that lists no rates takes anything from 1000 to 192000 Hz. A list is matched exactly,
// so with 44100 and 48000 listed, 44000 is not accepted.
bool accepted(DeviceProperties const& p, double rate)
{
    if (p.acceptedSampleRates.empty())
        return rate >= 1000 && rate <= 192000;
    return std::find(p.acceptedSampleRates.begin(), p.acceptedSampleRates.end(), rate) != p.acceptedSampleRates.end();
}

}

struct AudioSession::Impl {
    SessionCategory category = SessionCategory::SoloAmbient;
    std::uint32_t options = 0;
    SessionMode mode = SessionMode::Default;
    // 0 means that no rate was asked for, and setActive() then uses the device's default.
    double preferred = 0;
    // Meaningful only while active; it keeps its old value after deactivation, when sampleRate()
    // no longer looks at it.
    double granted = 0;
    bool active = false;
    float gain = 1.0f;
    // Atomic because the permission may be read on another thread, for example from the response
    // callback, while the main thread goes on.
    std::atomic<RecordPermission> permission { RecordPermission::Undetermined };
};

AudioSession::AudioSession() : m_impl(std::make_unique<Impl>()) {}
AudioSession::~AudioSession() = default;

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

void AudioSession::resetSharedForTesting()
{
    // A delayed permission answer is registered with the session as its owner. It is cancelled
    // first, or it could store its result into the fresh Impl.
    fnd::RunLoop::main().cancelAll(&shared());
    shared().m_impl = std::make_unique<Impl>();
}

// All checks come before the two assignments, so a refused call leaves the earlier category and
// options in force.
bool AudioSession::setCategory(SessionCategory category, std::uint32_t options, fnd::Status* error)
{
    // The four known bits add up to 15, so a value such as 16 is refused, while 5 (mix with others
    // and Bluetooth) passes this test.
    if (options & ~std::uint32_t(kSessionOptionMixWithOthers | kSessionOptionDuckOthers | kSessionOptionAllowBluetooth
                                 | kSessionOptionDefaultToSpeaker))
        return fail(error, "unknown category options");
    if ((options & kSessionOptionDefaultToSpeaker) && category != SessionCategory::PlayAndRecord)
        return fail(error, "DefaultToSpeaker needs the PlayAndRecord category");
    if ((options & kSessionOptionAllowBluetooth) && category != SessionCategory::PlayAndRecord
        && category != SessionCategory::Record && category != SessionCategory::Playback)
        return fail(error, "AllowBluetooth needs a recording or playback category");
    m_impl->category = category;
    m_impl->options = options;
    return true;
}

SessionCategory AudioSession::category() const { return m_impl->category; }
std::uint32_t AudioSession::categoryOptions() const { return m_impl->options; }

bool AudioSession::setMode(SessionMode mode, fnd::Status* error)
{
    if (auto answer = Device::current().properties.modeAnswer) {
        // A device with a fixed mode wins: its mode is stored even when the call then fails, so
        // mode() reports what is really in effect.
        m_impl->mode = *answer;
        if (*answer != mode) {
            if (error)
                *error = fnd::Status::failure("the device keeps its own audio mode");
            return false;
        }
        return true;
    }
    m_impl->mode = mode;
    return true;
}

SessionMode AudioSession::mode() const { return m_impl->mode; }

bool AudioSession::setPreferredSampleRate(double rate, fnd::Status* error)
{
    // Written as a negated comparison so that NaN is refused too; infinity is caught by the second
    // test.
    if (!(rate > 0) || !std::isfinite(rate))
        return fail(error, "the preferred sample rate must be positive");
    // This does not touch a session that is already active; the new rate counts from the next
    // setActive(true).
    m_impl->preferred = rate;
    return true;
}

double AudioSession::preferredSampleRate() const { return m_impl->preferred; }

double AudioSession::sampleRate() const
{
    return m_impl->active ? m_impl->granted : Device::current().properties.defaultSampleRate;
}

// Switching off cannot fail. A failed activation changes nothing, so a session that was active
// stays so at its old rate, and a successful call on an active session grants the rate afresh.
bool AudioSession::setActive(bool active, fnd::Status* error)
{
    if (!active) {
        m_impl->active = false;
        return true;
    }
    if (auto problem = Device::problem(); !problem.empty())
        return fail(error, problem);
    auto const& p = Device::current().properties;
    if (p.activationFails)
        return fail(error, "the audio device refused to activate");
    double want = m_impl->preferred > 0 ? m_impl->preferred : p.defaultSampleRate;
    // With 44100 preferred on a device that lists only 48000 as its rate and default, the session
    // gets 48000 and the call still succeeds. Callers should therefore read sampleRate() after
    // activation.
    m_impl->granted = accepted(p, want) ? want : p.defaultSampleRate;
    m_impl->active = true;
    return true;
}

bool AudioSession::isActive() const { return m_impl->active; }

std::int64_t AudioSession::inputNumberOfChannels() const
{
    auto const& p = Device::current().properties;
    // The channel count of the device applies only while its route has an input.
    return p.route.inputs.empty() ? 0 : p.inputChannels;
}

bool AudioSession::isInputGainSettable() const { return Device::current().properties.inputGainSettable; }

float AudioSession::inputGain() const { return m_impl->gain; }

bool AudioSession::setInputGain(float gain, fnd::Status* error)
{
    if (!isInputGainSettable())
        return fail(error, "the input gain of this device cannot be set");
    // NaN would pass through the clamp below unchanged, so it is refused first. Finite values
    // outside the range are accepted and limited: 1.5 is stored as 1.
    if (!std::isfinite(gain))
        return fail(error, "the input gain must be a number");
    m_impl->gain = std::clamp(gain, 0.0f, 1.0f);
    return true;
}

RecordPermission AudioSession::recordPermission() const { return m_impl->permission.load(); }

void AudioSession::requestRecordPermission(std::function<void(bool granted)> response)
{
    auto const& properties = Device::current().properties;
    // Copied now because the answer may run later, when another device could be current.
    bool const granted = properties.recordPermissionGranted;
    auto answer = [this, response = std::move(response), granted]() mutable {
        // Stored before the response is queued, so a callback that asks recordPermission() sees
        // the decision. The callback itself runs on the global queue, even when the answer is
        // immediate.
        m_impl->permission.store(granted ? RecordPermission::Granted : RecordPermission::Denied);
        fnd::DispatchQueue::global().async([response = std::move(response), granted] {
            if (response)
                response(granted);
        });
    };
    // Until the answer the permission stays undetermined.
    if (properties.recordPermissionAnswerDelay > 0)
        fnd::RunLoop::main().after(properties.recordPermissionAnswerDelay, std::move(answer), this);
    else
        answer();
}

RouteDescription AudioSession::currentRoute() const { return Device::current().properties.route; }

bool AudioSession::isOtherAudioPlaying() const { return false; }

void AudioSession::routeDidChange(RouteDescription const& previousRoute, std::int64_t reason)
{
    // Built before posting, so observers get the previous route and reason as they were at the
    // call.
    fnd::Dictionary info { { kRouteChangeReasonKey, reason }, { kRouteChangePreviousRouteKey, routeValue(previousRoute) } };
    fnd::RunLoop::main().post([this, info] {
        fnd::NotificationCenter::defaultCenter().post(kSessionRouteChangeNotification, this, info);
    });
}

void AudioSession::interruption(bool began, bool shouldResume)
{
    fnd::Dictionary info { { kInterruptionTypeKey, began ? kInterruptionTypeBegan : kInterruptionTypeEnded } };
    // The option goes only with the end of an interruption: began = false with shouldResume = true
    // gives type 0 and option 1.
    if (!began)
        info[kInterruptionOptionKey] = shouldResume ? kInterruptionOptionShouldResume : 0;
    fnd::RunLoop::main().post([this, info, began] {
        if (began) {
            // The session is inactive and the players are paused before observers hear of it. The
            // end of an interruption does not undo this, so whoever resumes must call
            // setActive(true) again.
            m_impl->active = false;
            detail::pauseAllPlayers();
        }
        fnd::NotificationCenter::defaultCenter().post(kSessionInterruptionNotification, this, info);
    });
}

}
