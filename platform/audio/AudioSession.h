#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Status.h"

namespace audio {

enum class SessionCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };
// VoiceChat is a mode the app never asks for; a device may report it (see DeviceProperties::modeAnswer).
enum class SessionMode { Default, Measurement, VoiceChat };

// Category option bits, as the phone numbers them.
enum SessionCategoryOptions : std::uint32_t {
    kSessionOptionMixWithOthers = 1,
    kSessionOptionDuckOthers = 2,
    kSessionOptionAllowBluetooth = 4,
    kSessionOptionDefaultToSpeaker = 8,
};

// Port types of a route.
inline constexpr char kPortBuiltInMic[] = "MicrophoneBuiltIn";
inline constexpr char kPortHeadsetMic[] = "MicrophoneWired";
inline constexpr char kPortLineIn[] = "LineIn";
inline constexpr char kPortBluetoothHFP[] = "BluetoothHFP";
inline constexpr char kPortUSBAudio[] = "USBAudio";
inline constexpr char kPortBuiltInSpeaker[] = "Speaker";
inline constexpr char kPortBuiltInReceiver[] = "Receiver";
inline constexpr char kPortHeadphones[] = "Headphones";
inline constexpr char kPortBluetoothA2DP[] = "BluetoothA2DPOutput";
inline constexpr char kPortAirPlay[] = "AirPlay";
inline constexpr char kPortLineOut[] = "LineOut";

struct PortDescription {
    std::string portType;
    std::string portName;
    bool operator==(PortDescription const&) const = default;
};

struct RouteDescription {
    std::vector<PortDescription> inputs;
    std::vector<PortDescription> outputs;
    bool operator==(RouteDescription const&) const = default;
};

// Notifications, posted on the default centre on the main thread with the session as object.
// Interruption userInfo: kInterruptionTypeKey (1 began, 0 ended) and, when ended, kInterruptionOptionKey
// (1 = should resume, else 0).
inline constexpr char kSessionInterruptionNotification[] = "AudioSessionInterruptionNotification";
inline constexpr char kInterruptionTypeKey[] = "AudioSessionInterruptionTypeKey";
inline constexpr char kInterruptionOptionKey[] = "AudioSessionInterruptionOptionKey";
constexpr std::int64_t kInterruptionTypeEnded = 0;
constexpr std::int64_t kInterruptionTypeBegan = 1;
constexpr std::int64_t kInterruptionOptionShouldResume = 1;
// Route change userInfo: kRouteChangeReasonKey (below) and kRouteChangePreviousRouteKey (a dictionary with
// "inputs" and "outputs", arrays of port types).
inline constexpr char kSessionRouteChangeNotification[] = "AudioSessionRouteChangeNotification";
inline constexpr char kRouteChangeReasonKey[] = "AudioSessionRouteChangeReasonKey";
inline constexpr char kRouteChangePreviousRouteKey[] = "AudioSessionRouteChangePreviousRouteKey";
constexpr std::int64_t kRouteChangeReasonUnknown = 0;
constexpr std::int64_t kRouteChangeReasonNewDeviceAvailable = 1;
constexpr std::int64_t kRouteChangeReasonOldDeviceUnavailable = 2;
constexpr std::int64_t kRouteChangeReasonCategoryChange = 3;

enum class RecordPermission { Undetermined, Denied, Granted };

// The app's one audio session. Main thread only, except requestRecordPermission's answer, which arrives on another
// thread. What the device grants (sample rates, channels, gain, route) comes from the chosen device (Device.h).
class AudioSession {
public:
    static AudioSession& shared();
    // Tests: back to a fresh inactive session over the current device.
    static void resetSharedForTesting();

    bool setCategory(SessionCategory category, std::uint32_t options, fnd::Status* error = nullptr);
    SessionCategory category() const;
    std::uint32_t categoryOptions() const;
    bool setMode(SessionMode mode, fnd::Status* error = nullptr);
    SessionMode mode() const;

    // The rate asked for; granted (or replaced by the nearest the device offers) only at activation.
    bool setPreferredSampleRate(double rate, fnd::Status* error = nullptr);
    double preferredSampleRate() const;
    // The rate in effect: the granted rate while active, else the device's default.
    double sampleRate() const;

    // Fails when there is no usable device, or the synthetic device is told to refuse.
    bool setActive(bool active, fnd::Status* error = nullptr);
    bool isActive() const;

    std::int64_t inputNumberOfChannels() const;
    bool isInputGainSettable() const;
    float inputGain() const;                                       // 0 to 1
    bool setInputGain(float gain, fnd::Status* error = nullptr);   // fails when not settable

    RecordPermission recordPermission() const;
    // The answer arrives on a background thread.
    void requestRecordPermission(std::function<void(bool granted)> response);

    RouteDescription currentRoute() const;
    bool isOtherAudioPlaying() const;

    // Called by the device layer once the device's route has changed (posts the notification on the main thread).
    void routeDidChange(RouteDescription const& previousRoute, std::int64_t reason);
    // Called by the device layer: an interruption began or ended (posts on the main thread).
    void interruption(bool began, bool shouldResume = false);

    struct Impl;

private:
    AudioSession();
    ~AudioSession();
    std::unique_ptr<Impl> m_impl;
};

}
