#pragma once
#include <memory>
#include <string>

#include "foundation/Status.h"
#include "foundation/Value.h"

namespace svc {

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the player's calls would do now: a client greys its buttons by them.
struct PlayerCapabilities {
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;
    bool operator==(PlayerCapabilities const&) const = default;
};

// The app as a media player on the desktop's session bus (the MPRIS interface), where media keys, the lock
// screen and the sound menu find it. Play, pause, toggle, stop, next, previous and seek calls become the
// application's remote-control events, delivered to its first responder on the main loop; publish() shows the
// Now Playing information there. The bus is read on a thread of its own that answers property reads from the
// last published copy and never waits for the main thread. Create, publish and destroy on the main thread.
class MediaPlayerService {
public:
    // Connects to the session bus and takes the name org.mpris.MediaPlayer2.<name>. Null, with the reason in
    // `status`, when there is no session bus or the name belongs to another program.
    static std::unique_ptr<MediaPlayerService> make(std::string const& name, std::string const& identity,
                                                    fnd::Status* status);
    ~MediaPlayerService();

    // `info` holds the keys of ui::NowPlayingInfoCenter (title, album title, durations in seconds, rate); an
    // empty dictionary means nothing is playing. Signals what changed to the bus's listeners. While Playing, the
    // position read from the bus runs on from the published elapsed time at the published rate on the main
    // loop's clock; a published position away from where it had run to is a seek, signalled as Seeked.
    void publish(fnd::Dictionary const& info, PlaybackStatus status, PlayerCapabilities capabilities = {});

    std::string const& busName() const;

    // How long a seek call holds the seek key down, in seconds of the main loop's clock.
    static constexpr double kSeekHoldSeconds = 1.0;
    // How far a published position may lie from where the position had run to without counting as a seek.
    static constexpr double kSeekToleranceSeconds = 0.25;

private:
    struct Impl;
    explicit MediaPlayerService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
