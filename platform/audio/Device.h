#pragma once
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioSession.h"
#include "audio/SyntheticSource.h"

namespace audio {

// Which sound device the app uses. pulse: the desktop's sound server (PulseAudio, or PipeWire serving it) for
// capture and playback. synthetic: the synthetic microphone (SyntheticConfig) and the null output. null: a silent
// microphone and the null output. The null output plays in time with the main run loop's clock and sends nothing
// anywhere.
enum class Backend { Pulse, Synthetic, Null };

// What the device offers the session. For pulse it is filled from the server; for synthetic and null it is what a
// test or the environment configures.
struct DeviceProperties {
    // Empty: any rate from 1000 to 192000 Hz (a sound server resamples).
    std::vector<double> acceptedSampleRates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    double defaultSampleRate = 44100;
    std::int64_t inputChannels = 1;
    bool inputGainSettable = false;
    bool recordPermissionGranted = true;
    double recordPermissionAnswerDelay = 0;   // seconds on the main loop's clock before the answer (the user thinking)
    bool activationFails = false;
    // Set: the session takes no mode asked for and stays in this one (a refusal, or a mode of its own).
    std::optional<SessionMode> modeAnswer;
    RouteDescription route { { { kPortBuiltInMic, "Microphone" } }, { { kPortBuiltInSpeaker, "Speaker" } } };
};

struct DeviceChoice {
    Backend backend = Backend::Null;
    SyntheticConfig synthetic;   // Backend::Synthetic
    DeviceProperties properties;
    std::string pulseServer;     // "" for the default server
};

class Device {
public:
    // MURMURCASE_AUDIO=pulse|synthetic|null, else the setting "audioDevice" (same words), else pulse when a server
    // answers and null otherwise. MURMURCASE_SYNTHETIC=SOURCE (SyntheticConfig::parse) feeds the synthetic
    // microphone, counter samples when absent. MURMURCASE_RECORD_PERMISSION=denied refuses recording.
    // Fails with a clear message for an unknown word or a bad SOURCE (the choice then stays as it was), or for pulse
    // asked for but not reachable (pulse stays chosen and problem() says why; queues and activation then fail at
    // once with kErrNoDevice).
    static fnd::Status configureFromEnvironment();
    static void configure(DeviceChoice choice);
    static DeviceChoice const& current();
    static Backend backend();
    // The synthetic microphone of the current choice, made on first use (nullptr for other backends).
    static std::shared_ptr<SyntheticSource> syntheticSource();
    // "" when the device is usable; else the text the app shows ("No sound server: ...").
    static std::string problem();
    static std::string backendName(Backend backend);

    // Change what the device offers, and announce changes as the phone does (route change and interruption
    // notifications on the main thread; an interruption pauses every playing player). For synthetic and null
    // devices, and tests.
    static void setProperties(DeviceProperties properties);
    static void changeRoute(RouteDescription route, std::int64_t reason);
    static void beginInterruption();
    static void endInterruption(bool shouldResume);
};

}
