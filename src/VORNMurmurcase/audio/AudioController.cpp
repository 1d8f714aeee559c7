/*
 * Carries a recording from start through pause and close to stop, with one state value deciding
 * what a call may do. The main operations test m_eAudioState, work on the recorder or the player,
 * then set the new state and tell the screen if one is set. Format settings are read from the user
 * defaults at construction, resolved from a format name just before a recording starts, and handed
 * to the recorder. While a recording runs, a repeating timer watches the recorder and ends it
 * through the same stop and pause calls. The stop helpers read the state but leave it unchanged,
 * so callers must run them before they set it.
 */
#include "VORNMurmurcase/audio/AudioController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/mainscreen/ScreenStates.h"
#include "audio/FileInfo.h"
#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

float kPAN = 0;

namespace {

// How often a running recording is checked for having filled the longest WAV file, a failed write or a lost device.
constexpr double kFullCheckInterval = 1.0;

// The records' folder: "Documents" in the ubiquity container (the iCloud stand-in's root) when the library lives
// there, else the local documents folder.
std::string recordRoot()
{
    if (fnd::UserDefaults::standard().boolForKey("isIcloud"))
        return fnd::path::appendingPathComponent(fnd::Locations::icloudRoot(), "Documents");
    return fnd::Locations::documents();
}

}

AudioController::AudioController()
    : m_isMicGranted(std::make_shared<std::atomic<bool>>(true))
{
    // Set before initLastSate, which replaces it when the user defaults hold a template.
    m_strTemplateRecord = fnd::localized("Record");
    fnd::FileManager::createDirectory(bookmarkPath());
    fnd::FileManager::createDirectory(bookmarkDataPath());
    initLastSate();
    m_noBluetooth = fnd::UserDefaults::standard().boolForKey("noBluetooth");
    // Comes after initLastSate, whose rate probe can leave the session in the PlayAndRecord
    // category.
    playingAudioSessionDefault();

    // The answer may come on another thread, possibly after this controller is gone.
    std::weak_ptr<std::atomic<bool>> granted = m_isMicGranted;
    // The flag starts as true, so isMicGranted answers true until a refusal arrives. The callback
    // holds only a weak reference to the flag and never touches the controller.
    audio::AudioSession::shared().requestRecordPermission([granted](bool ok) {
        if (auto flag = granted.lock())
            flag->store(ok);
    });
    m_recorder = std::make_unique<AQRecorder>();
}

// The timer's callback uses a bare pointer to this controller, so it is ended first. The player is
// shared and may outlive the controller, hence the cleared delegate.
AudioController::~AudioController()
{
    stopFullCheck();
    stopObserving();
    if (m_player)
        m_player->setDelegate(nullptr);
}

bool AudioController::playOtherApps() const
{
    return m_viewController && m_viewController->isPlayOtherApps();
}

// Sets both values alike. stop and stopFoNextPrev write only m_eAudioState, so the previous state
// still tells what was going on: after a running recording is stopped they are 0 and 4.
void AudioController::enter(std::int32_t state)
{
    m_eAudioState = state;
    m_ePreviousAudioState = state;
}

// --- Settings and formats -------------------------------------------------------------------------------------

void AudioController::initLastSate()
{
    auto& defaults = fnd::UserDefaults::standard();
    // Read before the format is resolved below, because a WAV bit rate is computed from the
    // channel count. A stored 0 keeps the default of one channel.
    if (auto channels = defaults.integerForKey("chanels"); channels != 0)
        m_mChannelsPerFrame = std::uint32_t(channels);

    if (defaults.boolForKey("wasCheckedForSampleRates")) {
        m_AUDIO_FORMATS.clear();
        for (auto const& v : defaults.arrayForKey("format_array"))
            if (v.isString())
                m_AUDIO_FORMATS.push_back(v.stringValue());
        // A stored list is probed again at most once: the flag is set before the test, and the
        // probe runs only if both names are missing.
        if (!defaults.boolForKey("wereRecheckedFormats")) {
            defaults.setBool("wereRecheckedFormats", true);
            auto has = [this](char const* name) {
                return std::find(m_AUDIO_FORMATS.begin(), m_AUDIO_FORMATS.end(), name) != m_AUDIO_FORMATS.end();
            };
            if (!has("MP3 320 kbps 44kHz") && !has("WAV PCM 44kHz 32 bits")) {
                testForSampleRates();
                fnd::Array list;
                for (auto const& name : m_AUDIO_FORMATS)
                    list.push_back(name);
                defaults.setObject("format_array", list);
            }
        }
        // A stored name that findFormat does not know still becomes m_currentFormat, but the rate,
        // bit rate and format keep their earlier values.
        if (auto stored = defaults.stringForKey("currentFormatString"); !stored.empty()) {
            m_currentFormat = stored;
            setNeededSettingsByCurrFormat(stored);
        }
    } else {
        // The first run has no stored list: the session is probed, and the result is kept so that
        // later starts skip the probe.
        testForSampleRates();
        fnd::Array list;
        for (auto const& name : m_AUDIO_FORMATS)
            list.push_back(name);
        defaults.setObject("format_array", list);
        defaults.setBool("wasCheckedForSampleRates", true);
        defaults.setString("currentFormatString", m_currentFormat);
    }

    m_isSmartPause = defaults.boolForKey("isSmartPause");
    // Values outside the accepted range, including 0, leave the default in place; the same holds
    // for the gain (1 to 20) and howToPlay (1 to 5).
    if (float t = defaults.floatForKey("thresholdLevel"); t > 0 && t < 1)
        m_Threshold = t;
    if (float g = defaults.floatForKey("gainLevel"); g >= 1 && g <= 20)
        kOEF = g;
    // Tests the type and not for emptiness, so a stored empty template replaces the default too.
    if (auto t = defaults.objectForKey("recTemplate"); t.isString())
        m_strTemplateRecord = t.stringValue();
    if (auto h = defaults.integerForKey("howToPlay"); h >= 1 && h <= 5)
        m_eHowToPlay = std::int32_t(h);
    float const pan = defaults.floatForKey("pan");
    // An out-of-range pan becomes the centre and is not clamped: 1.5 gives 0, not 1.
    kPAN = pan >= -1 && pan <= 1 ? pan : 0;
    m_noBluetooth = defaults.boolForKey("noBluetooth");
}

// Rebuilds the format list by trying each candidate rate on the real session. This changes the
// session's category and active state, so the caller has to set the session up again afterwards.
void AudioController::testForSampleRates()
{
    auto& session = audio::AudioSession::shared();
    session.setActive(false);
    session.setCategory(audio::SessionCategory::PlayAndRecord, 0);
    m_AUDIO_FORMATS.clear();
    m_AUDIO_FORMATS.reserve(70);
    bool first = true;
    for (double rate : rec::probeRates()) {
        if (!first)
            session.setActive(false);
        first = false;
        // A preferred rate is only a request. It counts once the session is active and reports
        // exactly that rate; otherwise none of its formats are listed.
        if (session.setPreferredSampleRate(rate) && session.setActive(true) && session.sampleRate() == rate)
            for (auto& name : rec::formatNamesForRate(rate))
                m_AUDIO_FORMATS.push_back(std::move(name));
    }
}

// Turns a format name into the separate settings. An unknown name changes nothing, not even
// m_currentFormat.
void AudioController::setNeededSettingsByCurrFormat(std::string const& name)
{
    auto f = rec::findFormat(name);
    if (!f)
        return;
    m_eRecFormat = f->format;
    m_mSampleRate = f->sampleRate;
    if (f->format == kRecFormatWAV) {
        // Uncompressed rate in kbps, with the fraction cut off: one channel at 44100 Hz and 16
        // bits is 705.6, stored as 705. m_mChannelsPerFrame must therefore be current before the
        // call.
        m_bitrate = std::int32_t(double(m_mChannelsPerFrame) * f->sampleRate * f->bits / 1000);
        if (f->bits == 32)
            m_bits = 32;
    } else {
        m_bitrate = f->kbps;
    }
    m_currentFormat = name;
}

// --- Recording ------------------------------------------------------------------------------------------------

void AudioController::record(int format, std::optional<std::string> const& path)
{
    m_fullRecTime = 0;
    // Back to 16 first, since setNeededSettingsByCurrFormat only ever sets 32 and would otherwise
    // leave the value of an earlier recording.
    m_bits = 16;
    // Comes before the session's sample rate and input channels are read below, so that they
    // describe the session set up for the microphone.
    micSession();

    if (m_eAudioState == kAudioRecordingPaused) {
        // ResumeRecord reports success as 1, whereas StartRecord below reports it as 0. If
        // resuming fails, the state stays paused and the screen is not told.
        if (m_recorder && m_recorder->ResumeRecord() == 1) {
            if (m_viewController)
                m_viewController->setLevelSourceRecord(m_recorder->queue());
            enter(kAudioRecording);
            startFullCheck();
            if (m_viewController)
                m_viewController->setRecordingResumingState();
        }
        return;
    }
    if (m_eAudioState != kAudioStopped)
        return;

    auto& session = audio::AudioSession::shared();
    // Only a starting value: a known format name replaces the rate on the next lines, while the
    // channel count stays and enters the WAV bit rate.
    m_mSampleRate = session.sampleRate();
    m_mChannelsPerFrame = std::uint32_t(session.inputNumberOfChannels());
    setNeededSettingsByCurrFormat(m_currentFormat);
    // Some formats are replaced by an MP3 setting when the input is stereo, and the user is told.
    // m_currentFormat keeps the chosen name, so the choice is tried afresh at the next start.
    if (m_mChannelsPerFrame == 2)
        if (auto d = rec::stereoDowngrade(m_currentFormat)) {
            m_eRecFormat = kRecFormatMP3;
            m_mSampleRate = d->sampleRate;
            m_bitrate = d->kbps;
            if (m_viewController)
                m_viewController->showAlert("", fnd::localized(d->alertKey));
        }

    fnd::Analytics::logEvent("Format used",
                             { { "Format", m_eRecFormat == kRecFormatWAV ? "wav" : m_eRecFormat == kRecFormatMP3 ? "mp3" : "" },
                               { "BR", fnd::stringWithFormat("%d", m_bitrate) },
                               { "SR", fnd::stringWithFormat("%f", m_mSampleRate) },
                               { "Ch", fnd::stringWithFormat("%d", m_mChannelsPerFrame) },
                               { "bits", fnd::stringWithFormat("%d", m_bits) },
                               { "SmartP", m_isSmartPause ? "YES" : "NO" } });

    if (!m_recorder)
        m_recorder = std::make_unique<AQRecorder>();
    int const result = m_recorder->StartRecord(RECFORMAT(format), path.value_or(""), m_mSampleRate,
                                               m_mChannelsPerFrame, m_bitrate, m_bits);
    // A failed start leaves the state at stopped, with no timer running and no recording screen.
    if (result != 0)
        return;
    if (m_viewController)
        m_viewController->setLevelSourceRecord(m_recorder->queue());
    enter(kAudioRecording);
    startFullCheck();
    if (m_viewController)
        m_viewController->setRecordingState();
}

// Does only the recorder's part; pause sets the new state afterwards. Called after that change, it
// would return at once and the recorder would run on.
void AudioController::pauseRecording()
{
    if (m_eAudioState != kAudioRecording)
        return;
    stopFullCheck();
    m_recorder->PauseRecord();
    m_fullRecTime = m_recorder->GetFullTime();
    if (m_viewController)
        m_viewController->setLevelSourceRecord(nullptr);
}

// Goes from paused (2) to closed (5). The file is closed before its information is read, so the
// length is that of the finished file, in milliseconds: 12.5 s gives 12500, an unreadable file 0.
void AudioController::setPauseStopRecording()
{
    if (m_eAudioState != kAudioRecordingPaused)
        return;
    if (m_viewController)
        m_viewController->setLevelSourceRecord(nullptr);
    m_recorder->StopRecord();
    enter(kAudioRecordingClosed);
    if (m_viewController) {
        auto info = audio::readFileInfo(m_viewController->strRecordingPathName());
        m_fullRecTime = info ? info->duration * 1000 : 0;
        m_viewController->setPauseRecordingState();
    }
}

// Only the recorder's gate changes: the audio state stays as it is and the screen is not called.
void AudioController::setPauseRecordingSmartState(bool closed)
{
    if (m_recorder)
        m_recorder->setGateClosed(closed);
}

double AudioController::getCurrentRecordTime() const
{
    return m_recorder ? m_recorder->GetCurrentTime2() : 0;
}

bool AudioController::recordRangeEnded() const
{
    return m_recorder && m_recorder->rangeEnded();
}

// Takes seconds, while getCurrentRecordTime answers in milliseconds.
void AudioController::setCurrentRecordTime(double seconds)
{
    if (m_recorder)
        m_recorder->SetCurrentTime2(seconds);
}

std::string AudioController::getFullFileName() const
{
    return m_recorder ? m_recorder->fileName() : std::string();
}

// Asks the recorder itself and not m_eAudioState.
bool AudioController::isRecording() const
{
    return m_recorder && m_recorder->running();
}

void AudioController::resetRecorder()
{
    stopFullCheck();
    m_recorder = std::make_unique<AQRecorder>();
}

void AudioController::setGain(float gain)
{
    if (m_eAudioState == kAudioRecording || m_eAudioState == kAudioRecordingPaused)
        kOEF = gain;
}

float AudioController::gain() const
{
    return kOEF;
}

// Does nothing unless settings were saved. They are cleared last, so isAppending still answers
// true while the session is set up again; a second call has no effect.
void AudioController::appendReverce()
{
    if (!m_pBeforeAppend)
        return;
    m_bitrate = m_pBeforeAppend->bitRate;
    m_mSampleRate = m_pBeforeAppend->sampleRate;
    m_mChannelsPerFrame = m_pBeforeAppend->channels;
    m_eRecFormat = m_pBeforeAppend->format;
    reinitAudioSession();
    m_pBeforeAppend.reset();
}

// The longest WAV file has been written, or a write failed (the disk is full, the file size limit is reached): the
// recording ends the way the auto-stop ends it, and a failure says why. A microphone that went away (the sound
// server ended) ends the recording as an interruption does: paused, the file closed and finished.
void AudioController::startFullCheck()
{
    // Ends an earlier timer, so at most one check runs.
    stopFullCheck();
    m_fullCheck = fnd::Timer::scheduled(kFullCheckInterval, true, [this](fnd::Timer&) {
        if (m_eAudioState != kAudioRecording || !m_recorder)
            return;
        // The error is copied before stop runs, and it takes precedence over a full file or a lost
        // device.
        if (int const error = m_recorder->writeError()) {
            stop();
            std::string const line
                = fnd::stringWithFormat("Error: %s (%s)", "the recording could not be written", std::strerror(error));
            std::fprintf(stderr, "%s\n", line.c_str());
            if (m_viewController)
                m_viewController->showAlert("", line);
        } else if (m_recorder->isFull()) {
            stop();
        } else if (m_recorder->deviceFailed()) {
            // The order matters: pause moves the state from 4 to 2, and setPauseStopRecording acts
            // only in state 2, moving it to 5.
            pause();
            m_recordingkWasInterrupted = true;
            setPauseStopRecording();
        }
    });
}

void AudioController::stopFullCheck()
{
    if (m_fullCheck) {
        m_fullCheck->invalidate();
        m_fullCheck.reset();
    }
}

// --- Both -----------------------------------------------------------------------------------------------------

void AudioController::pause()
{
    if (m_eAudioState == kAudioRecording) {
        pauseRecording();
        enter(kAudioRecordingPaused);
        if (m_viewController)
            m_viewController->setPauseRecordingState();
    } else if (m_eAudioState == kAudioPlaying) {
        pausePlay();
        // Playback started from within a closed recording goes back to state 5, not 3, so the
        // recording can still be continued.
        bool const insideRecordPause = m_viewController && m_viewController->isPlayStateForRecordPauseActive();
        enter(insideRecordPause ? kAudioRecordingClosed : kAudioPlaybackPaused);
        if (m_viewController) {
            if (insideRecordPause)
                m_viewController->setPauseStateForRecordPause();
            else
                m_viewController->setPausePlayState();
        }
    }
}

// The state is left alone, which is why it can be tested twice. In state 5 the file is already
// closed, so only the time is reset.
void AudioController::stopRecord()
{
    if (m_eAudioState == kAudioRecordingPaused || m_eAudioState == kAudioRecording) {
        stopFullCheck();
        if (m_viewController)
            m_viewController->setLevelSourceRecord(nullptr);
        m_recorder->StopRecord();
    }
    if (m_eAudioState == kAudioRecordingPaused || m_eAudioState == kAudioRecording
        || m_eAudioState == kAudioRecordingClosed)
        m_fullRecTime = 0;
}

void AudioController::stopPlay()
{
    if (m_eAudioState != kAudioPlaying && m_eAudioState != kAudioPlaybackPaused)
        return;
    // The screen lets go of the player's levels before the player is released.
    if (m_viewController)
        m_viewController->setLevelSourcePlay(nullptr);
    if (m_player) {
        m_player->stop();
        m_player->setDelegate(nullptr);
        m_player.reset();
    }
}

void AudioController::stop()
{
    stopRecord();
    stopPlay();
    // Set only after both helpers, which would do nothing in the stopped state, and before the
    // screen is told.
    m_eAudioState = kAudioStopped;
    if (m_viewController)
        m_viewController->setStopState();
    m_fullRecTime = 0;
    setupAudioSessionInitial();
}

// Unlike stop, it neither calls the screen nor sets up the audio session again.
void AudioController::stopFoNextPrev()
{
    stopRecord();
    stopPlay();
    m_eAudioState = kAudioStopped;
}

// --- Files ----------------------------------------------------------------------------------------------------

std::string AudioController::bookmarkPath()
{
    // Worked out anew on each call, because the records' folder follows the isIcloud setting; the
    // member holds only the latest answer.
    m_bookmarkPath = fnd::path::appendingPathComponent(recordRoot(), "Bookmarks") + "/";
    return m_bookmarkPath;
}

std::string AudioController::bookmarkDataPath()
{
    m_bookmarkDataPath = fnd::path::appendingPathComponent(recordRoot(), "Bookmarks/Data") + "/";
    return m_bookmarkDataPath;
}

// The full file name keeps its extension: "a.mp3" is looked up as "Bookmarks/a.mp3.bm".
bool AudioController::checkBookMark(std::string const& fileName) const
{
    auto const file = fnd::path::appendingPathComponent(fnd::path::appendingPathComponent(recordRoot(), "Bookmarks"),
                                                        fileName + ".bm");
    return fnd::FileManager::exists(file);
}

int AudioController::getBitRate(std::string const& path)
{
    return audio::fileBitRate(path);
}
