/*
 * A display link drives _refresh, which converts the attached player's decibel readings to the 0
 * to 1 scale through m_meterTable, sets them on the bars, and asks for a redraw only where a bar
 * would look different. Once the player is detached, the same tick lowers the bars by elapsed time
 * until they are empty, then stops the link. setPlayer switches between these two modes.
 * Notifications stop the link when the app resigns active and start it again through resumeTimer,
 * with m_timerWasResumed telling the delayed restart whether that has already happened.
 */
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"

#include "VORNMurmurcase/audio/AudioViews/MeterViewController.h"
#include "VORNMurmurcase/audio/AudioViews/detail/MeterBars.h"
#include "audio/Player.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace {

double now() { return fnd::RunLoop::main().now(); }

constexpr double kRestartDelay = 1.0;

}

CALevelMeter::CALevelMeter(ui::Rect frame)
    : ui::View(frame)
{
    // Settled before layoutSubLevelMeters, which passes it to the bars. A square or empty frame
    // counts as horizontal.
    m_vertical = frame.width() < frame.height();
    // The base class is named because this class's own setBackgroundColor colours the bars
    // instead.
    ui::View::setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    layoutSubLevelMeters();
    registerForBackgroundNotifications();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kBecameForeground,
                                                         [this](fnd::Notification const&) { becameForeground(); });
    // No link has been paused yet, so becameForegroundSel has nothing to restart.
    m_timerWasResumed = true;
}

CALevelMeter::~CALevelMeter()
{
    // The observers and the delayed restart both capture this, so they are dropped before the
    // members go.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    fnd::RunLoop::main().cancelAll(this);
    stopDisplayLink();
}

void CALevelMeter::registerForBackgroundNotifications()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, ui::Application::kWillResignActive, [this](fnd::Notification const&) { pauseTimer(); });
    center.addObserver(this, ui::Application::kWillEnterForeground,
                       [this](fnd::Notification const&) { resumeTimer(); });
}

bool CALevelMeter::isRefreshRunning() const { return m_updateTimer && m_updateTimer->isValid(); }

void CALevelMeter::startDisplayLink()
{
    // Keeps at most one link running, since resumeTimer may be called while one is active.
    stopDisplayLink();
    // Once per screen refresh; the meter stops it before it goes away.
    m_updateTimer = fnd::DisplayLink::make([this](double) { _refresh(); }, 60);
}

void CALevelMeter::stopDisplayLink()
{
    if (m_updateTimer)
        m_updateTimer->invalidate();
    m_updateTimer.reset();
}

bool CALevelMeter::inBackground() const { return m_viewController && m_viewController->meterInBackground(); }

void CALevelMeter::setPlayer(audio::Player* player)
{
    // Swapping one player for another takes neither branch, so the link carries on. Detaching
    // leaves it running for the fall-off and notes the time, so the first step is measured from
    // here.
    if (player && !m_player)
        startDisplayLink();
    else if (!player && m_player)
        m_peakFalloffLastFire = now();

    // Players are made shared; holding one keeps it alive while the meter reads it.
    m_player = player ? player->shared_from_this() : nullptr;

    if (m_player) {
        m_player->setMeteringEnabled(true);
        // With several channels, _refresh looks up an entry for each bar, and the default list has
        // only one.
        if (m_channelNumbers.size() != 2)
            setChannelNumbers({ 0, 1 });
    } else if (!inBackground()) {
        for (auto const& bar : m_subLevelMeters)
            bar->setNeedsDisplay();
    }
}

void CALevelMeter::setBackgroundColor(ui::Color color)
{
    m_bgColor = color;
    for (auto const& bar : m_subLevelMeters)
        bar->setBgColor(color);
}

void CALevelMeter::setBorderColor(ui::Color color)
{
    m_borderColor = color;
    for (auto const& bar : m_subLevelMeters)
        bar->setBorderColor(color);
}

void CALevelMeter::InvalidateAll() { layoutSubLevelMeters(); }

void CALevelMeter::setUseGL(bool use)
{
    m_useGL = use;
    layoutSubLevelMeters();
}

void CALevelMeter::setChannelNumbers(std::vector<int> channels)
{
    m_channelNumbers = std::move(channels);
    layoutSubLevelMeters();
}

void CALevelMeter::layoutSubLevelMeters()
{
    meters::detail::layoutBars(*this, m_subLevelMeters, 2, { m_vertical, m_bgColor, m_borderColor },
                               meters::detail::lightsContext(m_viewController, true));
}

void CALevelMeter::_refresh()
{
    // The link keeps ticking here but m_peakFalloffLastFire does not advance, so the next fall-off
    // step covers the whole gap.
    if (inBackground())
        return;

    if (!m_player) {
        double const t = now();
        double const maxValue = meters::detail::falloff(m_subLevelMeters, t - m_peakFalloffLastFire, m_showsPeaks, true);
        if (maxValue <= 0)
            stopDisplayLink();
        m_peakFalloffLastFire = t;
        return;
    }

    m_player->updateMeters();
    std::int64_t const channels = m_player->numberOfChannels();
    for (std::size_t i = 0; i < 2 && i < m_subLevelMeters.size(); ++i) {
        std::size_t barIndex = i;
        std::int64_t channel = 0;
        // A mono player shows channel 0 on both bars. Otherwise channel i goes to bar
        // m_channelNumbers[i], so { 1, 0 } swaps the bars.
        if (channels > 1) {
            if (i >= m_channelNumbers.size())
                break;
            int const c = m_channelNumbers[i];
            // A bad first entry sets all levels to 0 and logs; a bad second one leaves the bar
            // already updated as it is.
            if (c < 0 || c > 127 || std::size_t(c) >= m_channelNumbers.size() || std::size_t(c) >= m_subLevelMeters.size()) {
                if (i == 0) {
                    for (auto const& bar : m_subLevelMeters) {
                        bar->setLevel(0);
                        bar->setNeedsDisplay();
                    }
                    fnd::logLine("ERROR: metering failed");
                }
                break;
            }
            barIndex = std::size_t(c);
            channel = std::int64_t(i);
        }
        auto& bar = *m_subLevelMeters[barIndex];
        bar.setLevel(m_meterTable.ValueAt(m_player->averagePowerForChannel(channel)));
        bar.setPeakLevel(m_showsPeaks ? m_meterTable.ValueAt(m_player->peakPowerForChannel(channel)) : 0);
        if (bar.showsChange())
            bar.setNeedsDisplayInRect(bar.changedArea());
    }
}

void CALevelMeter::pauseTimer()
{
    // The flag drops only if a link was really stopped, so pausing an idle meter asks for no later
    // restart.
    if (isRefreshRunning()) {
        m_timerWasResumed = false;
        stopDisplayLink();
    }
}

void CALevelMeter::resumeTimer()
{
    m_timerWasResumed = true;
    if (m_player)
        startDisplayLink();
}

void CALevelMeter::becameForeground()
{
    fnd::RunLoop::main().after(kRestartDelay, [this] { becameForegroundSel(); }, this);
}

void CALevelMeter::becameForegroundSel()
{
    // If resumeTimer ran during the delay, the flag is set again and the running link is left
    // alone.
    if (!m_timerWasResumed)
        resumeTimer();
}
