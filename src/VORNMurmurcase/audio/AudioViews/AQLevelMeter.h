#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VORNMurmurcase/audio/AudioViews/LevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/MeterTable.h"
#include "VORNMurmurcase/audio/AudioViews/VoiceActivation.h"
#include "audio/AudioTypes.h"
#include "ui/View.h"

namespace audio {
class CaptureQueue;
}
namespace fnd {
class Timer;
}
class MeterViewController;

// The recording level meter: thirty times a second it reads the recorder's capture queue's level, shows it on two
// bars, and with voice activation on runs the detector, closing the recorder's gate (through the screen) after a
// silence and opening it when the voice returns, and posting "addSpecialBookmark" when the silence outlasted the
// "bookmarkInterval" setting. Main thread: the timer runs on the main loop, also in the background, where only
// the drawing stops.
class AQLevelMeter : public ui::View {
public:
    static constexpr char const* kAddSpecialBookmark = "addSpecialBookmark";

    explicit AQLevelMeter(ui::Rect frame = {});
    ~AQLevelMeter() override;
    char const* className() const override { return "AQLevelMeter"; }

    // The recorder's queue, not owned; null detaches it. The caller detaches before the queue is disposed.
    audio::CaptureQueue* aq() const { return m_aq; }
    void setAq(audio::CaptureQueue* queue);

    // Not owned; the screen clears it before it goes away.
    MeterViewController* meterViewController() const { return m_viewController; }
    void setViewController(MeterViewController* vc) { m_viewController = vc; }

    // The bars' colours (not this view's own background).
    void setBackgroundColor(ui::Color color);
    void setBorderColor(ui::Color color);
    // Rebuilds the bars (after rotations and layout changes).
    void InvalidateAll();

    bool useGL() const { return m_useGL; }
    void setUseGL(bool use);
    std::vector<int> const& channelNumbers() const { return m_channelNumbers; }
    void setChannelNumbers(std::vector<int> channels);
    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical) { m_vertical = vertical; }   // takes effect at the next rebuild
    bool showsPeaks() const { return m_showsPeaks; }
    void setShowsPeaks(bool shows) { m_showsPeaks = shows; }
    double refreshHz() const { return m_refreshHz; }

    std::vector<std::shared_ptr<LevelMeter>> const& subLevelMeters() const { return m_subLevelMeters; }
    VoiceActivation const& detector() const { return m_detector; }
    std::int32_t numChanels() const { return m_numChanels; }
    bool isGainSettable() const { return m_isGainSettable; }
    std::int64_t intervalBookmark() const { return m_intervalBookmark; }
    bool isTimerRunning() const;

private:
    void layoutSubLevelMeters();
    void _refresh();
    void refreshFromQueue();
    void fallOff();
    void setBarsToZero();
    bool inBackground() const;
    void stopTimer();
    void startTimer();

    audio::CaptureQueue* m_aq = nullptr;
    std::array<audio::LevelMeterState, 2> m_chan_lvls {};
    std::vector<int> m_channelNumbers { 0 };
    std::vector<std::shared_ptr<LevelMeter>> m_subLevelMeters;
    MeterTable m_meterTable { -80.f, 400, 2.f };
    std::shared_ptr<fnd::Timer> m_updateTimer;
    double m_refreshHz = 1. / 30.;
    bool m_showsPeaks = true;
    bool m_vertical = false;
    bool m_useGL = true;
    std::optional<ui::Color> m_bgColor;
    std::optional<ui::Color> m_borderColor;
    double m_peakFalloffLastFire = 0;
    MeterViewController* m_viewController = nullptr;
    std::int32_t m_numChanels = 0;
    bool m_isGainSettable = false;
    VoiceActivation m_detector;
    std::int64_t m_intervalBookmark = VoiceActivation::kDefaultBookmarkInterval;
};
