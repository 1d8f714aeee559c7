#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VORNMurmurcase/audio/record/RecordFormats.h"
#include "audio/AudioSession.h"
#include "audio/Player.h"
#include "foundation/NotificationCenter.h"

class AQRecorder;
class ScreenStates;

namespace fnd {
class Timer;
}

// The playback pan, -1 left to 1 right. Main thread.
extern float kPAN;

// The audio states.
enum AudioState : std::int32_t {
    kAudioStopped = 0,
    kAudioPlaying = 1,
    kAudioRecordingPaused = 2,     // the file is open
    kAudioPlaybackPaused = 3,
    kAudioRecording = 4,           // a new record, a continuation, an append or an insert take
    kAudioRecordingClosed = 5,     // a paused recording whose file was closed, or paused playback inside it
};

// The format settings saved before an append or insert, restored when it ends.
struct before_append {
    std::int32_t format;
    double sampleRate;
    std::uint32_t channels;
    std::int32_t bitRate;
};

// The app's one audio state machine: every recording, every playback and every change of the audio session goes
// through it. It owns the recorder, the player of the loaded file and the record format settings, and after each
// state change calls the screen-state operation of its current screen. Created once and kept for the whole run.
// Main thread only; the microphone permission's answer arrives on another thread and is kept in an atomic.
class AudioController : public audio::PlayerDelegate {
public:
    AudioController();
    ~AudioController() override;
    AudioController(AudioController const&) = delete;
    AudioController& operator=(AudioController const&) = delete;

    // Recording
    // record:withfileName: — format 2 WAV or 3 MP3; a path starts a new recording (state 0), none resumes (state 2).
    void record(int format, std::optional<std::string> const& path);
    void setPauseStopRecording();
    void setPauseRecordingSmartState(bool closed);
    double getCurrentRecordTime() const;      // ms
    // A recording over a range has reached the range's end and writes no more.
    bool recordRangeEnded() const;
    void setCurrentRecordTime(double seconds);
    std::string getFullFileName() const;
    bool isRecording() const;
    void resetRecorder();
    void setGain(float gain);                 // only while recording or paused
    float gain() const;
    // Recording into an existing record in its own format (sample rate, channels, bit rate, WAV bits); the
    // current format settings are saved first and come back with appendReverce. Paths are full paths, times
    // seconds. Each does nothing, and calls nothing, unless it starts.
    // recordWithfileName:positionStart:positionStop: — state 5: continues the closed recording from `start`.
    void recordWithfileName(std::string const& path, float start, float stop);
    // appendWithfileName:positionStart:positionStop: — state 0: overwrites the record from `start`; a `stop` after
    // `start` is the end of the range, where the recorder stops writing.
    void appendWithfileName_positionStart_positionStop(std::string const& path, float start, float stop);
    // appendWithfileName: — state 0: appends at the end of the record.
    void appendWithfileName(std::string const& path);
    // insertWithfileName:positionInsert: — state 0: records a take in the record's format into "insert.mp3" or
    // "insert.wav" in the local documents folder. The position is the screen's, for the merge.
    void insertWithfileName(std::string const& path, float position);
    // The insert take's path for a record's file name; "" for a name that is neither an MP3 nor a WAV record.
    static std::string insertTakePath(std::string const& recordPath);
    bool isAppending() const { return m_pBeforeAppend != nullptr; }
    void appendReverce();
    before_append const* pBeforeAppend() const { return m_pBeforeAppend.get(); }
    AQRecorder* recorder() const { return m_recorder.get(); }

    // Playback
    // play:WithStartTime: — loads and starts in state 0, resumes in state 3, plays the closed recording in state 5.
    void play(std::optional<std::string> const& path, float startTime);
    bool isPlaying() const;
    bool canPlay() const;
    float getCurrentPlayDuration() const;     // seconds
    float getMaxPlayDuration() const;
    audio::Player* player() const { return m_player.get(); }
    // setLastPlayState:WithStartTime: — state 0: loads the record paused at `startTime` without starting it.
    void setLastPlayState(std::string const& path, float startTime);
    void setplayTime(float seconds);          // states 1 and 3
    void rewind(float seconds);               // state 1
    void forward(float seconds);              // state 1
    void setVolume(float volume);             // states 1 and 3
    float volume() const;                     // the player's in states 1 and 3, else the start volume
    void setPan(float pan);                   // -1 left to 1 right
    float pan() const;
    // The speed a start uses for a chosen speed: one of 0.5, 0.8, 1, 1.5, 2 and 4, else 1.
    static double speedStep(double rate);

    // Both
    void pause();
    void stop();
    void stopFoNextPrev();

    // Session
    void reinitAudioSession();
    void micSession();
    void playingAudioSessionDefault();
    void playingAudioSession();
    void setupAudioSession();
    void setupAudioSessionInitial();
    void interruptionNotification(fnd::Notification const& notification);
    void routeChanged(fnd::Notification const& notification);
    // The category and options of each table row.
    static std::pair<audio::SessionCategory, std::uint32_t> recordingCategory(bool voiceOver, bool playOtherApps,
                                                                              bool noBluetooth);
    static std::pair<audio::SessionCategory, std::uint32_t> playbackCategory(bool noBluetooth, bool playOtherApps);

    // Formats
    void testForSampleRates();
    void setNeededSettingsByCurrFormat(std::string const& name);

    // Files
    std::string bookmarkPath();
    std::string bookmarkDataPath();
    bool checkBookMark(std::string const& fileName) const;
    static int getBitRate(std::string const& path);   // bits per second, -1 when unreadable

    // State and settings
    std::int32_t eAudioState() const { return m_eAudioState; }
    void setEAudioState(std::int32_t s) { m_eAudioState = s; }
    std::int32_t ePreviousAudioState() const { return m_ePreviousAudioState; }
    void setEPreviousAudioState(std::int32_t s) { m_ePreviousAudioState = s; }
    std::int32_t eRecFormat() const { return m_eRecFormat; }
    void setERecFormat(std::int32_t f) { m_eRecFormat = f; }
    double mSampleRate() const { return m_mSampleRate; }
    void setMSampleRate(double r) { m_mSampleRate = r; }
    std::uint32_t mChannelsPerFrame() const { return m_mChannelsPerFrame; }
    void setMChannelsPerFrame(std::uint32_t c) { m_mChannelsPerFrame = c; }
    std::int32_t bitrate() const { return m_bitrate; }
    void setBitrate(std::int32_t b) { m_bitrate = b; }
    std::int32_t bits() const { return m_bits; }
    void setBits(std::int32_t b) { m_bits = b; }
    std::vector<std::string> const& AUDIO_FORMATS() const { return m_AUDIO_FORMATS; }
    void setAUDIO_FORMATS(std::vector<std::string> formats) { m_AUDIO_FORMATS = std::move(formats); }
    std::string const& currentFormat() const { return m_currentFormat; }
    void setCurrentFormat(std::string name) { m_currentFormat = std::move(name); }
    bool isSmartPause() const { return m_isSmartPause; }
    void setIsSmartPause(bool on) { m_isSmartPause = on; }
    float Threshold() const { return m_Threshold; }
    void setThreshold(float t) { m_Threshold = t; }
    std::string const& strTemplateRecord() const { return m_strTemplateRecord; }
    void setStrTemplateRecord(std::string t) { m_strTemplateRecord = std::move(t); }
    std::int32_t eHowToPlay() const { return m_eHowToPlay; }
    void setEHowToPlay(std::int32_t h) { m_eHowToPlay = h; }
    bool noBluetooth() const { return m_noBluetooth; }
    void setNoBluetooth(bool on) { m_noBluetooth = on; }
    bool isMicGranted() const { return m_isMicGranted->load(); }
    void setIsMicGranted(bool granted) { m_isMicGranted->store(granted); }
    std::int32_t ePlayFormat() const { return m_ePlayFormat; }
    void setEPlayFormat(std::int32_t f) { m_ePlayFormat = f; }
    double speedRate() const { return m_speedRate; }
    void setSpeedRate(double r) { m_speedRate = r; }
    double fullRecTime() const { return m_fullRecTime; }
    bool playbackWasInterrupted() const { return m_playbackWasInterrupted; }
    bool recordingkWasInterrupted() const { return m_recordingkWasInterrupted; }
    ScreenStates* viewController() const { return m_viewController; }
    void setViewController(ScreenStates* screen) { m_viewController = screen; }   // not owned

    // Player events
    void audioPlayerDidFinishPlaying(audio::Player& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::Player& player, fnd::Status const& error) override;

private:
    enum class IntoRecord { Continue, Overwrite, AtEnd, Insert };
    void startIntoRecord(IntoRecord operation, std::string const& path, float start, float stop);
    void initLastSate();
    void pauseRecording();
    void pausePlay();
    void stopRecord();
    void stopPlay();
    void initializePlay(std::string const& path);
    bool loadPlayer(std::string const& path, float startTime);
    void applySpeedAndPan();
    void startPlayer();
    void startObserving();
    void stopObserving();
    void startFullCheck();
    void stopFullCheck();
    void enter(std::int32_t state);
    bool playOtherApps() const;

    std::int32_t m_eHowToPlay = 3;
    std::unique_ptr<before_append> m_pBeforeAppend;
    std::unique_ptr<AQRecorder> m_recorder;
    std::shared_ptr<audio::Player> m_player;
    bool m_playbackWasInterrupted = false;
    bool m_recordingkWasInterrupted = false;
    float m_interruptedPlayTime = 0;
    std::int32_t m_eRecFormat = kRecFormatMP3;
    double m_mSampleRate = 44100;
    std::uint32_t m_mChannelsPerFrame = 1;
    std::int32_t m_bitrate = 128;
    std::int32_t m_eAudioState = kAudioStopped;
    std::int32_t m_ePreviousAudioState = kAudioStopped;
    std::vector<std::string> m_AUDIO_FORMATS;
    std::string m_currentFormat = "MP3 128 kbps 44kHz";
    bool m_isSmartPause = false;
    float m_Threshold = 0.06f;
    std::string m_strTemplateRecord;
    std::shared_ptr<std::atomic<bool>> m_isMicGranted;
    bool m_noBluetooth = false;
    std::int32_t m_ePlayFormat = 1;
    std::int32_t m_bits = 16;
    ScreenStates* m_viewController = nullptr;
    double m_speedRate = 1.0;
    std::string m_bookmarkPath;
    std::string m_bookmarkDataPath;
    double m_fullRecTime = 0;

    bool m_observing = false;
    std::shared_ptr<fnd::Timer> m_fullCheck;
};
