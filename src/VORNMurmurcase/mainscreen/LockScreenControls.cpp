/*
 * Keeps one manager, made on first use, that hands each publication to the media-player service
 * when connected and to the Now Playing centre in either case. Until start has made the
 * connection, only the centre is updated.
 */
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"

#include "foundation/Log.h"
#include "ui/Application.h"

namespace {
std::unique_ptr<LockScreenControls>& instance()
{
    static std::unique_ptr<LockScreenControls> shared;
    return shared;
}
}

LockScreenControls& LockScreenControls::sharedManager()
{
    if (!instance())
        instance() = std::make_unique<LockScreenControls>();
    return *instance();
}

void LockScreenControls::resetForTesting()
{
    // Destroys the manager, so a reference kept from sharedManager dangles; the next call makes
    // one that may connect again.
    instance().reset();
}

void LockScreenControls::start()
{
    if (m_tried)
        return;
    // Set before the attempt, so that a failed connection is neither retried nor logged twice.
    m_tried = true;
    fnd::Status status;
    m_service = svc::MediaPlayerService::make("murmurcase", "VORN Murmurcase", &status);
    if (!m_service)
        fnd::log("Media controls are off: %@", status.message);
}

void LockScreenControls::publish(fnd::Dictionary info, svc::PlaybackStatus status,
                                 svc::PlayerCapabilities capabilities)
{
    if (m_service)
        m_service->publish(info, status, capabilities);
    // Comes last because the move gives info away, and the service call above still needs it.
    ui::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info));
}

void LockScreenControls::clear(svc::PlayerCapabilities capabilities)
{
    publish({}, svc::PlaybackStatus::Stopped, capabilities);
}
