/*
 * Shows the level of a capture queue on bars and feeds the same level to the voice detector. setAq
 * is the switch: attaching a queue starts a repeating timer, whose ticks read the queue through
 * refreshFromQueue. After detaching, the ticks go to fallOff instead, which lowers the bars and
 * then stops the timer. Gate changes go to the view controller and bookmarks out as notifications.
 * In the background the levels and the detector keep running and only the redraws are skipped.
 */
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"

#include <cmath>
#include <cstdio>

#include "VORNMurmurcase/audio/AudioViews/MeterViewController.h"
#include "VORNMurmurcase/audio/AudioViews/detail/MeterBars.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "audio/CaptureQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

// The detector and the fall-off both take their times from this one clock, so their differences
// stay comparable.
double now() { return fnd::RunLoop::main().now(); }

}

AQLevelMeter::AQLevelMeter(ui::Rect frame)
    : ui::View(frame)
{
    // The orientation has to be known before layoutSubLevelMeters, which hands it to the bars. A
    // square frame counts as horizontal.
    m_vertical = frame.width() < frame.height();
    // The base class is named on purpose: this class's own setBackgroundColor colours the bars,
    // not the view.
    ui::View::setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    layoutSubLevelMeters();
}

// The timer's callback captures this, so it must not outlive the meter.
AQLevelMeter::~AQLevelMeter() { stopTimer(); }

bool AQLevelMeter::isTimerRunning() const { return m_updateTimer && m_updateTimer->isValid(); }

void AQLevelMeter::stopTimer()
{
    if (m_updateTimer)
        m_updateTimer->invalidate();
    m_updateTimer.reset();
}

void AQLevelMeter::startTimer()
{
    // Dropping the pointer alone would leave the old timer running in the run loop, with two
    // timers refreshing the meter.
    stopTimer();
    // The run loop holds a valid timer; the meter stops it before it goes away.
    m_updateTimer = fnd::Timer::scheduled(m_refreshHz, true, [this](fnd::Timer&) { _refresh(); });
}

bool AQLevelMeter::inBackground() const { return m_viewController && m_viewController->meterInBackground(); }

void AQLevelMeter::setAq(audio::CaptureQueue* queue)
{
    m_isGainSettable = audio::AudioSession::shared().isInputGainSettable();
    m_intervalBookmark = fnd::UserDefaults::standard().integerForKey("bookmarkInterval");
    if (m_intervalBookmark == 0)
        m_intervalBookmark = VoiceActivation::kDefaultBookmarkInterval;
    bool const smartPause = m_viewController && m_viewController->isSmartPause();
    if (smartPause)
        m_detector.setStopTime(now());
    m_detector.restart();

    // Only the change from no queue to a queue starts the timer; swapping one queue for another
    // leaves it running. Detaching doesn't stop it either, but sets the fall-off's starting time,
    // so that the first step isn't measured from a long-past moment.
    if (queue && !m_aq)
        startTimer();
    else if (!queue && m_aq)
        m_peakFalloffLastFire = now();

    // Assigned only now, because the test above compares the new queue with the old one.
    m_aq = queue;

    if (!queue) {
        if (!inBackground())
            for (auto const& bar : m_subLevelMeters)
                bar->setNeedsDisplay();
        return;
    }

    if (audio::OSStatus status = queue->setLevelMeteringEnabled(true)) {
        std::fprintf(stderr, "Error: %s (%s)\n", "couldn't enable metering", audio::formatStatus(status).c_str());
        return;
    }
    m_numChanels = std::int32_t(queue->streamDescription().channelsPerFrame);
    // Two bars are laid out even for a mono queue, whose single level is then shown on both.
    if (m_channelNumbers.size() != 2)
        setChannelNumbers({ 0, 1 });
}

void AQLevelMeter::setBackgroundColor(ui::Color color)
{
    // The colour is remembered as well as applied, because a rebuild passes it to the bars again.
    m_bgColor = color;
    for (auto const& bar : m_subLevelMeters)
        bar->setBgColor(color);
}

void AQLevelMeter::setBorderColor(ui::Color color)
{
    m_borderColor = color;
    for (auto const& bar : m_subLevelMeters)
        bar->setBorderColor(color);
}

void AQLevelMeter::InvalidateAll() { layoutSubLevelMeters(); }

void AQLevelMeter::setUseGL(bool use)
{
    m_useGL = use;
    layoutSubLevelMeters();
}

void AQLevelMeter::setChannelNumbers(std::vector<int> channels)
{
    m_channelNumbers = std::move(channels);
    layoutSubLevelMeters();
}

void AQLevelMeter::layoutSubLevelMeters()
{
    // The divisor is at least 1, so an empty channel list can't lead to a division by zero.
    double const divisor = m_channelNumbers.empty() ? 1 : double(m_channelNumbers.size());
    meters::detail::layoutBars(*this, m_subLevelMeters, divisor, { m_vertical, m_bgColor, m_borderColor },
                               meters::detail::lightsContext(m_viewController, false));
}

void AQLevelMeter::_refresh()
{
    if (m_aq)
        refreshFromQueue();
    else
        fallOff();
}

void AQLevelMeter::refreshFromQueue()
{
    // Never more pairs than the buffer holds; the queue answers how many it wrote.
    auto count = std::uint32_t(std::min(m_channelNumbers.size(), m_chan_lvls.size()));
    if (m_aq->currentLevelMeterDB(m_chan_lvls.data(), &count) != audio::kNoErr) {
        // The timer goes on after a failed reading, so the next tick tries again.
        setBarsToZero();
        return;
    }

    // The software gain is applied after metering; the meter shows the level that is written.
    float const gainDb = m_isGainSettable ? 0.f : float(20. * std::log10(1. / double(kOEF.load())));
    bool const smartPause = m_viewController && m_viewController->isSmartPause();
    bool const background = inBackground();
    int handled = 0;
    for (std::size_t i = 0; i < 2 && i < m_subLevelMeters.size(); ++i) {
        std::size_t channel;
        std::size_t barIndex;
        // With one channel, channel 0 feeds bar 0 and bar 1. Otherwise the channel number picks
        // both the level and the bar, and the first number out of range ends the loop.
        if (m_numChanels == 1) {
            channel = 0;
            barIndex = i;
        } else {
            if (i >= m_channelNumbers.size())
                break;
            int const c = m_channelNumbers[i];
            if (c < 0 || c > 127 || std::size_t(c) >= m_channelNumbers.size())
                break;
            channel = std::size_t(c);
            barIndex = std::size_t(c);
        }
        if (channel >= count || barIndex >= m_subLevelMeters.size())
            break;
        auto& bar = *m_subLevelMeters[barIndex];

        // A software gain factor of 2 makes gainDb about -6, so subtracting it lifts a metered -26
        // dB to about -20 dB before the table turns it into a bar level.
        float const level = m_meterTable.ValueAt(m_chan_lvls[channel].averagePower - gainDb);
        bar.setLevel(level);
        // The detector advances once per handled bar, so twice a tick with two bars. smartPause
        // implies a view controller, which is why the pointer isn't tested again here.
        if (smartPause) {
            auto const step = m_detector.step(level, m_viewController->Threshold(), now(), m_intervalBookmark);
            // The screen is told only when the gate changes, not on every tick; true means the
            // recording is to pause.
            if (step.gate != VoiceActivation::Gate::Unchanged)
                m_viewController->setPauseRecordingSmartState(step.gate == VoiceActivation::Gate::Close);
            if (step.bookmark)
                fnd::NotificationCenter::defaultCenter().post(kAddSpecialBookmark, this);
        }
        float const peak = m_meterTable.ValueAt(m_chan_lvls[channel].peakPower - gainDb);
        bar.setPeakLevel(m_showsPeaks ? peak : 0);
        if (!background && bar.showsChange())
            bar.setNeedsDisplayInRect(bar.changedArea());
        ++handled;
    }
    if (handled == 0)
        setBarsToZero();
}

void AQLevelMeter::setBarsToZero()
{
    bool const background = inBackground();
    for (auto const& bar : m_subLevelMeters) {
        bar->setLevel(0);
        if (!background)
            bar->setNeedsDisplay();
    }
    std::printf("ERROR: metering failed\n");
    std::fflush(stdout);
}

// The bars drop by the time really elapsed since the last step, not by a fixed amount per tick, so
// a late timer doesn't slow the fall. Once the highest remaining value reaches 0 the timer stops
// itself, and only attaching a queue starts it again.
void AQLevelMeter::fallOff()
{
    double const t = now();
    double const maxValue =
        meters::detail::falloff(m_subLevelMeters, t - m_peakFalloffLastFire, m_showsPeaks, !inBackground());
    if (maxValue <= 0)
        stopTimer();
    m_peakFalloffLastFire = t;
}
