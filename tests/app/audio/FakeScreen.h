/*
 * Stands in for the main screen so that a test can see what the controller asked for and in which
 * order. State operations add their name to calls, which take() hands over and empties. Alerts and
 * level sources are kept apart and never show up in take(). The remaining fields are answers that
 * the test sets beforehand and the controller reads through the const getters.
 */
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "VORNMurmurcase/mainscreen/ScreenStates.h"

// A screen that writes down what the audio controller asks of it. Like the main screen, it sets its
// record-pause playback flag on setPlayStateForRecordPause and clears it on setStopState.
class FakeScreen : public ScreenStates {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> alerts;
    // Both sources hold the last pointer passed, null included, and are not owned.
    audio::CaptureQueue* recordSource = nullptr;
    audio::Player* playSource = nullptr;
    bool playOtherApps = false;
    // Just two operations change this; the other state calls leave it as it is.
    bool playInsideRecordPause = false;
    std::string recordingPath;

    // The state operations called since the last take, joined with spaces.
    std::string take()
    {
        // Two calls give "setRecordingState setStopState". With no call since the last take the
        // result is empty, so a test can also check that nothing happened.
        std::string out;
        for (auto const& c : calls)
            out += (out.empty() ? "" : " ") + c;
        // Clearing here lets each check cover only the step just before it.
        calls.clear();
        return out;
    }

    void setRecordingState() override { calls.push_back("setRecordingState"); }
    void setRecordingResumingState() override { calls.push_back("setRecordingResumingState"); }
    void setAppendState() override { calls.push_back("setAppendState"); }
    void setInsertState() override { calls.push_back("setInsertState"); }
    void setPauseRecordingState() override { calls.push_back("setPauseRecordingState"); }
    void setPausePlayState() override { calls.push_back("setPausePlayState"); }
    void setPauseStateForRecordPause() override { calls.push_back("setPauseStateForRecordPause"); }
    void setPlayState() override { calls.push_back("setPlayState"); }
    void setPlayStateForRecordPause() override
    {
        calls.push_back("setPlayStateForRecordPause");
        playInsideRecordPause = true;
    }
    void setPlayLastState() override { calls.push_back("setPlayLastState"); }
    void setStopState() override
    {
        calls.push_back("setStopState");
        playInsideRecordPause = false;
    }
    void howToPlayList() override { calls.push_back("howToPlayList"); }
    void setLevelSourceRecord(audio::CaptureQueue* queue) override { recordSource = queue; }
    void setLevelSourcePlay(audio::Player* player) override { playSource = player; }
    void showAlert(std::string const& title, std::string const& message) override { alerts.emplace_back(title, message); }
    bool isPlayStateForRecordPauseActive() const override { return playInsideRecordPause; }
    bool isPlayOtherApps() const override { return playOtherApps; }
    std::string strRecordingPathName() const override { return recordingPath; }
};
