#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "VORNMurmurcase/audio/AudioViews/LevelMeter.h"

class MeterViewController;

namespace meters::detail {

// What decides the number of lights of a bar.
struct LightsContext {
    bool pad = false;
    int orientation = 0;            // the status bar's interface orientation, 0 unknown
    bool advancedMode = false;      // the short bars of the advanced mode
    double screenHeight = 0;
};

// Lights per bar, or nullopt for an unknown orientation (the bar keeps its own default).
std::optional<std::uint64_t> lightsPerBar(LightsContext const& context);

// The context of a meter shown by `vc` (may be null): the device, the status bar, and the screen's flags. With
// `bookmarksUseFullBars` the bookmarks screen never gets the short bars of the advanced mode.
LightsContext lightsContext(MeterViewController const* vc, bool bookmarksUseFullBars);

struct BarLook {
    bool vertical = false;
    std::optional<ui::Color> bgColor;
    std::optional<ui::Color> borderColor;
};

// Replaces the bars inside `meter` by two new ones laid out side by side (vertical) or one above the other;
// `divisor` spreads them: the second bar starts at (half the meter's thickness + 2) ÷ divisor.
void layoutBars(ui::View& meter, std::vector<std::shared_ptr<LevelMeter>>& bars, double divisor, BarLook const& look,
                LightsContext const& context);

// Level and peak of every bar fall linearly by these rates per second once no source is attached.
constexpr double kLevelFalloffPerSecond = 0.8;
constexpr double kPeakFalloffPerSecond = 0.7;

// One fall-off step of `dt` seconds on every bar; answers the largest value left (peaks when shown, else levels).
double falloff(std::vector<std::shared_ptr<LevelMeter>> const& bars, double dt, bool showsPeaks, bool redraw);

}
