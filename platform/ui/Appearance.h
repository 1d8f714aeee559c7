#pragma once
#include <optional>

#include "ui/Bars.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"

namespace ui {

// App-wide values for bars, switches and sliders (the phone's appearance proxies). A control's own value wins;
// where it has none it reads these; the renderer and tests read them through the controls. Main thread.
struct Appearance {
    struct NavigationBarValues {
        std::optional<Color> barTintColor;
        std::optional<Color> tintColor;
        std::optional<Color> titleColor;
        std::optional<Font> titleFont;
        std::optional<BarStyle> barStyle;
        std::optional<bool> translucent;
        Image backgroundImage;
    };
    struct ToolbarValues {
        std::optional<Color> barTintColor;
        std::optional<Color> tintColor;
        std::optional<BarStyle> barStyle;
    };
    struct TabBarValues {
        std::optional<Color> barTintColor;
        std::optional<Color> tintColor;
    };
    struct SwitchValues {
        std::optional<Color> onTintColor;
        std::optional<Color> tintColor;
        std::optional<Color> thumbTintColor;
    };
    struct SliderValues {
        std::optional<Color> minimumTrackTintColor;
        std::optional<Color> maximumTrackTintColor;
        std::optional<Color> thumbTintColor;
        Image thumbImage;
    };
    // The items' title text colour in the normal state; their images keep the bar's tint.
    struct BarButtonItemValues {
        std::optional<Color> titleColor;
    };
    struct SegmentedControlValues {
        std::optional<Color> tintColor;
    };

    NavigationBarValues navigationBar;
    ToolbarValues toolbar;
    TabBarValues tabBar;
    SwitchValues switches;
    SliderValues sliders;
    BarButtonItemValues barButtonItems;
    SegmentedControlValues segmentedControls;
    std::optional<Color> windowTintColor;

    static Appearance& shared();
    static void resetForTesting();
};

}
