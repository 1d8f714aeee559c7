/*
 * Builds the two bars of a meter and lowers them when there is nothing to measure. lightsContext
 * gathers the device and screen state, lightsPerBar derives a count from that alone, and
 * layoutBars applies it to new bars. falloff then works on the same list, one time step per call.
 */
#include "VORNMurmurcase/audio/AudioViews/detail/MeterBars.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioViews/MeterViewController.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace meters::detail {

std::optional<std::uint64_t> lightsPerBar(LightsContext const& c)
{
    bool const landscape = c.orientation == 3 || c.orientation == 4;
    bool const portrait = c.orientation == 1 || c.orientation == 2;
    if (!landscape && !portrait)
        return std::nullopt;
    // Tested first, so advanced mode and screen height change nothing on a pad.
    if (c.pad)
        return landscape ? 21 : 27;
    if (c.advancedMode)
        return landscape ? 24 : 35;
    if (landscape)
        return c.screenHeight == 480 ? 54 : 64;
    return 35;
}

LightsContext lightsContext(MeterViewController const* vc, bool bookmarksUseFullBars)
{
    LightsContext c;
    c.pad = ui::isPad();
    c.orientation = int(ui::Application::shared().statusBarOrientation());
    if (vc) {
        c.advancedMode = vc->meterAdvancedMode() && !(bookmarksUseFullBars && vc->meterIsBookmarkScreen());
        c.screenHeight = vc->meterScreenHeight();
    }
    return c;
}

void layoutBars(ui::View& meter, std::vector<std::shared_ptr<LevelMeter>>& bars, double divisor, BarLook const& look,
                LightsContext const& context)
{
    // Clearing the list alone would leave the old bars in the meter's view tree.
    for (auto const& bar : bars)
        bar->removeFromSuperview();
    bars.clear();

    double const w = meter.bounds().width();
    double const h = meter.bounds().height();
    auto const lights = lightsPerBar(context);
    for (int i = 0; i < 2; ++i) {
        // For a horizontal meter 20 high and a divisor of 2, the second bar starts at (10 + 2) / 2
        // = 6, leaving 2 below the first.
        ui::Rect const frame = look.vertical ? ui::Rect((w * 0.5 + 2) * i / divisor, 0, 4, h)
                                             : ui::Rect(0, (h * 0.5 + 2) * i / divisor, w, 4);
        auto bar = std::make_shared<LevelMeter>(frame);
        bar->setVertical(look.vertical);
        bar->setBgColor(look.bgColor);
        bar->setBorderColor(look.borderColor);
        // Without a count the bar stays at 0 lights and draws as a continuous strip.
        if (lights)
            bar->setNumLights(*lights);
        meter.addSubview(bar);
        bars.push_back(std::move(bar));
    }
}

double falloff(std::vector<std::shared_ptr<LevelMeter>> const& bars, double dt, bool showsPeaks, bool redraw)
{
    double maxValue = 0;
    for (auto const& bar : bars) {
        // A level of 0.5 drops to 0.3 after a quarter of a second.
        bar->setLevel(std::max(bar->level() - kLevelFalloffPerSecond * dt, 0.));
        if (showsPeaks)
            bar->setPeakLevel(std::max(bar->peakLevel() - kPeakFalloffPerSecond * dt, 0.));
        if (redraw)
            bar->setNeedsDisplay();
        maxValue = std::max(maxValue, showsPeaks ? bar->peakLevel() : bar->level());
    }
    return maxValue;
}

}
