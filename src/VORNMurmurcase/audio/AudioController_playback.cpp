// Playback: loading a record with its start volume, the speed steps, play, restore, position, volume and pan, and
// the player's events.
#include "VORNMurmurcase/audio/AudioController.h"

#include "VORNMurmurcase/mainscreen/ScreenStates.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

namespace {

// The volume a loaded record starts at: full outside the advanced mode, else the stored level (kept one above the
// player's scale, 0 meaning never set).
float startVolume()
{
    // A stored 1.7 gives 0.7 and a stored 1 gives silence. The shift by one is what lets a chosen
    // volume of 0 be told apart from a missing setting, which reads as 0 and gives 0.5.
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.floatForKey("isAdvancedMode") == 0)
        return 1.0f;
    float const stored = defaults.floatForKey("volume");
    return stored == 0 ? 0.5f : stored - 1;
}

}

double AudioController::speedStep(double rate)
{
    if (rate == 0.5)
        return 0.5;
    if (rate >= 0.79 && rate <= 0.81)
        return 0.8;
    if (rate == 1.0 || rate == 1.5 || rate == 2.0 || rate == 4.0)
        return rate;
    return 1.0;
}

// Loads the record as the current player with its start volume, and takes its rate, bit rate and channels; a file
// that cannot be read leaves no player, rate and channels 0 and the bit rate -1.
void AudioController::initializePlay(std::string const& path)
{
    // The old player is detached first so that it can't report events to the controller while it
    // is being replaced.
    if (m_player)
        m_player->setDelegate(nullptr);
    m_player = audio::Player::make(path);
    m_mSampleRate = 0;
    m_mChannelsPerFrame = 0;
    if (m_player) {
        m_player->setVolume(startVolume());
        auto const settings = m_player->settings();
        m_mSampleRate = settings.sampleRate;
        m_mChannelsPerFrame = std::uint32_t(settings.numberOfChannels);
        m_player->setDelegate(this);
    }
    m_bitrate = getBitRate(path);
}

// Replaces the player, points the meter at the new one and answers whether it is ready to play.
// After an unreadable file the meter is handed null and the result is false.
bool AudioController::loadPlayer(std::string const& path, float startTime)
{
    initializePlay(path);
    if (m_viewController)
        m_viewController->setLevelSourcePlay(m_player.get());
    if (m_player && startTime != 0)
        m_player->setCurrentTime(startTime);
    return canPlay();
}

// Needs a player, since m_player isn't checked here: play gets this far only after canPlay has
// succeeded, and setLastPlayState tests the pointer itself. The rounded step is written back to
// m_speedRate, so the field and the player agree.
void AudioController::applySpeedAndPan()
{
    m_speedRate = speedStep(m_speedRate);
    m_player->setRate(float(m_speedRate));
    m_player->setPan(kPAN);
}

void AudioController::startPlayer()
{
    applySpeedAndPan();
    m_player->play();
}

// A record that cannot play leaves the state as it was; the meter lets go of the player so that its refresh stops.
void AudioController::play(std::optional<std::string> const& path, float startTime)
{
    // Only a given path can change m_ePlayFormat; another extension, or resuming without a path,
    // keeps the earlier value.
    if (path) {
        auto const ext = fnd::path::pathExtension(*path);
        if (ext == "mp3" || ext == "MP3")
            m_ePlayFormat = 3;
        else if (ext == "wav" || ext == "WAV")
            m_ePlayFormat = 2;
    }
    auto refuse = [this] {
        if (m_viewController)
            m_viewController->setLevelSourcePlay(nullptr);
    };
    // Playback can start from three states; in the others, including kAudioPlaying, the call does
    // nothing.
    switch (m_eAudioState) {
    case kAudioStopped:
        playingAudioSession();
        if (!loadPlayer(path.value_or(""), startTime))
            return refuse();
        startPlayer();
        enter(kAudioPlaying);
        if (m_viewController)
            m_viewController->setPlayState();
        break;
    case kAudioPlaybackPaused:
        // Resuming keeps the loaded player and its position, so path and startTime are ignored.
        // The player has to be prepared again, and the meter attached again, before it starts.
        if (!canPlay())
            return refuse();
        if (m_viewController)
            m_viewController->setLevelSourcePlay(m_player.get());
        startPlayer();
        enter(kAudioPlaying);
        if (m_viewController)
            m_viewController->setPlayState();
        break;
    case kAudioRecordingClosed:
        playingAudioSession();
        // Inside a recording pause the record being made is played, under the name the screen
        // holds, and the path argument counts only for m_ePlayFormat. A new player is loaded each
        // time, so the caller has to pass startTime to carry on from an earlier position.
        if (!loadPlayer(m_viewController ? m_viewController->strRecordingPathName() : std::string(), startTime))
            return refuse();
        startPlayer();
        enter(kAudioPlaying);
        if (m_viewController)
            m_viewController->setPlayStateForRecordPause();
        break;
    default:
        break;
    }
}

// Brings back a record as paused without sounding it: the player is loaded, positioned and given
// its speed and pan, and a later play goes through the kAudioPlaybackPaused case.
void AudioController::setLastPlayState(std::string const& path, float startTime)
{
    if (m_eAudioState != kAudioStopped)
        return;
    initializePlay(path);
    if (m_viewController)
        m_viewController->setLevelSourcePlay(m_player.get());
    if (m_player) {
        if (startTime != 0)
            m_player->setCurrentTime(startTime);
        applySpeedAndPan();
    }
    // The paused state is entered even when no player could be loaded; play then refuses, because
    // canPlay is false.
    enter(kAudioPlaybackPaused);
    if (m_viewController) {
        // Nothing is sounding yet, so the meter lets go of the player again until play attaches
        // it.
        m_viewController->setLevelSourcePlay(nullptr);
        m_viewController->setPlayLastState();
    }
}

// This asks the player itself, not m_eAudioState. The two can differ, which is why the
// interruption and route handlers test both.
bool AudioController::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

// More than a query: it enables rate changes and prepares the player. play relies on this having
// run before startPlayer sets the rate.
bool AudioController::canPlay() const
{
    if (!m_player)
        return false;
    m_player->setEnableRate(true);
    return m_player->prepareToPlay();
}

float AudioController::getCurrentPlayDuration() const
{
    return m_player ? float(m_player->currentTime()) : 0;
}

float AudioController::getMaxPlayDuration() const
{
    return m_player ? float(m_player->duration()) : 0;
}

void AudioController::setplayTime(float seconds)
{
    // Seeking works while playing and while paused; rewind and forward act only while playing.
    if ((m_eAudioState == kAudioPlaying || m_eAudioState == kAudioPlaybackPaused) && m_player)
        m_player->setCurrentTime(seconds);
}

void AudioController::rewind(float seconds)
{
    if (m_eAudioState == kAudioPlaying && m_player)
        m_player->setCurrentTime(m_player->currentTime() - seconds);
}

void AudioController::forward(float seconds)
{
    if (m_eAudioState == kAudioPlaying && m_player)
        m_player->setCurrentTime(m_player->currentTime() + seconds);
}

void AudioController::setVolume(float volume)
{
    if ((m_eAudioState == kAudioPlaying || m_eAudioState == kAudioPlaybackPaused) && m_player)
        m_player->setVolume(volume);
}

float AudioController::volume() const
{
    // Without an active playback the answer is the level the next loaded record would start at.
    if ((m_eAudioState == kAudioPlaying || m_eAudioState == kAudioPlaybackPaused) && m_player)
        return m_player->volume();
    return startVolume();
}

void AudioController::setPan(float pan)
{
    // The value is kept in every state, so a pan chosen while stopped is applied by
    // applySpeedAndPan at the next start.
    kPAN = pan;
    if ((m_eAudioState == kAudioPlaying || m_eAudioState == kAudioPlaybackPaused) && m_player)
        m_player->setPan(pan);
}

float AudioController::pan() const
{
    return kPAN;
}

void AudioController::pausePlay()
{
    if (m_eAudioState != kAudioPlaying)
        return;
    // Only the meter and the player are paused here; m_eAudioState stays kAudioPlaying, while
    // isPlaying follows the player.
    if (m_viewController)
        m_viewController->setLevelSourcePlay(nullptr);
    if (m_player)
        m_player->pause();
}

void AudioController::audioPlayerDidFinishPlaying(audio::Player& player, bool successfully)
{
    if (!successfully)
        fnd::logLine("Playback finished unsuccessfully");
    // A playback inside a recording pause ends through pause, so that the recording can still be
    // continued. In the other cases, including an unsuccessful end, the player goes back to 0 and
    // the screen decides what follows.
    if (successfully && m_viewController && m_viewController->isPlayStateForRecordPauseActive()) {
        pause();
        return;
    }
    player.setCurrentTime(0);
    if (m_viewController)
        m_viewController->howToPlayList();
}

void AudioController::audioPlayerDecodeErrorDidOccur(audio::Player&, fnd::Status const& error)
{
    fnd::log("ERROR IN DECODE: %@\n", error.message);
}
