#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/View.h"

// The image and colour set the screens use: 1 dark skin, 0 light skin (defined with the main screen).
extern std::int32_t skin_number;

// One part of a bar's scale and its colour: the part up to `maxValue` (0 to 1).
struct LevelMeterColorThreshold {
    double maxValue = 0;
    ui::Color color;
};

// A bar of lights showing one level (0 to 1) and its peak, bottom to top when vertical and left to right
// otherwise; with no lights, a continuous bar coloured by the thresholds. Its colours follow the skin in use when
// it is made. Main thread.
class LevelMeter : public ui::View {
public:
    explicit LevelMeter(ui::Rect frame = {});
    char const* className() const override { return "LevelMeter"; }

    double level() const { return m_level; }
    void setLevel(double level) { m_level = level; }
    double peakLevel() const { return m_peakLevel; }
    void setPeakLevel(double peak) { m_peakLevel = peak; }
    // Whether the level and peak set since the last draw show differently from what was drawn: another peak light,
    // another number of lights on, or a level moved by half a pixel of the bar's length or more.
    bool showsChange() const;
    // The part of the bounds where the lights shown for the level and peak set since the last draw differ from
    // those drawn (all of them for a continuous bar or before the first draw).
    ui::Rect changedArea() const;
    std::uint64_t numLights() const { return m_numLights; }
    void setNumLights(std::uint64_t n) { m_numLights = n; }
    // Kept sorted by rising maxValue.
    std::vector<LevelMeterColorThreshold> const& colorThresholds() const { return m_colorThresholds; }
    void setColorThresholds(std::vector<LevelMeterColorThreshold> thresholds);
    bool isVertical() const { return m_vertical; }
    void setVertical(bool vertical) { m_vertical = vertical; }
    bool variableLightIntensity() const { return m_variableLightIntensity; }
    void setVariableLightIntensity(bool v) { m_variableLightIntensity = v; }
    // Unlit lights and the bar's background; none draws nothing there.
    std::optional<ui::Color> const& bgColor() const { return m_bgColor; }
    void setBgColor(std::optional<ui::Color> c) { m_bgColor = c; }
    // The continuous bar's outline; none draws none.
    std::optional<ui::Color> const& borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<ui::Color> c) { m_borderColor = c; }
    bool isRound() const { return m_isRound; }
    void setIsRound(bool round) { m_isRound = round; }

    bool drawsItself() const override { return true; }
    void draw(ui::Canvas& canvas, ui::Rect dirty) override;
    // Fills an ellipse inside `rect` when round, else the rectangle.
    static void drawItem(ui::Canvas& canvas, ui::Rect const& rect, bool isRound, ui::Color const& color);

    void describe(fnd::Dictionary& out) const override;

    // The colour thresholds a bar made under the given skin starts with.
    static std::vector<LevelMeterColorThreshold> defaultThresholds(std::int32_t skin);

private:
    void _performInit();
    void drawLights(ui::Canvas& canvas, double length, double thickness);
    void drawContinuous(ui::Canvas& canvas);

    double m_level = 0;
    double m_peakLevel = 0;
    std::optional<double> m_drawnLevel;   // as of the last draw; none before the first
    double m_drawnPeak = 0;
    std::uint64_t m_numLights = 0;
    std::vector<LevelMeterColorThreshold> m_colorThresholds;
    bool m_vertical = false;
    bool m_variableLightIntensity = true;
    std::optional<ui::Color> m_bgColor;
    std::optional<ui::Color> m_borderColor;
    bool m_isRound = false;
};
