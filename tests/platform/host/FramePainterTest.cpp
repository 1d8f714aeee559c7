/*
 * Checks that a FramePainter redraws only what changed and still ends with the picture a complete
 * drawing would give. The fixture builds a small screen and paints it once, so that later paints
 * show only the effect of a change. Tests then alter views directly or through timers on the main
 * run loop, call paint, and examine the rectangles it returns, its frame and pixel counters and
 * the surface it keeps. The reference picture comes from gfx::Renderer, which draws the same tree
 * afresh. The last test checks pixelRects alone, without a window.
 */
#include "host/detail/FramePainter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "ui/UI.h"

using host::detail::FramePainter;

namespace {

constexpr double kScale = 2;
constexpr double kRefresh = 1.0 / 60;

// A small screen: a background, a time label, a button, a bar and a box with a rounded, bordered layer.
class FramePainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        // Configured before the window, which is made without a frame of its own.
        ui::Device::configure(ui::DeviceModel::Phone320x480);
        window = ui::make<ui::Window>();
        auto back = ui::make<ui::View>(ui::Rect { 0, 0, 320, 480 });
        back->setBackgroundColor(ui::Color::rgb255(30, 30, 40));
        window->addSubview(back);
        time = ui::make<ui::Label>(ui::Rect { 100, 60, 120, 30 });
        time->setTextColor(ui::Color::whiteColor());
        time->setFont(ui::Font::system(24));
        time->setText("00:00.0");
        back->addSubview(time);
        button = ui::make<ui::Button>(ui::Rect { 20, 400, 120, 44 });
        button->setTitle("Record", ui::StateNormal);
        button->setBackgroundColor(ui::Color::rgb255(200, 40, 40));
        back->addSubview(button);
        bar = ui::make<ui::ProgressView>(ui::ProgressView::Style::Default);
        bar->setFrame({ 20, 200, 280, 10 });
        back->addSubview(bar);
        box = ui::make<ui::View>(ui::Rect { 180, 300, 100, 60 });
        box->setBackgroundColor(ui::Color::rgb255(40, 160, 90));
        box->layer().setCornerRadius(8);
        box->layer().setBorderWidth(2);
        box->layer().setBorderColor(ui::Color::whiteColor());
        auto inner = ui::make<ui::Label>(ui::Rect { 10, 10, 80, 20 });
        inner->setText("inside");
        box->addSubview(inner);
        back->addSubview(box);
        // This first paint fills the kept surface. Without it the first paint of a test would draw
        // the whole screen, and expectSameAsWholeDrawing would have no surface to read.
        painter.paint(*window, kScale, {}, true);
    }
    void TearDown() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
    }

    // One second of refreshes: the clock moves a refresh, then a frame is drawn if anything changed. Answers the
    // frames drawn; every rectangle drawn goes to `seen`.
    int runSecond(std::function<void(gfx::PixelRect const&)> seen = {})
    {
        // Counted as a difference, because the painter has already drawn in SetUp and perhaps in
        // an earlier call.
        auto before = painter.frames();
        for (int i = 0; i < 60; ++i) {
            // The loop runs before the paint, so a change made by a timer in this refresh is drawn
            // in the same step and not one later.
            fnd::RunLoop::main().runFor(kRefresh);
            for (auto const& r : painter.paint(*window, kScale, {}))
                if (seen)
                    seen(r);
        }
        return static_cast<int>(painter.frames() - before);
    }

    // The kept picture is what a whole new drawing of the tree gives. Where a turned shape's antialiased edge
    // crosses a redrawn rectangle's border, Cairo cuts the path there and the edge pixels may round a few steps
    // apart; a stale or missing drawing differs far more.
    static bool same(gfx::Pixel a, gfx::Pixel b)
    {
        // Colours may differ by up to 8 steps, but alpha has to match exactly.
        return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 && std::abs(a.blue - b.blue) <= 8
            && a.alpha == b.alpha;
    }
    void expectSameAsWholeDrawing()
    {
        gfx::Surface whole = gfx::Renderer::render(*window, kScale);
        gfx::Surface const& kept = *painter.surface();
        // The widths must agree first, since the loops below read the kept surface at the whole
        // drawing's coordinates.
        ASSERT_EQ(kept.pixelWidth(), whole.pixelWidth());
        // Counts each pixel that differs, but only the first three are printed, so that a badly
        // wrong picture does not flood the log. The increment stands behind the && and is reached
        // only when the pixels differ.
        int differing = 0;
        for (int y = 0; y < whole.pixelHeight(); ++y)
            for (int x = 0; x < whole.pixelWidth(); ++x)
                if (!same(kept.pixel(x, y), whole.pixel(x, y)) && differing++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs: " << int(kept.pixel(x, y).red) << ","
                                  << int(kept.pixel(x, y).green) << "," << int(kept.pixel(x, y).blue) << " against "
                                  << int(whole.pixel(x, y).red) << "," << int(whole.pixel(x, y).green) << ","
                                  << int(whole.pixel(x, y).blue);
        EXPECT_EQ(differing, 0);
    }

    // Whether a pixel rectangle lies inside a view's frame (window points), a pixel of slack around it.
    static bool inside(gfx::PixelRect const& r, ui::View const& view)
    {
        // Converts the view's bounds, not its frame, so the result is in window points however
        // deep the view is nested. For the time label, 100 to 220 points across become pixels 200
        // to 440, and 199 to 441 is accepted.
        ui::Rect f = view.convertRect(view.bounds(), nullptr);
        return r.x >= f.minX() * kScale - 1 && r.y >= f.minY() * kScale - 1
            && r.x + r.width <= f.maxX() * kScale + 1 && r.y + r.height <= f.maxY() * kScale + 1;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::Label> time;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::ProgressView> bar;
    std::shared_ptr<ui::View> box;
    FramePainter painter;
};

TEST_F(FramePainterTest, IdleScreenDrawsNothingEvenWithTimersSettingTheSameText)
{
    // The progress timers' rate: the same text every 10 ms, the same progress, the same colour.
    auto timer = fnd::Timer::scheduled(0.01, true, [this](fnd::Timer&) {
        time->setText("00:00.0");
        bar->setProgress(0);
        box->setBackgroundColor(ui::Color::rgb255(40, 160, 90));
        button->setTitle("Record", ui::StateNormal);
    });
    // Taken after SetUp's paint. Comparing it later shows that not a single pixel was drawn,
    // beyond the count of frames staying at zero.
    std::uint64_t pixels = painter.pixels();
    EXPECT_EQ(runSecond(), 0);
    EXPECT_EQ(painter.pixels(), pixels);
    timer->invalidate();
}

TEST_F(FramePainterTest, ChangingTimeLabelRedrawsOnlyItsOwnRectangle)
{
    // Counts ticks of 10 ms. At tick 57 the text is "00:00.5", since 57 / 10 % 10 is 5; it next
    // changes at tick 60, so nine ticks out of ten set the text that is already there.
    int tenths = 0;
    auto timer = fnd::Timer::scheduled(0.01, true, [&](fnd::Timer&) {
        ++tenths;
        char text[32];
        std::snprintf(text, sizeof text, "00:0%d.%d", tenths / 100, tenths / 10 % 10);
        time->setText(text);
    });
    std::uint64_t pixels = painter.pixels();
    int outside = 0;
    int frames = runSecond([&](gfx::PixelRect const& r) { outside += inside(r, *time) ? 0 : 1; });
    timer->invalidate();
    // The text changes ten times in the second, each change drawn in the next frame.
    EXPECT_GE(frames, 9);
    // One frame of leeway on either side of ten, for a tick that falls just inside or outside the
    // second.
    EXPECT_LE(frames, 11);
    EXPECT_EQ(outside, 0);
    // The label's 240 by 60 pixels with one pixel of slack on each side: 242 by 62, or 15004
    // pixels a frame.
    double labelPixels = (120 * kScale + 2) * (30 * kScale + 2);
    EXPECT_LE(double(painter.pixels() - pixels), frames * labelPixels);
    expectSameAsWholeDrawing();
}

TEST_F(FramePainterTest, DisplayLinkAnimationDrawsEveryFrame)
{
    float progress = 0;
    // Sixty calls of 0.01 bring the bar to about 0.6, short of full, so each call sets a new value
    // and calls for a frame.
    auto link = fnd::DisplayLink::make([&](double) { bar->setProgress(progress += 0.01f); }, 60);
    int outside = 0;
    int frames = runSecond([&](gfx::PixelRect const& r) { outside += inside(r, *bar) ? 0 : 1; });
    link->invalidate();
    EXPECT_GE(frames, 59);
    EXPECT_EQ(outside, 0);
    expectSameAsWholeDrawing();
    // Once it stops, nothing more comes.
    EXPECT_EQ(runSecond(), 0);
}

TEST_F(FramePainterTest, ChangesRedrawWhatTheViewCoveredBeforeAndCoversNow)
{
    struct Case {
        char const* what;
        std::function<void()> change;
    };
    // The changes build on one another: the box that is hidden has already been moved, resized and
    // turned. Keep the order, as "show" needs "hide" and "add back" needs "remove". The fixture's
    // own pointer keeps the box alive between those last two.
    std::vector<Case> cases {
        { "move", [&] { box->setCenter({ 80, 120 }); } },
        { "resize", [&] { box->setFrame({ 150, 250, 140, 90 }); } },
        { "turn", [&] { box->setTransform(ui::AffineTransform::rotation(0.3)); } },
        { "hide", [&] { box->setHidden(true); } },
        { "show", [&] { box->setHidden(false); } },
        { "fade", [&] { box->setAlpha(0.4); } },
        { "corner and border", [&] { box->layer().setCornerRadius(20); box->layer().setBorderWidth(5); } },
        { "shadow", [&] { box->layer().setShadowOpacity(1); box->layer().setShadowOffset({ 6, 8 }); } },
        { "recolour", [&] { box->setBackgroundColor(ui::Color::rgb255(200, 200, 0)); } },
        { "remove", [&] { box->removeFromSuperview(); } },
        { "add back", [&] { window->subviews().front()->addSubview(box); } },
        { "bring button above", [&] { button->setFrame({ 170, 290, 120, 44 }); } },
        { "press", [&] { button->setHighlighted(true); } },
        { "tint", [&] { window->setTintColor(ui::Color::rgb255(255, 0, 255)); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // A change that yields no rectangle went unnoticed. The comparison after it then finds
        // remains at the old place as well as gaps at the new one.
        ASSERT_FALSE(painter.paint(*window, kScale, {}).empty());
        expectSameAsWholeDrawing();
    }
}

TEST_F(FramePainterTest, StatusBarRedrawsWhenItsClockChanges)
{
    gfx::StatusBar bar;
    bar.hidden = false;
    bar.time = "9:41";
    // Draws the bar for the first time, as SetUp painted with a default one. Painting again with
    // an equal bar must then return nothing.
    painter.paint(*window, kScale, bar);
    EXPECT_TRUE(painter.paint(*window, kScale, bar).empty());
    bar.time = "9:42";
    auto rects = painter.paint(*window, kScale, bar);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_LE(rects[0].height, 20 * kScale);
    gfx::Surface whole = gfx::Renderer::render(*window, kScale, ui::Color::blackColor(), bar);
    // Compares only the top 20 points, 40 rows of pixels, and here without tolerance.
    for (int y = 0; y < 20 * kScale; ++y)
        for (int x = 0; x < whole.pixelWidth(); ++x)
            ASSERT_EQ(painter.surface()->pixel(x, y), whole.pixel(x, y)) << x << "," << y;
}

TEST(PixelRects, RoundOutwardJoinOverlapsAndStayInside)
{
    // At scale 2 the first rectangle spans 20.4 to 30.4 and rounds outward to 20 to 31. The second
    // spans 24 to 44 and overlaps it, so the two join as 20 to 44, a box of 24. The one at -5 is
    // cut to 0 to 6, and the one at 190 is cut at the surface's edge of 400.
    auto rects = host::detail::pixelRects({ { 10.2, 10.2, 5, 5 }, { 12, 12, 10, 10 }, { 100, 100, 5, 5 }, { -5, -5, 8, 8 },
                                            { 190, 190, 50, 50 } },
                                          2, 400, 400);
    std::vector<gfx::PixelRect> expected { { 20, 20, 24, 24 }, { 200, 200, 10, 10 }, { 0, 0, 6, 6 },
                                           { 380, 380, 20, 20 } };
    EXPECT_EQ(rects, expected);
    // Twenty small squares on a diagonal do not touch, yet so many are drawn as one box around
    // them all. The last starts at 380, 190 and is 2 wide, which gives 382 by 192.
    std::vector<ui::Rect> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({ i * 20.0, i * 10.0, 2, 2 });
    EXPECT_EQ(host::detail::pixelRects(many, 1, 400, 400), (std::vector<gfx::PixelRect> { { 0, 0, 382, 192 } }));
    // Two bars a little apart become one box; bars far apart stay two.
    EXPECT_EQ(host::detail::pixelRects({ { 3, 37, 369, 4 }, { 3, 43, 369, 4 } }, 1, 400, 400),
              (std::vector<gfx::PixelRect> { { 3, 37, 369, 10 } }));
    // The gap is 102 rows here, from 41 to 143; in the pair before it was 2 rows, from 41 to 43.
    EXPECT_EQ(host::detail::pixelRects({ { 3, 37, 369, 4 }, { 3, 143, 369, 4 } }, 1, 400, 400).size(), 2u);
}

}
