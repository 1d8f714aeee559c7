#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "foundation/Status.h"

namespace audio {

class Player;

// Events of a player, on the main thread.
class PlayerDelegate {
public:
    virtual ~PlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(Player& player, bool successfully) = 0;
    virtual void audioPlayerDecodeErrorDidOccur(Player& player, fnd::Status const& error) = 0;
};

// What a loaded file is: its rate and channels, and for PCM its bit depth (0 otherwise).
struct PlayerSettings {
    double sampleRate = 0;
    std::int64_t numberOfChannels = 0;
    std::int64_t linearPCMBitDepth = 0;
};

// Plays one file (WAV, MP3, and whatever else the decoder reads) to the chosen device's output: the sound server,
// or the null output, which consumes frames in time with the main run loop's clock. Speed 0.5 to 4 keeps the pitch.
// Main thread only; delegate calls arrive on the main thread, never from inside a call on the player.
class Player : public std::enable_shared_from_this<Player> {
public:
    // nullptr with *status when the file cannot be opened or is not audio.
    static std::shared_ptr<Player> make(std::string const& path, fnd::Status* status = nullptr);
    ~Player();
    Player(Player const&) = delete;
    Player& operator=(Player const&) = delete;

    std::string const& path() const;
    PlayerSettings settings() const;
    std::int64_t numberOfChannels() const;
    double duration() const;              // seconds
    double currentTime() const;           // seconds of the file, moving while playing
    void setCurrentTime(double seconds);  // clamped to 0 ... duration

    bool prepareToPlay();                 // opens the output; false when there is none
    bool play();
    void pause();
    void stop();                          // pauses and releases the output; the position stays
    bool isPlaying() const;

    bool enableRate() const;
    void setEnableRate(bool enable);      // rate() only takes effect when enabled, as on the phone
    float rate() const;
    void setRate(float rate);             // clamped to 0.5 ... 4
    float pan() const;
    void setPan(float pan);               // -1 left ... 1 right, clamped
    float volume() const;
    void setVolume(float volume);         // 0 ... 1, clamped

    bool isMeteringEnabled() const;
    void setMeteringEnabled(bool enabled);
    // Takes the level of what was played since the last update (kLevelFloorDb for silence or when not playing).
    void updateMeters();
    float averagePowerForChannel(std::int64_t channel) const;
    float peakPowerForChannel(std::int64_t channel) const;

    void setDelegate(PlayerDelegate* delegate);   // not owned; cleared by the delegate before it dies
    PlayerDelegate* delegate() const;

    struct Impl;

private:
    Player();
    std::unique_ptr<Impl> m_impl;
};

}
