/*
 * Paints one meter bar, either as separate lights or as a continuous strip, from a level and peak
 * stored beforehand. Setting those values does not repaint: showsChange and changedArea compare
 * them with what draw last recorded, so a caller can decide whether and where to redraw. The light
 * arithmetic in those two must therefore agree with drawLights. Both styles walk the colour
 * thresholds from the lowest up and rely on their being sorted.
 */
#include "VORNMurmurcase/audio/AudioViews/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

LevelMeter::LevelMeter(ui::Rect frame)
    : ui::View(frame)
{
    _performInit();
}

void LevelMeter::_performInit()
{
    m_level = 0;
    m_numLights = 0;
    m_colorThresholds = defaultThresholds(skin_number);
    m_variableLightIntensity = true;
    m_bgColor = ui::Color::rgba(0, 0, 0, 0.6);
    m_borderColor = ui::Color::rgba(0, 0, 0, 1);
    m_vertical = bounds().width() < bounds().height();
    m_isRound = false;
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

std::vector<LevelMeterColorThreshold> LevelMeter::defaultThresholds(std::int32_t skin)
{
    if (skin == 0)
        return { { 0.25, ui::Color::rgba(0, 122 / 255., 1, 1) },
                 { 0.8, ui::Color::rgba(0, 0, 1, 1) },
                 { 1.0, ui::Color::rgba(1, 0, 0, 1) } };
    return { { 0.25, ui::Color::rgba(59 / 255., 207 / 255., 1, 1) },
             { 0.8, ui::Color::rgba(157 / 255., 212 / 255., 253 / 255., 1) },
             { 1.0, ui::Color::rgba(1, 0, 0, 1) } };
}

void LevelMeter::setColorThresholds(std::vector<LevelMeterColorThreshold> thresholds)
{
    // Entries with an equal maxValue keep the order they were given in.
    std::stable_sort(thresholds.begin(), thresholds.end(),
                     [](auto const& a, auto const& b) { return a.maxValue < b.maxValue; });
    m_colorThresholds = std::move(thresholds);
}

void LevelMeter::drawItem(ui::Canvas& canvas, ui::Rect const& rect, bool isRound, ui::Color const& color)
{
    if (isRound)
        canvas.fillPath(ui::Path::ellipse(rect), color);
    else
        canvas.fillRect(rect, color);
}

bool LevelMeter::showsChange() const
{
    if (!m_drawnLevel)
        return true;
    ui::Rect const b = bounds();
    double const length = m_vertical ? b.height() : b.width();
    // On a bar 200 long, a level change of 0.0025 is just enough. This matters for lights too,
    // because the topmost lit one fades with the level.
    if (std::abs(m_level - *m_drawnLevel) * length >= 0.5)
        return true;
    if (m_numLights == 0)
        return std::abs(m_peakLevel - m_drawnPeak) * length >= 0.5;
    auto const n = double(m_numLights);
    // The index of the peak light, or -1 for none: with 10 lights, 0.37 gives light 3. A peak of 1
    // would give 10, so it is held to the last light.
    auto light = [&](double v) { return v > 0 ? std::min(std::trunc(n * v), n - 1) : -1.0; };
    // Counts partly lit lights as on: with 10 lights, 0.32 gives 4. This catches a light switching
    // on or off even when the level moved by less than half a pixel.
    auto lit = [&](double v) { return std::ceil(std::clamp(v, 0., 1.) * n); };
    return light(m_peakLevel) != light(m_drawnPeak) || lit(m_level) != lit(*m_drawnLevel);
}

ui::Rect LevelMeter::changedArea() const
{
    ui::Rect const b = bounds();
    if (!m_drawnLevel || m_numLights == 0)
        return b;
    auto const n = double(m_numLights);
    // Lights [first, last) along the bar: those between the two levels and the two peak lights.
    double lo = std::clamp(std::min(m_level, *m_drawnLevel), 0., 1.), hi = std::clamp(std::max(m_level, *m_drawnLevel), 0., 1.);
    // With 10 lights and levels 0.32 and 0.57, first is 3 and last is 6, so lights 3 to 5 are
    // redrawn. At least one light is taken, which can push last past the end when both levels are
    // full; the clamp below brings it back.
    double first = std::floor(lo * n), last = std::max(first + 1, std::ceil(hi * n));
    // Both peaks count: the old light must be repainted without its peak and the new one with it.
    for (double peak : { m_peakLevel, m_drawnPeak })
        if (peak > 0) {
            double light = std::min(std::trunc(n * peak), n - 1);
            first = std::min(first, light);
            last = std::max(last, light + 1);
        }
    first = std::max(first, 0.);
    last = std::min(last, n);
    double const length = m_vertical ? b.height() : b.width();
    // On a bar 200 long, lights 3 to 5 of 10 run from 60 to 120. In a vertical bar that is y 80 to
    // 140, measured from the top of the bounds.
    double const from = length * first / n, to = length * last / n;
    // As draw() lays the bar out: upward from the bottom, or left to right.
    if (m_vertical)
        return { b.x(), b.y() + b.height() - to, b.width(), to - from };
    return { b.x() + from, b.y(), to - from, b.height() };
}

void LevelMeter::draw(ui::Canvas& canvas, ui::Rect)
{
    // Recorded when drawing, not when setting, so several updates between two draws are still
    // compared with what is on screen.
    m_drawnLevel = m_level;
    m_drawnPeak = m_peakLevel;
    ui::Rect const b = bounds();
    canvas.save();
    double length, thickness;
    if (m_vertical) {
        // The bar's length runs up from the bottom.
        canvas.translate(0, b.height());
        canvas.scale(1, -1);
        length = b.height();
        thickness = b.width();
    } else {
        // The bar's length runs left to right: the drawing's y axis becomes the view's x axis.
        canvas.translate(0, b.height());
        // A drawing point (x, y) lands at (y, height - x) in the view; the shift by the height
        // keeps it inside the bounds.
        canvas.rotate(-std::numbers::pi / 2);
        length = b.width();
        thickness = b.height();
    }

    if (m_numLights > 0)
        drawLights(canvas, length, thickness);
    // Restored first because drawContinuous works in the view's own coordinates.
    canvas.restore();
    if (m_numLights == 0)
        drawContinuous(canvas);
}

void LevelMeter::drawLights(ui::Canvas& canvas, double length, double thickness)
{
    if (m_colorThresholds.empty())
        return;
    auto const n = m_numLights;
    double const lightLength = length / double(n);

    std::optional<std::uint64_t> peakLight;
    if (m_peakLevel > 0)
        peakLight = std::min(std::uint64_t(std::trunc(double(n) * m_peakLevel)), n - 1);

    // The inset applies to each side, so a light 5 long loses 0.5 at both ends and leaves a gap of
    // 1 to its neighbour.
    double const inset = lightLength < 4 ? 0 : lightLength < 8 ? 0.5 : 1;
    // Lights well outside what can show are passed over (a frame often redraws a few of them only).
    std::optional<ui::Rect> const visible = canvas.visibleArea();
    // Inset lights share no pixel, so neighbours of one colour can be filled as one shape: a few fills a frame
    // instead of one a light.
    bool const batch = !m_isRound && inset > 0;
    std::vector<ui::Rect> run;
    ui::Color runColor;
    auto flush = [&] {
        canvas.fillRects(run, runColor);
        run.clear();
    };
    auto fill = [&](ui::Rect const& rect, ui::Color const& color) {
        if (!batch) {
            drawItem(canvas, rect, m_isRound, color);
            return;
        }
        // One run holds one colour, and a partly lit light's alpha makes it a different colour, so
        // it starts a new run.
        if (!run.empty() && !(color == runColor))
            flush();
        runColor = color;
        run.push_back(rect);
    };

    for (std::uint64_t i = 0; i < n; ++i) {
        double const lo = double(i) / double(n);
        double const hi = double(i + 1) / double(n);

        double intensity;
        // The peak light is fully lit even when the level is far below it.
        if (peakLight && *peakLight == i) {
            intensity = 1;
        } else {
            // With 10 lights and a level of 0.57, light 5 spans 0.5 to 0.6 and gets 0.7; lights
            // below it clamp to 1 and those above to 0.
            intensity = std::clamp((m_level - lo) / (hi - lo), 0., 1.);
            if (!m_variableLightIntensity && intensity > 0)
                intensity = 1;
        }

        ui::Color color = m_colorThresholds[0].color;
        // The light's upper end picks the colour. With 10 lights and the default thresholds, light
        // 1 ends at 0.2 and keeps the first colour, while light 2 ends at 0.3, past 0.25, and
        // takes the second.
        for (std::size_t j = 0; j + 1 < m_colorThresholds.size(); ++j)
            if (m_colorThresholds[j].maxValue <= hi)
                color = m_colorThresholds[j + 1].color;

        ui::Rect const rect = ui::Rect(0, length * double(i) / double(n), thickness, lightLength)
                                  .insetBy(inset, inset);
        if (visible && !rect.insetBy(-1, -1).intersects(*visible))
            continue;

        if (intensity == 1)
            fill(rect, color);
        else if (intensity > 0)
            fill(rect, color.withAlpha(intensity));
        else if (m_bgColor)
            fill(rect, *m_bgColor);
    }
    // No colour change follows the last run, so it is filled here.
    if (!run.empty())
        flush();
}

void LevelMeter::drawContinuous(ui::Canvas& canvas)
{
    ui::Rect const b = bounds();
    if (m_bgColor)
        canvas.fillRect(b, *m_bgColor);

    // The filled part of the bar from `from` to `to` on the scale, along its length.
    auto part = [&](double from, double to) {
        // On a bar 200 high, the part from 0.25 to 0.6 starts 80 below the top and is 70 high.
        if (m_vertical)
            return ui::Rect(b.x(), b.y() + b.height() * (1 - to), b.width(), b.height() * (to - from));
        return ui::Rect(b.x() + b.width() * from, b.y(), b.width() * (to - from), b.height());
    };

    double end = 0;
    for (auto const& threshold : m_colorThresholds) {
        // With a level of 0.6 and the default thresholds, the first colour fills 0 to 0.25 and the
        // second 0.25 to 0.6; the loop then stops because 0.8 is above the level.
        double const top = std::min(threshold.maxValue, m_level);
        if (top > end)
            canvas.fillRect(part(end, top), threshold.color);
        end = top;
        if (threshold.maxValue > m_level)
            break;
    }

    if (m_borderColor)
        canvas.strokePath(ui::Path::ellipse(b), *m_borderColor);
}

void LevelMeter::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["level"] = m_level;
    out["peakLevel"] = m_peakLevel;
    out["numLights"] = std::int64_t(m_numLights);
    out["vertical"] = m_vertical;
}
