#pragma once
#include <memory>

#include "foundation/Value.h"
#include "services/MediaPlayerService.h"

// The one bridge between the main screen and the desktop's media controls: it publishes the lock-screen
// information to the platform's Now Playing centre and, where a session bus runs, to the media-player service
// whose calls come back as the application's remote-control events. Without a bus the app goes on and says so
// once in the log. Main thread.
class LockScreenControls {
public:
    static LockScreenControls& sharedManager();

    // Connects on the first call; later calls do nothing.
    void start();
    // `capabilities`: what the media-player calls would do now.
    void publish(fnd::Dictionary info, svc::PlaybackStatus status, svc::PlayerCapabilities capabilities = {});
    void clear(svc::PlayerCapabilities capabilities = {});
    bool isConnected() const { return m_service != nullptr; }

    // Tests: forget the connection and the logged failure.
    static void resetForTesting();

private:
    std::unique_ptr<svc::MediaPlayerService> m_service;
    bool m_tried = false;
};
