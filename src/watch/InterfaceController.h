#pragma once
#include <memory>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "watch/WatchRecordings.h"
#include "watch/WatchSession.h"
#include "watch/kit/WatchKit.h"
#include "watch/shared/WatchProtocol.h"

namespace watch {

// One recording kept on the watch.
struct WatchRecording {
    std::string name;      // the file name without its extension
    float duration = 0;    // seconds; 0 when the file is no readable audio
    std::string fileName;  // the file's own name in the recordings folder, extension included
};

// The watch's main screen: while the phone is reachable (and "localOnly" is off) it polls the phone's state every
// 0.6 s, draws each reply and sends the buttons' commands; otherwise it shows, plays and records the recordings
// kept on the watch. It is the default session's delegate from its awakening until another screen takes that
// role. Main thread: the session's replies and delegate calls reach it posted there, and not at all once it is gone.
class InterfaceController : public wk::InterfaceController, public SessionDelegate {
public:
    static constexpr double kPollInterval = 0.6;
    static constexpr double kHandoffPollDelay = 1.0;

    InterfaceController();
    ~InterfaceController() override;

    // Life cycle.
    void awakeWithContext(fnd::Value const& context) override;
    void willActivate() override;
    void willDisappear() override;
    void didDeactivate() override;
    void handleUserActivity(fnd::Value const& userInfo) override;

    // Outlets.
    std::shared_ptr<wk::InterfaceLabel> tracklable;
    std::shared_ptr<wk::InterfaceLabel> timeClockLabel;
    std::shared_ptr<wk::InterfaceLabel> currTime;
    std::shared_ptr<wk::InterfaceLabel> pos;
    std::shared_ptr<wk::InterfaceImage> inicatorImage;
    std::shared_ptr<wk::InterfaceButton> recordButton;
    std::shared_ptr<wk::InterfaceButton> playButt;
    std::shared_ptr<wk::InterfaceButton> stopButt;
    std::shared_ptr<wk::InterfaceButton> upButton;
    std::shared_ptr<wk::InterfaceButton> downButton;

    // State.
    int audioState = 0;
    bool isRechable = false;
    bool isBackground = true;
    std::shared_ptr<fnd::Timer> backgroundTimer;
    std::vector<WatchRecording> tracks;
    int currentWatchTrack = -1;
    std::string lastRecordingURL;   // a path in the recordings folder, "" for none

    // Poll.
    void startUpdateTimer();
    void stopUpdateTimer();
    void updateState();

    // Drawing one state of the phone.
    void updateStopState(fnd::Value const& reply);
    void updatePlayState(fnd::Value const& reply);
    void setPlaybackState();
    void setPlaybackPauseState();
    void updateRecordingState(fnd::Value const& reply);
    void setRecordingState();
    void setRecordPauseState();

    // Buttons.
    void recordButtonAction();
    void startRecording();
    void playButton();
    void stopButtonAction();
    void upButtonAction();
    void downButtonAction();

    // Menu.
    void recordMenu();
    void recordAppleWatchMenu();
    void settingsMenu();
    void shareAgain();

    // Session delegate (main thread, posted by the default session).
    void sessionReachabilityDidChange() override;
    void didReceiveApplicationContext(fnd::Value const& context) override;
    void didReceiveUserInfo(fnd::Value const& userInfo) override;
    void didFinishFileTransfer(watchlink::SessionFileTransfer const& transfer, fnd::Status const& error) override;

    // The watch's own recordings (InterfaceController_local.cpp).
    void updateNoReachable();
    void setNewUI(std::string const& name, double durationTr);
    void upLocal();
    void downLocal();
    void startRecordingAppleWatch();
    void playLastRecording();
    void tryToSendAgain();
    // The recordings folder (the app group's).
    WatchRecordings& recordings();
    // The recorder's completion for the recording it was to write at `path`.
    void recordingFinished(std::string const& path, bool saved, fnd::Status const& error);
    // A phone's acknowledgment: deletes the recording it names, if that is one.
    void deleteAcknowledged(fnd::Value const& acknowledgment);
    // "yyyy-MM-dd HH:mm:ss.mp4" in `folder` for `now`, or for the first later second no recording has.
    static std::string newRecordingPath(std::string const& folder, fnd::Date now);
    // The transfers the last sending again started (process-wide).
    static std::vector<watchlink::SessionFileTransfer> const& transfersOfLastSending();

private:
    // The phone is reachable and "localOnly" is off.
    bool computeRechable() const;
    void send(watchprotocol::Command command, std::function<void(InterfaceController&, fnd::Value const&)> onReply);
    void sendTransport(watchprotocol::Command command);
    void drawListButtons(fnd::Value const& reply);
    void layoutOutlets();
    std::weak_ptr<InterfaceController> weakSelf();

    fnd::RunLoop::Token m_handoffPoll = 0;
    std::unique_ptr<WatchRecordings> m_recordings;
};

}
