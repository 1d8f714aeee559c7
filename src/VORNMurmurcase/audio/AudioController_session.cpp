// AudioController: the audio session — categories, set-up, interruptions and route changes.
#include "VORNMurmurcase/audio/AudioController.h"

#include <cstdio>

#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/mainscreen/ScreenStates.h"

using audio::SessionCategory;

namespace {

// A missing or non-numeric entry reads as -1, so the handlers can compare the result with their
// constants without checking the notification first.
std::int64_t intValue(fnd::Value const& info, char const* key)
{
    return info.contains(key) && info[key].isNumber() ? info[key].intValue() : -1;
}

// FIXME: no screen reader is consulted on the desktop yet.
bool voiceOverRunning()
{
    return false;
}

}

// Works only from its three flags. Plain Record comes out in one case: no voice over, no other
// apps playing and no Bluetooth. The speaker option appears only with voice over. All parameters
// are bool, and playbackCategory takes noBluetooth first, not last, so a swapped argument would
// compile unnoticed.
std::pair<SessionCategory, std::uint32_t> AudioController::recordingCategory(bool voiceOver, bool playOtherApps,
                                                                             bool noBluetooth)
{
    using namespace audio;
    if (voiceOver) {
        if (playOtherApps)
            return { SessionCategory::PlayAndRecord, noBluetooth ? kSessionOptionMixWithOthers | kSessionOptionDefaultToSpeaker
                                                                 : kSessionOptionMixWithOthers | kSessionOptionAllowBluetooth };
        return { SessionCategory::PlayAndRecord, noBluetooth ? kSessionOptionDefaultToSpeaker
                                                             : kSessionOptionAllowBluetooth | kSessionOptionDefaultToSpeaker };
    }
    if (playOtherApps)
        return { SessionCategory::PlayAndRecord, noBluetooth ? kSessionOptionMixWithOthers
                                                             : kSessionOptionMixWithOthers | kSessionOptionAllowBluetooth };
    if (noBluetooth)
        return { SessionCategory::Record, 0 };
    return { SessionCategory::PlayAndRecord, kSessionOptionAllowBluetooth };
}

std::pair<SessionCategory, std::uint32_t> AudioController::playbackCategory(bool noBluetooth, bool playOtherApps)
{
    using namespace audio;
    // Without Bluetooth, playback uses the PlayAndRecord category, whose output on a phone goes to
    // the earpiece unless DefaultToSpeaker is set; hence that option in both variants.
    if (noBluetooth)
        return { SessionCategory::PlayAndRecord, playOtherApps ? kSessionOptionMixWithOthers | kSessionOptionDefaultToSpeaker
                                                               : kSessionOptionDefaultToSpeaker };
    return { SessionCategory::Playback, playOtherApps ? kSessionOptionMixWithOthers | kSessionOptionAllowBluetooth
                                                      : kSessionOptionAllowBluetooth };
}

void AudioController::micSession()
{
    // Only the category is set here; activation is the work of setupAudioSession. As
    // voiceOverRunning is always false, the first half of recordingCategory is not reached from
    // here.
    auto [category, options] = recordingCategory(voiceOverRunning(), playOtherApps(), m_noBluetooth);
    audio::AudioSession::shared().setCategory(category, options);
}

void AudioController::playingAudioSessionDefault()
{
    auto [category, options] = playbackCategory(m_noBluetooth, playOtherApps());
    audio::AudioSession::shared().setCategory(category, options);
}

void AudioController::playingAudioSession()
{
    // Unlike the recording path, this neither asks for a sample rate nor activates the session.
    playingAudioSessionDefault();
    startObserving();
}

// m_mSampleRate is both request and result: with 44100 asked for and a session that runs at 48000,
// the field ends as 48000. If the request is refused, activation isn't tried and the field keeps
// the requested rate. Callers that need an exact rate have to compare afterwards, as
// startIntoRecord does.
void AudioController::setupAudioSession()
{
    auto& session = audio::AudioSession::shared();
    if (session.setPreferredSampleRate(m_mSampleRate) && session.setActive(true))
        m_mSampleRate = session.sampleRate();
    startObserving();
}

void AudioController::reinitAudioSession()
{
    // A failed deactivation is only reported; the set-up goes on regardless.
    if (!audio::AudioSession::shared().setActive(false)) {
        std::fputs("AudioSessionSetActive (false) failed", stdout);
        std::fflush(stdout);
    }
    setupAudioSession();
}

void AudioController::setupAudioSessionInitial()
{
    // Only unsubscribes. The observers return with the next setupAudioSession or
    // playingAudioSession.
    stopObserving();
}

void AudioController::startObserving()
{
    // Several set-up paths end here, often one after another; the flag keeps each handler
    // registered once.
    if (m_observing)
        return;
    m_observing = true;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, audio::kSessionInterruptionNotification,
                       [this](fnd::Notification const& n) { interruptionNotification(n); });
    center.addObserver(this, audio::kSessionRouteChangeNotification,
                       [this](fnd::Notification const& n) { routeChanged(n); });
}

// The handlers capture this, so they must be removed before the controller goes away.
void AudioController::stopObserving()
{
    if (!m_observing)
        return;
    m_observing = false;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, audio::kSessionInterruptionNotification);
    center.removeObserver(this, audio::kSessionRouteChangeNotification);
}

// At the beginning of an interruption the running activity is paused and remembered in one of two
// flags; at the end the flags decide what is resumed. An end with neither flag set does nothing,
// so something the user had paused beforehand isn't started.
void AudioController::interruptionNotification(fnd::Notification const& notification)
{
    auto const type = intValue(notification.userInfo, audio::kInterruptionTypeKey);
    if (type == audio::kInterruptionTypeBegan) {
        if (isRecording() && m_eAudioState == kAudioRecording) {
            pause();
            m_recordingkWasInterrupted = true;
        } else if (isPlaying() || m_eAudioState == kAudioPlaying) {
            // Either sign of playback is enough to set the flag, but pause is called only when the
            // state is kAudioPlaying.
            if (m_eAudioState == kAudioPlaying) {
                // Inside a closed recording pause this goes to state 5, as pause does, so that the recording can
                // still be continued.
                m_interruptedPlayTime = getCurrentPlayDuration();
                pause();
            }
            m_playbackWasInterrupted = true;
        }
    } else if (type == audio::kInterruptionTypeEnded) {
        auto const option = intValue(notification.userInfo, audio::kInterruptionOptionKey);
        if (option == audio::kInterruptionOptionShouldResume && m_recordingkWasInterrupted) {
            // The session is closed and set up again before recording goes on. No path is passed,
            // only the format in use.
            reinitAudioSession();
            record(m_eRecFormat, std::nullopt);
            m_recordingkWasInterrupted = false;
        } else if (option == audio::kInterruptionOptionShouldResume && m_playbackWasInterrupted) {
            playingAudioSession();
            // After a pause into kAudioRecordingClosed, play loads a new player, which would begin
            // at 0, so the saved position is handed over. In kAudioPlaybackPaused the player still
            // has its position and play ignores the 0.
            if (canPlay())
                play(std::nullopt, m_eAudioState == kAudioRecordingClosed ? m_interruptedPlayTime : 0);
            m_playbackWasInterrupted = false;
        } else if (m_recordingkWasInterrupted || m_playbackWasInterrupted) {
            // The system gave no leave to resume, so the paused recording or playback is stopped
            // for good and both flags are cleared.
            stop();
            m_recordingkWasInterrupted = false;
            m_playbackWasInterrupted = false;
        }
    }
}

// Reacts only to a newly available device, not to one being removed. Recording and playback are
// checked one after the other, each against the first port of the route, and an empty port list
// counts as a foreign device.
void AudioController::routeChanged(fnd::Notification const& notification)
{
    if (intValue(notification.userInfo, audio::kRouteChangeReasonKey) != audio::kRouteChangeReasonNewDeviceAvailable)
        return;
    auto& session = audio::AudioSession::shared();
    if (m_recorder && m_recorder->running()) {
        auto const inputs = session.currentRoute().inputs;
        bool const builtIn = !inputs.empty()
            && (inputs.front().portType == audio::kPortBuiltInMic || inputs.front().portType == audio::kPortHeadsetMic);
        // Recording goes on only with the built-in or the headset microphone as first input.
        // Otherwise the recorder is stopped before the session is deactivated under it.
        if (!builtIn) {
            stop();
            session.setActive(false);
            resetRecorder();
        }
    }
    if (isPlaying() || m_eAudioState == kAudioPlaying) {
        auto const outputs = session.currentRoute().outputs;
        bool const keep = !outputs.empty()
            && (outputs.front().portType == audio::kPortHeadphones || outputs.front().portType == audio::kPortBuiltInSpeaker);
        // Playback is only paused, not stopped, when the sound would move to anything but the
        // headphones or the built-in speaker.
        if (!keep) {
            pause();
            session.setActive(false);
        }
    }
}
