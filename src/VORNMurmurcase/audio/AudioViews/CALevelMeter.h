#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "VORNMurmurcase/audio/AudioViews/LevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/MeterTable.h"
#include "ui/View.h"

namespace audio {
class Player;
}
namespace fnd {
class DisplayLink;
}
class MeterViewController;

// The playback level meter: on every screen refresh it reads the attached player's metering and shows it on two
// bars; without a player the bars fall to zero and the refresh stops. The refresh stops while the app is
// inactive and restarts when it comes back. Main thread.
class CALevelMeter : public ui::View {
public:
    // The app's own notification, posted each time the app becomes active.
    static constexpr char const* kBecameForeground = "becameForeground";

    explicit CALevelMeter(ui::Rect frame = {});
    ~CALevelMeter() override;
    char const* className() const override { return "CALevelMeter"; }

    // The player is kept alive while it is attached; null detaches it.
    audio::Player* player() const { return m_player.get(); }
    void setPlayer(audio::Player* player);

    // Not owned; the screen clears it before it goes away.
    MeterViewController* meterViewController() const { return m_viewController; }
    void setViewController(MeterViewController* vc) { m_viewController = vc; }

    // The bars' colours (not this view's own background).
    void setBackgroundColor(ui::Color color);
    void setBorderColor(ui::Color color);
    void InvalidateAll();

    bool useGL() const { return m_useGL; }
    void setUseGL(bool use);
    std::vector<int> const& channelNumbers() const { return m_channelNumbers; }
    void setChannelNumbers(std::vector<int> channels);
    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical) { m_vertical = vertical; }   // takes effect at the next rebuild
    bool showsPeaks() const { return m_showsPeaks; }
    void setShowsPeaks(bool shows) { m_showsPeaks = shows; }

    void registerForBackgroundNotifications();
    void pauseTimer();
    void resumeTimer();
    void becameForeground();
    void becameForegroundSel();

    std::vector<std::shared_ptr<LevelMeter>> const& subLevelMeters() const { return m_subLevelMeters; }
    bool timerWasResumed() const { return m_timerWasResumed; }
    bool isRefreshRunning() const;

private:
    void layoutSubLevelMeters();
    void _refresh();
    void startDisplayLink();
    void stopDisplayLink();
    bool inBackground() const;

    std::shared_ptr<audio::Player> m_player;
    std::vector<int> m_channelNumbers { 0 };
    std::vector<std::shared_ptr<LevelMeter>> m_subLevelMeters;
    MeterTable m_meterTable { -80.f, 400, 2.f };
    std::shared_ptr<fnd::DisplayLink> m_updateTimer;
    bool m_showsPeaks = true;
    bool m_vertical = false;
    bool m_useGL = true;
    std::optional<ui::Color> m_bgColor;
    std::optional<ui::Color> m_borderColor;
    double m_peakFalloffLastFire = 0;
    bool m_timerWasResumed = false;
    MeterViewController* m_viewController = nullptr;
};
