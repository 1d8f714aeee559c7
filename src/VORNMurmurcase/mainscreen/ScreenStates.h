#pragma once
#include <string>

namespace audio {
class CaptureQueue;
class Player;
}

// What the audio controller asks of the screen that shows the audio state: the screen-state operations it calls
// after each state change, the meter sources, and three queries. The main screen controller implements it (the
// bookmarks screen through it); the controller holds the current one without owning it. Main thread only.
class ScreenStates {
public:
    virtual ~ScreenStates() = default;

    virtual void setRecordingState() = 0;
    virtual void setRecordingResumingState() = 0;
    virtual void setAppendState() = 0;
    virtual void setInsertState() = 0;
    virtual void setPauseRecordingState() = 0;
    virtual void setPausePlayState() = 0;
    virtual void setPauseStateForRecordPause() = 0;
    virtual void setPlayState() = 0;
    virtual void setPlayStateForRecordPause() = 0;
    virtual void setPlayLastState() = 0;
    virtual void setStopState() = 0;
    // The end of a record: the screen applies the play order.
    virtual void howToPlayList() = 0;

    // The recording meter's queue, or null to detach it; the playback meter's player, or null.
    virtual void setLevelSourceRecord(audio::CaptureQueue* queue) = 0;
    virtual void setLevelSourcePlay(audio::Player* player) = 0;

    // An alert with this title and message and the one button "Ok"; the caller goes on without waiting.
    virtual void showAlert(std::string const& title, std::string const& message) = 0;

    virtual bool isPlayStateForRecordPauseActive() const = 0;
    virtual bool isPlayOtherApps() const = 0;
    virtual std::string strRecordingPathName() const = 0;
};
