// Lock-screen remote control and Now Playing: initRemoteControls, removeFromRemoteCentre, updateRemoteControls,
// clearRemoteControls, remoteControlReceived.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

bool enabled(std::shared_ptr<ui::Button> const& button)
{
    return button && button->isEnabled();
}

// A transport action, run only while the button that guards it is enabled.
void press(C& s, void (C::*action)(ui::Control*), std::shared_ptr<ui::Button> const& guard)
{
    if (enabled(guard))
        (s.*action)(nullptr);
}

// What the remote play, pause, next, previous and seek would do in the audio state, by the guards of
// remoteControlReceived: a desktop client greys its buttons by this. While playing, "can play" stays true as the
// media-player interface asks (toggle and stop are offered by it).
svc::PlayerCapabilities capabilities(C& s, std::int32_t state)
{
    svc::PlayerCapabilities c;
    switch (state) {
    case 0:
        c.canPlay = enabled(s.recordButton) && !s.i_files.empty();
        break;
    case 1:
        c.canPlay = true;
        c.canPause = enabled(s.pausePlayButton);
        c.canSeek = true;
        break;
    case 2:
        c.canPlay = enabled(s.recordButton);
        break;
    case 3:
        c.canPlay = enabled(s.playButton);
        c.canSeek = true;
        break;
    case 4:
        c.canPlay = c.canPause = enabled(s.pauseRecordButton);
        break;
    default:
        break;
    }
    c.canGoNext = enabled(s.nextButton);
    c.canGoPrevious = enabled(s.prevButton);
    return c;
}

}

void C::initRemoteControls()
{
    LockScreenControls::sharedManager().start();
    ui::Application::shared().beginReceivingRemoteControlEvents();
    becomeFirstResponder();
    // What the desktop's controls offer follows the screen from its first showing, a record selected at start
    // included.
    updateRemoteControls();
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
        clearRemoteControls();
        return;
    } else {
        return;   // 5: the information from before stays
    }
    info[NP::kPlaybackRate] = 1;
    LockScreenControls::sharedManager().publish(std::move(info), status, capabilities(*this, state));
}

void C::clearRemoteControls()
{
    if (isNoShowInControlCentre)
        return;
    LockScreenControls::sharedManager().clear(capabilities(*this, 0));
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
        // Playback (1) stops too: on the desktop a client's Stop that left the record playing would be a
        // command answered as done and not done.
        if (state == 0 || state == 1 || state == 2 || state == 3 || state == 4)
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
