#pragma once
#include <memory>

#include "foundation/RunLoop.h"
#include "watch/PhoneStateLabels.h"
#include "watch/WatchSession.h"
#include "watch/kit/WatchKit.h"

namespace watch {

// The glance: the phone's recorder at a look, polled every second while the phone is reachable, and a tap that
// opens the main screen through the Handoff activity it publishes. It is the default session's delegate from its
// awakening. Main thread; replies and delegate calls arrive posted there, and not at all once it is gone.
class GlanceInterfaceController : public wk::InterfaceController, public SessionDelegate {
public:
    static constexpr double kPollInterval = 1.0;

    GlanceInterfaceController();
    ~GlanceInterfaceController() override;

    void awakeWithContext(fnd::Value const& context) override;
    void willActivate() override;
    void didDeactivate() override;
    void sessionReachabilityDidChange() override;

    void startUpdateTimer();
    void stopUpdateTimer();
    void updateState();
    void updateStopState(fnd::Value const& reply);
    void setStopState();
    void updatePlayState(fnd::Value const& reply);
    void setPlaybackState();
    void setPlaybackPauseState();
    void updateRecordingState(fnd::Value const& reply);
    void setRecordingState();
    void setRecordPauseState();
    void updateNoReachable();

    std::shared_ptr<wk::InterfaceLabel> tracklable;
    std::shared_ptr<wk::InterfaceLabel> timeClockLabel;
    std::shared_ptr<wk::InterfaceLabel> currTime;
    std::shared_ptr<wk::InterfaceLabel> pos;
    std::shared_ptr<wk::InterfaceImage> inicatorImage;
    std::shared_ptr<fnd::Timer> backgroundTimer;
    int audioState = 0;

private:
    std::weak_ptr<GlanceInterfaceController> weakSelf();
    PhoneStateLabels labels();
};

}
