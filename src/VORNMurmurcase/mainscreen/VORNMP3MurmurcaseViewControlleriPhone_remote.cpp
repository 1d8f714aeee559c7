// Lock-screen remote control and Now Playing: initRemoteControls, removeFromRemoteCentre, updateRemoteControls,
// remoteControlReceived.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// A transport action, run only while the button that guards it is enabled.
void press(C& s, void (C::*action)(ui::Control*), std::shared_ptr<ui::Button> const& guard)
{
    if (guard && guard->isEnabled())
        (s.*action)(nullptr);
}

}

void C::initRemoteControls()
{
    LockScreenControls::sharedManager().start();
    ui::Application::shared().beginReceivingRemoteControlEvents();
    becomeFirstResponder();
}

void C::removeFromRemoteCentre()
{
    LockScreenControls::sharedManager().clear();
    ui::Application::shared().endReceivingRemoteControlEvents();
    resignFirstResponder();
}

void C::updateRemoteControls()
{
    if (isNoShowInControlCentre)
        return;
    auto& audio = getAudioController();
    std::int32_t state = audio.eAudioState();
    auto title = [this](std::string const& path) {
        std::string name = fnd::path::lastPathComponent(path);
        return needToShowExtantionFile ? name : fnd::path::deletingPathExtension(name);
    };
    fnd::Dictionary info;
    svc::PlaybackStatus status = svc::PlaybackStatus::Stopped;
    using NP = ui::NowPlayingInfoCenter;
    if (state == 1 || state == 3) {
        info[NP::kTitle] = title(strPlayPathName);
        info[NP::kAlbumTitle] = strCategoryName;
        info[NP::kPlaybackDuration] = double(audio.getMaxPlayDuration());
        info[NP::kElapsedPlaybackTime] = double(audio.getCurrentPlayDuration());
        status = state == 1 ? svc::PlaybackStatus::Playing : svc::PlaybackStatus::Paused;
    } else if (state == 4 || state == 2) {
        info[NP::kTitle] = title(strRecordingPathName());
        info[NP::kAlbumTitle] = fnd::stringWithFormat("%@ | %@", fnd::localized(state == 4 ? "Record" : "Pause recording"),
                                                      strCategoryName);
        fullAvSpace = print_free_memory();
        // A format without a bit rate would divide by zero: no remaining time is shown then.
        double bytesPerSecond = double(audio.bitrate()) * 1000 * 0.125;
        info[NP::kPlaybackDuration] = bytesPerSecond > 0 ? double(fullAvSpace) / bytesPerSecond : 0.0;
        info[NP::kElapsedPlaybackTime] = audio.getCurrentRecordTime() / 1000;
        status = state == 4 ? svc::PlaybackStatus::Playing : svc::PlaybackStatus::Paused;
    } else if (state == 0) {
        LockScreenControls::sharedManager().clear();
        return;
    } else {
        return;   // 5: the information from before stays
    }
    info[NP::kPlaybackRate] = 1;
    LockScreenControls::sharedManager().publish(std::move(info), status);
}

bool C::remoteControlReceived(ui::RemoteControlEvent event)
{
    using E = ui::RemoteControlEvent;
    int subtype = int(event);
    if (subtype < 100 || subtype > 109)
        return false;
    std::int32_t state = eAudioState();
    switch (event) {
    case E::Play:
        if (state == 3)
            press(*this, &C::playButtonAction, playButton);
        else if (state == 2)
            press(*this, &C::recordButtonAction, recordButton);
        else if (state == 0)
            press(*this, &C::playButtonAction, recordButton);
        else if (state == 4)
            press(*this, &C::pauseRecordButtonAction, pauseRecordButton);
        break;
    case E::Pause:
        if (state == 1)
            press(*this, &C::pausePlayButtonAction, pausePlayButton);
        else if (state == 4)
            press(*this, &C::pauseRecordButtonAction, pauseRecordButton);
        break;
    case E::Stop:
        if (state == 0 || state == 2 || state == 3 || state == 4)
            stopButtonAction(nullptr);   // unguarded
        break;
    case E::TogglePlayPause:
        if (state == 3)
            press(*this, &C::playButtonAction, playButton);
        else if (state == 1)
            press(*this, &C::pausePlayButtonAction, pausePlayButton);
        else if (state == 2)
            press(*this, &C::recordButtonAction, recordButton);
        else if (state == 4)
            press(*this, &C::pauseRecordButtonAction, pauseRecordButton);
        else if (state == 0)
            press(*this, &C::playButtonAction, recordButton);
        break;
    case E::NextTrack:
        nextButtonAction(nullptr);
        break;
    case E::PreviousTrack:
        prevButtonAction(nullptr);
        break;
    case E::BeginSeekingBackward:
    case E::BeginSeekingForward: {
        fnd::invalidate(startRevForw);
        bool forward = event == E::BeginSeekingForward;
        startRevForw = fnd::Timer::scheduled(0, false, [this, forward](fnd::Timer&) {
            if (forward)
                startForwardTimer();
            else
                startRewindTimer();
        });
        break;
    }
    case E::EndSeekingBackward:
    case E::EndSeekingForward:
        fnd::invalidate(startRevForw);
        fnd::invalidate(ffwTimer);
        fnd::invalidate(rewTimer);
        fnd::invalidate(fastForwardScrollTimer);
        fnd::invalidate(fastRewindScrollTimer);
        return true;
    }
    updateRemoteControls();
    return true;
}
