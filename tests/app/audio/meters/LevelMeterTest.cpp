/*
 * Draws a LevelMeter and checks which shapes it produces, without audio, timers or a screen. Most
 * tests set a level, a peak and a number of lights, call draw with a RecordingCanvas and inspect
 * the recorded fills and transforms. With no lights set, the meter draws one continuous bar
 * instead. The last test renders real pixels and checks that redrawing only the changed area gives
 * the same picture as drawing the whole bar. The skin number is global and read when a meter is
 * built, so tests that depend on it set it first and put it back to 1.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "MeterFakes.h"
#include "VORNMurmurcase/audio/AudioViews/LevelMeter.h"
#include "graphics/Renderer.h"

namespace {

// The background colour a new meter is expected to have, which is also the colour of unlit lights.
ui::Color const kBg = ui::Color::rgba(0, 0, 0, 0.6);

// Compares with a small tolerance, because components such as 122 / 255 are results of a division.
bool sameColor(ui::Color const& a, ui::Color const& b)
{
    return std::fabs(a.r - b.r) < 1e-9 && std::fabs(a.g - b.g) < 1e-9 && std::fabs(a.b - b.b) < 1e-9
        && std::fabs(a.a - b.a) < 1e-9;
}

}

TEST(LevelMeter, StartsWithTheDefaultsOfTheSkin)
{
    for (int skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        skin_number = skin;
        // The longer side decides the direction: 4 by 200 stands, 200 by 4 lies.
        LevelMeter const tall({ 0, 0, 4, 200 });
        LevelMeter const wide({ 0, 0, 200, 4 });
        EXPECT_TRUE(tall.isVertical());
        EXPECT_FALSE(wide.isVertical());
        EXPECT_EQ(tall.numLights(), 0u);
        EXPECT_TRUE(tall.variableLightIntensity());
        EXPECT_FALSE(tall.isRound());
        ASSERT_TRUE(tall.bgColor());
        EXPECT_TRUE(sameColor(*tall.bgColor(), kBg));
        ASSERT_EQ(tall.colorThresholds().size(), 3u);
        EXPECT_TRUE(sameColor(tall.colorThresholds()[0].color,
                              skin == 0 ? ui::Color::rgba(0, 122 / 255., 1) : ui::Color::rgba(59 / 255., 207 / 255., 1)));
        EXPECT_TRUE(sameColor(tall.colorThresholds()[2].color, ui::Color::redColor()));
        EXPECT_TRUE(tall.backgroundColor().isClear());
    }
    // Puts back the value the other tests run with.
    skin_number = 1;
}

TEST(LevelMeter, LightsShowLevelPartLitLightAndPeak)
{
    skin_number = 0;
    LevelMeter meter({ 0, 0, 4, 200 });
    meter.setNumLights(35);
    meter.setLevel(0.5);
    meter.setPeakLevel(0.9);
    RecordingCanvas canvas;
    meter.draw(canvas, meter.bounds());
    ASSERT_EQ(canvas.fills.size(), 35u);
    auto const& t = meter.colorThresholds();
    for (std::size_t i = 0; i < 35; ++i) {
        SCOPED_TRACE(i);
        auto const& f = canvas.fills[i];
        double const hi = double(i + 1) / 35;
        // The upper end of a light picks its colour. Light 7 ends at 8/35 = 0.229 and takes the
        // first colour, light 8 ends at 9/35 = 0.257 and takes the second.
        ui::Color const colour = hi >= 0.8 ? t[2].color : hi >= 0.25 ? t[1].color : t[0].color;
        // A level of 0.5 is 17.5 lights: 0 to 16 are full and 17 is lit at half strength. The peak
        // of 0.9 is 31.5 lights, so light 31 is lit alone.
        if (i <= 16 || i == 31)
            EXPECT_TRUE(sameColor(f.color, colour));
        else if (i == 17)
            EXPECT_TRUE(sameColor(f.color, colour.withAlpha(0.5))) << f.color.a;
        else
            EXPECT_TRUE(sameColor(f.color, kBg));
        // 200 / 35 points a light: inset 0.5 on every side.
        EXPECT_NEAR(f.rect.y(), 200.0 * i / 35 + 0.5, 1e-9);
        EXPECT_NEAR(f.rect.height(), 200.0 / 35 - 1, 1e-9);
        EXPECT_NEAR(f.rect.x(), 0.5, 1e-9);
    }
    EXPECT_TRUE(sameColor(canvas.fills[31].color, ui::Color::redColor()));
    skin_number = 1;
}

TEST(LevelMeter, InsetFollowsTheLengthOfALight)
{
    struct Case {
        std::uint64_t lights;
        double length;
        double inset;
    };
    // The lights are 3.125, 5.71, 14.29, 4 and 8 points long. Below 4 there is no inset, from 4 it
    // is 0.5 and from 8 it is 1, so the last two rows sit exactly on the limits.
    for (auto const& [lights, length, inset] :
         std::vector<Case> { { 64, 200, 0 }, { 35, 200, 0.5 }, { 21, 300, 1 }, { 50, 200, 0.5 }, { 25, 200, 1 } }) {
        SCOPED_TRACE(lights);
        LevelMeter meter({ 0, 0, length, 4 });
        meter.setNumLights(lights);
        RecordingCanvas canvas;
        meter.draw(canvas, meter.bounds());
        ASSERT_EQ(canvas.fills.size(), lights);
        // The bar lies down, yet positions along it are read from y: lights are laid out along y
        // and the canvas is rotated.
        EXPECT_NEAR(canvas.fills[1].rect.y(), length / double(lights) + inset, 1e-9);
        EXPECT_NEAR(canvas.fills[1].rect.width(), 4 - 2 * inset, 1e-9);
    }
}

TEST(LevelMeter, PeakLightsTheLastLightAtMostAndDrawingRunsAlongTheBar)
{
    LevelMeter meter({ 0, 0, 200, 4 });
    meter.setNumLights(10);
    // A peak of 1.0 with 10 lights would point at light 10, one past the end, so it is held at
    // light 9.
    meter.setPeakLevel(1.0);
    meter.setBgColor(std::nullopt);
    meter.setIsRound(true);
    RecordingCanvas canvas;
    meter.draw(canvas, meter.bounds());
    // No background: only the peak light is drawn, as an ellipse.
    ASSERT_EQ(canvas.fills.size(), 1u);
    EXPECT_TRUE(canvas.fills[0].ellipse);
    // Light 9 starts at 9 * 20 = 180, and a light 20 points long has an inset of 1.
    EXPECT_NEAR(canvas.fills[0].rect.y(), 180 + 1, 1e-9);
    EXPECT_EQ(canvas.transforms, (std::vector<std::string> { "translate 0 4", "rotate -1.5708" }));

    LevelMeter tall({ 0, 0, 4, 200 });
    tall.setNumLights(10);
    RecordingCanvas flipped;
    tall.draw(flipped, tall.bounds());
    // A standing bar is flipped rather than rotated, so that light 0 is at the bottom.
    EXPECT_EQ(flipped.transforms, (std::vector<std::string> { "translate 0 200", "scale 1 -1" }));
}

TEST(LevelMeter, FixedIntensityLightsAPartlyReachedLightFully)
{
    LevelMeter meter({ 0, 0, 4, 100 });
    meter.setNumLights(10);
    // Light 2 covers 0.2 to 0.3 and is reached halfway. With variable intensity it would be drawn
    // at half strength; here it is fully lit, and light 3 stays dark.
    meter.setLevel(0.25);
    meter.setVariableLightIntensity(false);
    RecordingCanvas canvas;
    meter.draw(canvas, meter.bounds());
    ASSERT_EQ(canvas.fills.size(), 10u);
    EXPECT_EQ(canvas.fills[2].color.a, 1);
    EXPECT_EQ(canvas.fills[2].color, meter.colorThresholds()[1].color);   // upper bound 0.3 is past 0.25
    EXPECT_TRUE(sameColor(canvas.fills[3].color, kBg));
}

TEST(LevelMeter, ContinuousBarFillsEachThresholdUpToTheLevel)
{
    LevelMeter meter({ 0, 0, 100, 10 });
    meter.setLevel(0.5);
    RecordingCanvas canvas;
    meter.draw(canvas, meter.bounds());
    auto const& t = meter.colorThresholds();
    // The third threshold range begins above the level of 0.5, so it adds no fill.
    ASSERT_EQ(canvas.fills.size(), 3u);   // background, 0 to 0.25, 0.25 to 0.5
    EXPECT_TRUE(sameColor(canvas.fills[0].color, kBg));
    EXPECT_EQ(canvas.fills[1].color, t[0].color);
    EXPECT_NEAR(canvas.fills[1].rect.width(), 25, 1e-9);
    EXPECT_EQ(canvas.fills[2].color, t[1].color);
    // Unlike the lights, the continuous bar of a lying meter is laid out along x.
    EXPECT_NEAR(canvas.fills[2].rect.x(), 25, 1e-9);
    EXPECT_NEAR(canvas.fills[2].rect.width(), 25, 1e-9);
    EXPECT_EQ(canvas.strokes, (std::vector<ui::Color> { ui::Color::blackColor() }));
}

TEST(LevelMeter, KeepsThresholdsSorted)
{
    LevelMeter meter;
    // Passed in descending order on purpose. Drawing goes through the thresholds from low to high,
    // so the setter has to sort them.
    meter.setColorThresholds({ { 1.0, ui::Color::redColor() }, { 0.5, ui::Color::greenColor() } });
    ASSERT_EQ(meter.colorThresholds().size(), 2u);
    EXPECT_EQ(meter.colorThresholds()[0].maxValue, 0.5);
}

TEST(LevelMeter, AChangeMarksOnlyTheLightsThatChangeAndRedrawingThemGivesTheWholePicture)
{
    // The bar drawn at one level, then only its changed area drawn again at the next, against the bar drawn whole
    // at the next; lying and standing bars, lights lit on and off, peaks moving, fixed and variable intensity.
    struct Case { bool vertical; bool variable; double from, to, peakFrom, peakTo; };
    // With 23 lights, the step from 0.33 to 0.37 goes from 7.59 to 8.51 lights: light 7 turns from
    // partly to fully lit and light 8 becomes partly lit. In the last two rows there is no peak
    // mark, so only the level moves.
    for (auto const& [vertical, variable, from, to, peakFrom, peakTo] : std::vector<Case> {
             { false, false, 0.30, 0.55, 0.60, 0.60 }, { false, false, 0.81, 0.20, 0.90, 0.00 },
             { true, false, 0.10, 0.45, 0.50, 0.72 }, { false, true, 0.33, 0.37, 0.00, 0.40 },
             { true, true, 0.64, 0.52, 0.70, 0.66 }, { false, false, 0.30, 0.55, 0, 0 }, { true, false, 0.70, 0.40, 0, 0 } }) {
        SCOPED_TRACE(testing::Message() << vertical << variable << " " << from << "->" << to);
        LevelMeter meter(vertical ? ui::Rect { 0, 0, 6.5, 151 } : ui::Rect { 0, 0, 151, 6.5 });
        meter.setNumLights(23);
        meter.setVertical(vertical);
        meter.setVariableLightIntensity(variable);
        meter.setBgColor(kBg);
        meter.setLevel(from);
        meter.setPeakLevel(peakFrom);
        double const scale = 2;
        // The picture at the first level, which is patched below. Changes are counted from this
        // drawing.
        gfx::Surface kept = gfx::Renderer::render(meter, scale);
        meter.setLevel(to);
        meter.setPeakLevel(peakTo);
        ASSERT_TRUE(meter.showsChange());
        ui::Rect const area = meter.changedArea();
        ui::Rect const b = meter.bounds();
        // Without this limit, a meter that reported its whole bounds as changed would also pass
        // the comparison of pixels.
        EXPECT_LT(area.width() * area.height(), b.width() * b.height() * 0.8) << "a part of the bar";
        // Rounds outward, the near edges down and the far edges up, so that pixels only partly
        // covered by the area are redrawn too. The odd sizes make light edges fall between pixels:
        // 151 / 23 is about 6.57 points.
        gfx::PixelRect pixels { int(std::floor(area.minX() * scale)), int(std::floor(area.minY() * scale)), 0, 0 };
        pixels.width = int(std::ceil(area.maxX() * scale)) - pixels.x;
        pixels.height = int(std::ceil(area.maxY() * scale)) - pixels.y;
        gfx::Renderer::drawDirty(meter, kept, { pixels });
        gfx::Surface whole = gfx::Renderer::render(meter, scale);
        int differing = 0;
        // Pixels must match exactly. One light left in its old state, or an edge blended twice,
        // would show up here.
        for (int y = 0; y < whole.pixelHeight(); ++y)
            for (int x = 0; x < whole.pixelWidth(); ++x)
                differing += !(whole.pixel(x, y) == kept.pixel(x, y));
        EXPECT_EQ(differing, 0);
    }
}
