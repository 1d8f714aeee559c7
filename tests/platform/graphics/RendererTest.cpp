/*
 * Renders small view trees into a Surface in memory and checks the pixels. The fixture supplies a
 * fresh white root of 100 x 100 points; tests hang views on it or on a root of their own, call
 * Renderer::render, then read single points with pixelAt or count the pixels of one colour in a
 * region with countNear. Those two take points, while pixel takes device pixels, so the same place
 * has other coordinates at scale 2. Some tests compare two ways to the same picture, such as a
 * dirty rectangle against a whole render, pixel by pixel.
 */
#include "graphics/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "graphics/Surface.h"
#include "support/TempDir.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using gfx::Pixel;
using gfx::Renderer;
using gfx::Surface;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Alpha has to be exactly 255 whatever the tolerance, so a transparent pixel cannot pass as black.
bool near(Pixel p, int r, int g, int b, int tolerance = 8)
{
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance
        && p.alpha == 255;
}

std::string show(Pixel p)
{
    return "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + ","
        + std::to_string(p.alpha) + ")";
}

// Counts the pixels of a region whose colour is near (r, g, b).
int countNear(Surface const& s, ui::Rect points, int r, int g, int b, int tolerance = 40)
{
    int n = 0;
    // The start is cut down to a whole pixel and the end is compared as it is, so pixels the
    // region only partly covers count too. At scale 2, y 62 with height 20 means rows 124 to 163.
    for (int y = static_cast<int>(points.y() * s.scale()); y < points.maxY() * s.scale(); ++y)
        for (int x = static_cast<int>(points.x() * s.scale()); x < points.maxX() * s.scale(); ++x) {
            Pixel p = s.pixel(x, y);
            if (p.alpha > 200 && std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance
                && std::abs(p.blue - b) <= tolerance)
                ++n;
        }
    return n;
}

std::shared_ptr<ui::View> box(ui::Rect frame, ui::Color color)
{
    auto v = ui::make<ui::View>(frame);
    v->setBackgroundColor(color);
    return v;
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        root = box({ 0, 0, 100, 100 }, ui::Color::whiteColor());
    }

    std::shared_ptr<ui::View> root;
};

// Draws itself: a 5-point square at its bounds origin, and records the rectangle it was asked to draw.
class Marker : public ui::View {
public:
    using View::View;
    bool drawsItself() const override { return true; }
    void draw(ui::Canvas& canvas, ui::Rect dirty) override
    {
        asked = dirty;
        canvas.fillRect({ bounds().x(), bounds().y(), 5, 5 }, ui::Color::redColor());
    }
    ui::Rect asked;
};

}

TEST_F(RendererTest, DrawsVisibleViewsAndSkipsHiddenOnesWithEverythingInside)
{
    auto shown = box({ 10, 10, 30, 30 }, ui::Color::blueColor());
    auto hidden = box({ 60, 10, 30, 30 }, ui::Color::redColor());
    // It covers (65, 15) to (75, 25) of the root, so the sample at (70, 20) falls on it and the
    // one at (75, 25) on its parent.
    hidden->addSubview(box({ 5, 5, 10, 10 }, ui::Color::greenColor()));
    hidden->setHidden(true);
    auto faded = box({ 10, 60, 30, 30 }, ui::Color::blackColor());
    faded->setAlpha(0.5);
    auto gone = box({ 60, 60, 30, 30 }, ui::Color::redColor());
    gone->setAlpha(0);
    for (auto const& v : { shown, hidden, faded, gone })
        root->addSubview(v);

    Surface s = Renderer::render(*root);
    EXPECT_TRUE(near(s.pixelAt({ 25, 25 }), 0, 0, 255)) << show(s.pixelAt({ 25, 25 }));
    EXPECT_TRUE(near(s.pixelAt({ 75, 25 }), 255, 255, 255)) << "hidden view drawn: " << show(s.pixelAt({ 75, 25 }));
    EXPECT_TRUE(near(s.pixelAt({ 70, 20 }), 255, 255, 255)) << "child of a hidden view drawn";
    EXPECT_TRUE(near(s.pixelAt({ 25, 75 }), 128, 128, 128)) << show(s.pixelAt({ 25, 75 }));
    EXPECT_TRUE(near(s.pixelAt({ 75, 75 }), 255, 255, 255)) << "alpha 0 drawn";
}

TEST_F(RendererTest, SubviewsSitInTheirSuperviewsBoundsAndScale)
{
    auto outer = box({ 20, 20, 60, 60 }, ui::Color::clearColor());
    // The bounds origin is subtracted from the child's position: 20 + 10 - 10 puts the red box at
    // 20 to 30 in the root. That makes (25, 25) red, while (31, 31) is past the box and shows the
    // root through the clear outer view.
    outer->setBounds({ 10, 10, 60, 60 });   // scrolled by (10, 10)
    outer->addSubview(box({ 10, 10, 10, 10 }, ui::Color::redColor()));
    root->addSubview(outer);

    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        Surface s = Renderer::render(*root, scale);
        EXPECT_EQ(s.pixelWidth(), static_cast<int>(100 * scale));
        EXPECT_TRUE(near(s.pixelAt({ 25, 25 }), 255, 0, 0)) << show(s.pixelAt({ 25, 25 }));
        EXPECT_TRUE(near(s.pixelAt({ 31, 31 }), 255, 255, 255)) << show(s.pixelAt({ 31, 31 }));
    }
}

TEST_F(RendererTest, RoundedCornersClipAndBordersDrawOnTop)
{
    auto card = box({ 10, 10, 80, 80 }, ui::Color::blueColor());
    // The corner's circle has its centre at (30, 30); (12, 12) is about 25 points from it, beyond
    // the radius of 20, so the white root must show there.
    card->layer().setCornerRadius(20);
    // The border takes the outer 4 points, y 10 to 14 at the top, where (50, 11) is sampled. The
    // green subview reaches there too, so red shows that the border is drawn after it.
    card->layer().setBorderWidth(4);
    card->layer().setBorderColor(ui::Color::redColor());
    card->setClipsToBounds(true);
    card->addSubview(box({ 0, 0, 80, 80 }, ui::Color::greenColor()));   // clipped at the corners, under the border
    root->addSubview(card);

    Surface s = Renderer::render(*root);
    EXPECT_TRUE(near(s.pixelAt({ 12, 12 }), 255, 255, 255)) << "corner not clipped: " << show(s.pixelAt({ 12, 12 }));
    EXPECT_TRUE(near(s.pixelAt({ 50, 50 }), 0, 255, 0)) << show(s.pixelAt({ 50, 50 }));
    EXPECT_TRUE(near(s.pixelAt({ 50, 11 }), 255, 0, 0)) << "border under the subview: " << show(s.pixelAt({ 50, 11 }));
}

TEST_F(RendererTest, ARotatedSliderRunsBottomToTop)
{
    // As the landscape layout turns the level sliders: minimum at the bottom.
    auto slider = ui::make<ui::Slider>(ui::Rect { 0, 0, 80, 30 });
    slider->setMinimumTrackTintColor(ui::Color::redColor());
    slider->setMaximumTrackTintColor(ui::Color::blueColor());
    slider->setThumbTintColor(ui::Color::greenColor());
    slider->setValue(0.5);
    // A quarter turn anticlockwise sends the track's left end, the minimum, to the bottom. Around
    // the centre set next, the 80 x 30 slider then covers x 35 to 65 and y 10 to 90.
    slider->setTransform(ui::AffineTransform::rotation(-kPi / 2));
    slider->setCenter({ 50, 50 });
    root->addSubview(slider);

    Surface s = Renderer::render(*root, 2);
    // The first two regions lie clear of the thumb, which the value 0.5 puts around y 50. The
    // third is where an unturned track would run.
    ui::Rect below { 45, 62, 10, 20 }, above { 45, 18, 10, 20 }, left { 15, 45, 20, 10 };
    EXPECT_GT(countNear(s, below, 255, 0, 0), 10) << "minimum track below the thumb";
    EXPECT_EQ(countNear(s, below, 0, 0, 255), 0);
    EXPECT_GT(countNear(s, above, 0, 0, 255), 10) << "maximum track above the thumb";
    EXPECT_EQ(countNear(s, above, 255, 0, 0), 0);
    EXPECT_EQ(countNear(s, left, 255, 0, 0) + countNear(s, left, 0, 0, 255), 0) << "track drawn across";
    EXPECT_GT(countNear(s, { 45, 45, 10, 10 }, 0, 255, 0), 10) << "thumb at the middle";
}

TEST_F(RendererTest, ImagesByNameAtTheirPixelDensityAndAPlaceholderForAMissingOne)
{
    auto record = ui::make<ui::ImageView>(ui::Image::named("record.png"));
    // 70 points at scale 2 are 140 pixels, the width of the @2x file, so that render needs no
    // resampling.
    record->setFrame({ 0, 0, 70, 70 });
    auto missing = ui::make<ui::ImageView>(ui::Image::named("no_such_image.png"));
    missing->setFrame({ 70, 70, 30, 30 });
    root->addSubview(record);
    root->addSubview(missing);
    ASSERT_FALSE(record->image().isNull()) << "resources/images/record.png is missing from the bundle";

    testing::internal::CaptureStderr();
    Surface s = Renderer::render(*root, 2);
    // The second render is there for the log alone: both meet the missing image, yet its name may
    // be logged just once.
    Renderer::render(*root, 1);
    std::string log = testing::internal::GetCapturedStderr();

    // The @2x file lands pixel for pixel at two pixels a point.
    auto hi = Surface::readPng(fnd::Locations::bundle() + "/images/record@2x.png");
    ASSERT_TRUE(hi);
    ASSERT_EQ(hi->pixelWidth(), 140);
    int same = 0;
    for (int y = 0; y < 140; y += 7)
        for (int x = 0; x < 140; x += 7) {
            Pixel want = hi->pixel(x, y), got = s.pixel(x, y);
            // Pixels that are not almost opaque blend with the white root and cannot be expected
            // to match the file.
            if (want.alpha < 250)
                continue;
            same += near(got, want.red, want.green, want.blue, 2) ? 1 : 0;
            EXPECT_TRUE(near(got, want.red, want.green, want.blue, 2)) << x << "," << y << " " << show(got);
        }
    EXPECT_GT(same, 20) << "too few opaque pixels compared";
    EXPECT_GT(countNear(s, { 25, 25, 20, 20 }, 255, 59, 48), 1000) << "the record dot is red";

    EXPECT_GT(countNear(s, { 70, 70, 30, 30 }, 255, 0, 255, 60), 30) << "no magenta placeholder";
    auto first = log.find("no_such_image.png");
    // If the name is absent, first + 1 wraps round to 0 and the last check passes by itself, so
    // this one has to catch it.
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("no_such_image.png", first + 1), std::string::npos) << "logged more than once: " << log;
}

TEST_F(RendererTest, LabelsAlignAndColourTheirRuns)
{
    auto right = ui::make<ui::Label>(ui::Rect { 0, 0, 100, 30 });
    right->setText("kbps");
    right->setFont(ui::Font::boldSystem(14));
    right->setTextColor(ui::Color::blackColor());
    right->setTextAlignment(ui::TextAlignment::Right);
    auto runs = ui::make<ui::Label>(ui::Rect { 0, 40, 100, 30 });
    ui::AttributedString text { "WWWW MMMM", {} };
    // A run begins with a start and a length: these two colour 0 to 3 and 5 to 8 and leave the
    // space at 4 without a run.
    text.runs.push_back({ 0, 4, std::nullopt, ui::Color::redColor() });
    text.runs.push_back({ 5, 4, std::nullopt, ui::Color::blueColor() });
    runs->setFont(ui::Font::named("ArialRoundedMTBold", 14));
    runs->setAttributedText(text);
    root->addSubview(right);
    root->addSubview(runs);

    Surface s = Renderer::render(*root, 2);
    EXPECT_GT(countNear(s, { 55, 0, 45, 30 }, 0, 0, 0), 20) << "no ink at the right";
    EXPECT_EQ(countNear(s, { 0, 0, 45, 30 }, 0, 0, 0), 0) << "ink at the left of a right-aligned label";
    // The blue letters begin where the red word and its space end. The measure must use the
    // label's own font, or the split could fall inside a letter; the red region stops 2 points
    // short to keep clear of softened edges.
    double split = ui::TextMeasure::width("WWWW ", runs->font());
    EXPECT_GT(countNear(s, { 0, 40, split - 2, 30 }, 255, 0, 0), 20);
    EXPECT_EQ(countNear(s, { 0, 40, split - 2, 30 }, 0, 0, 255), 0);
    EXPECT_GT(countNear(s, { split, 40, 100 - split, 30 }, 0, 0, 255), 20);
    EXPECT_EQ(countNear(s, { split, 40, 100 - split, 30 }, 255, 0, 0), 0);
}

TEST_F(RendererTest, ViewsThatDrawThemselvesDrawInTheirBounds)
{
    auto marker = ui::make<Marker>(ui::Rect { 20, 20, 30, 30 });
    // With this origin the view's (100, 100) appears at the root's (20, 20). The square then
    // covers 20 to 25, so (22, 22) is red and (27, 27) is bare root. The rectangle passed to draw
    // is in these bounds coordinates as well, and a whole render asks for all of them.
    marker->setBounds({ 100, 100, 30, 30 });
    root->addSubview(marker);

    Surface s = Renderer::render(*root);
    EXPECT_TRUE(near(s.pixelAt({ 22, 22 }), 255, 0, 0)) << show(s.pixelAt({ 22, 22 }));
    EXPECT_TRUE(near(s.pixelAt({ 27, 27 }), 255, 255, 255));
    EXPECT_EQ(marker->asked, (ui::Rect { 100, 100, 30, 30 }));
}

TEST_F(RendererTest, WindowOverlaysDrawAboveTheTree)
{
    ui::Window window({ 0, 0, 100, 100 });
    window.setBackgroundColor(ui::Color::whiteColor());
    window.addSubview(box({ 0, 0, 100, 100 }, ui::Color::blueColor()));
    auto sheet = box({ 0, 50, 100, 50 }, ui::Color::redColor());
    window.addOverlay(sheet);

    // Half black over blue gives (0, 0, 128). Drawn a second time it would give about 64, which
    // the tolerance of 8 rejects.
    auto dimming = box({ 0, 0, 100, 50 }, ui::Color::blackColor().withAlpha(0.5));
    window.addOverlay(dimming);
    window.addSubview(box({ 0, 90, 100, 10 }, ui::Color::greenColor()));   // a subview added after the overlays

    Surface s = Renderer::render(window);
    EXPECT_TRUE(near(s.pixelAt({ 50, 75 }), 255, 0, 0)) << show(s.pixelAt({ 50, 75 }));
    EXPECT_TRUE(near(s.pixelAt({ 50, 25 }), 0, 0, 128)) << "overlay drawn twice? " << show(s.pixelAt({ 50, 25 }));
    EXPECT_TRUE(near(s.pixelAt({ 50, 95 }), 255, 0, 0)) << "a later subview drawn over an overlay";
    window.removeOverlay(sheet.get());
    window.removeOverlay(dimming.get());
}

TEST_F(RendererTest, StatusBarTextFollowsItsStyle)
{
    root->setBackgroundColor(ui::Color::blackColor());
    gfx::StatusBar bar { false, true, "12:34" };
    Surface light = Renderer::render(*root, 1, ui::Color::blackColor(), bar);
    EXPECT_GT(countNear(light, { 0, 0, 100, 20 }, 255, 255, 255, 60), 10);
    EXPECT_EQ(countNear(light, { 0, 20, 100, 80 }, 255, 255, 255, 60), 0) << "status bar taller than 20 points";
    bar.hidden = true;
    Surface none = Renderer::render(*root, 1, ui::Color::blackColor(), bar);
    EXPECT_EQ(countNear(none, { 0, 0, 100, 20 }, 255, 255, 255, 60), 0);
}

TEST(Surface, WritesAPngThatReadsBackTheSame)
{
    testing_support::TempDir dir;
    Surface s({ 20, 10 }, 2);
    s.fill(ui::Color::whiteColor());
    {
        // The canvas lives in its own block so that it is gone before the surface is written out;
        // the other tests that draw on a canvas release theirs before reading too.
        auto canvas = s.canvas();
        canvas->fillRect({ 0, 0, 10, 10 }, ui::Color::rgb255(10, 200, 30));
        canvas->fillRect({ 10, 0, 10, 10 }, ui::Color::rgb255(0, 0, 255, 0.5));
    }
    std::string path = dir.file("shot.png");
    ASSERT_TRUE(s.writePng(path));
    auto back = Surface::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 40);
    EXPECT_EQ(back->pixelHeight(), 20);
    // These are device pixels: at scale 2 each rectangle is 20 pixels wide, so 5 falls in the
    // first and 30 in the second, where half-transparent blue over white gives about 127 in red
    // and green.
    EXPECT_EQ(back->pixel(5, 5), (Pixel { 10, 200, 30, 255 }));
    EXPECT_TRUE(near(back->pixel(30, 5), 127, 127, 255, 2)) << show(back->pixel(30, 5));
    EXPECT_FALSE(s.writePng(dir.file("no/such/folder/shot.png")));
    EXPECT_FALSE(Surface::readPng(dir.file("absent.png")));
}

TEST(Canvas, AlphaAppliesToAGroupNotToEachShape)
{
    Surface s({ 30, 10 });
    s.fill(ui::Color::whiteColor());
    {
        auto canvas = s.canvas();
        canvas->save();
        canvas->setAlpha(0.5);
        canvas->fillRect({ 0, 0, 20, 10 }, ui::Color::blackColor());
        // The two rectangles overlap from 10 to 20. Blended one by one, the overlap would come out
        // near 64 where a single layer gives 128.
        canvas->fillRect({ 10, 0, 20, 10 }, ui::Color::blackColor());
        canvas->restore();
    }
    // Overlapping shapes under one alpha look like one shape.
    EXPECT_EQ(s.pixel(5, 5), s.pixel(15, 5));
    EXPECT_TRUE(near(s.pixel(15, 5), 128, 128, 128, 2)) << show(s.pixel(15, 5));
}

TEST(Canvas, RectanglesFilledAsOneShapeGiveThePixelsOfOneFillEach)
{
    // Lights of a meter: fractional edges, gaps of one or two points, a part-transparent colour, drawn upright
    // and turned a quarter as a horizontal bar is, at one and two pixels a point.
    struct Case { double scale; bool turned; double inset; };
    for (auto const& [scale, turned, inset] : std::vector<Case> {
             { 1, false, 0.5 }, { 1, true, 1 }, { 2, false, 1 }, { 2, true, 0.5 } }) {
        SCOPED_TRACE(scale + (turned ? 10 : 0) + inset);
        // Each light is 7.3 tall before the inset, which opens a gap of twice the inset: with 0.5
        // the first ends at 7.0 and the next starts at 8.0. As the gap is at least one pixel, no
        // pixel is touched by two lights. Otherwise separate fills would blend the 0.37 colour
        // twice there and could differ from one fill.
        std::vector<ui::Rect> lights;
        for (int i = 0; i < 12; ++i)
            lights.push_back(ui::Rect(0.3, 7.3 * i + 0.2, 4, 7.3).insetBy(inset, inset));
        auto draw = [&](bool asOne) {
            Surface s({ 100, 100 }, scale);
            s.fill(ui::Color::whiteColor());
            auto canvas = s.canvas();
            if (turned) {
                // The turn alone would send x 0.8 to 3.8 (inset 0.5) to y -3.8 to -0.8, off the
                // surface; the shift brings the lights back to y 0.9 to 3.9.
                canvas->translate(0, 4.7);
                canvas->rotate(-std::numbers::pi / 2);
            }
            ui::Color const colour = ui::Color::rgb255(20, 120, 250, 0.37);
            if (asOne)
                canvas->fillRects(lights, colour);
            else
                for (auto const& r : lights)
                    canvas->fillRect(r, colour);
            canvas.reset();
            return s;
        };
        Surface each = draw(false), one = draw(true);
        int differing = 0, painted = 0;
        for (int y = 0; y < each.pixelHeight(); ++y)
            for (int x = 0; x < each.pixelWidth(); ++x) {
                differing += !(each.pixel(x, y) == one.pixel(x, y));
                painted += !(each.pixel(x, y) == (Pixel { 255, 255, 255, 255 }));
            }
        EXPECT_EQ(differing, 0);
        // Two blank surfaces would be equal as well, so some lights must have been painted.
        EXPECT_GT(painted, 100);
    }
}

TEST_F(RendererTest, ButtonImagesDarkenWhenPressedAndFadeWhenDisabled)
{
    auto button = ui::make<ui::Button>(ui::Rect { 15, 15, 70, 70 });
    button->setImage(ui::Image::named("record.png"));
    root->addSubview(button);
    auto centre = [&] { return Renderer::render(*root).pixelAt({ 50, 50 }); };

    Pixel normal = centre();
    EXPECT_TRUE(near(normal, 255, 59, 48)) << show(normal);
    button->setHighlighted(true);
    Pixel pressed = centre();
    EXPECT_LT(pressed.red, normal.red - 40) << show(pressed);
    // Highlighting is undone first, so that the fade is measured from the normal image: (59 + 255)
    // / 2 = 157 for green and about 151 for blue.
    button->setHighlighted(false);
    button->setEnabled(false);
    Pixel disabled = centre();
    EXPECT_TRUE(near(disabled, 255, 157, 151, 10)) << "half over white: " << show(disabled);
}

TEST_F(RendererTest, ASelectedCellShowsTheGreyOfItsSelectionStyle)
{
    struct Case { ui::CellSelectionStyle style; bool selected; int grey; };
    for (auto const& [style, selected, grey] : std::vector<Case> {
             { ui::CellSelectionStyle::Default, true, 217 }, { ui::CellSelectionStyle::Gray, true, 128 },
             { ui::CellSelectionStyle::None, true, 255 }, { ui::CellSelectionStyle::Gray, false, 255 } }) {
        SCOPED_TRACE(grey);
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->setFrame({ 0, 0, 100, 40 });
        // A clear cell lets the white root through, hence 255 wherever no selection colour is
        // drawn.
        cell->setBackgroundColor(ui::Color::clearColor());
        cell->setSelectionStyle(style);
        cell->setSelected(selected, false);
        root->addSubview(cell);
        Surface s = Renderer::render(*root);
        EXPECT_TRUE(near(s.pixelAt({ 50, 20 }), grey, grey, grey)) << show(s.pixelAt({ 50, 20 }));
        cell->removeFromSuperview();
    }
}

TEST_F(RendererTest, RedrawingADirtyRectangleOverOldPixelsGivesTheWholeRendersPixels)
{
    // Roots that hide the background and roots that let it show: through a translucent colour, past rounded
    // corners, or beyond a fractional edge of the picture.
    struct Case {
        char const* name;
        ui::Color color;
        double radius, scale;
        ui::Rect frame;
    };
    ui::Color const opaque = ui::Color::rgba(0.2, 0.4, 0.6);
    // The fractional frame is 50.5 * 1.5 = 75.75 pixels wide, so its last column is only partly
    // covered and the background shows in it.
    for (Case const& c : { Case { "opaque", opaque, 0, 2, { 0, 0, 50, 40 } },
                          Case { "translucent", opaque.withAlpha(0.5), 0, 2, { 0, 0, 50, 40 } },
                          Case { "rounded", opaque, 12, 2, { 0, 0, 50, 40 } },
                          Case { "fractional", opaque, 0, 1.5, { 0, 0, 50.5, 40 } } }) {
        SCOPED_TRACE(c.name);
        auto r = box(c.frame, c.color);
        r->layer().setCornerRadius(c.radius);
        r->addSubview(box({ 10, 10, 20, 10 }, ui::Color::redColor()));
        Surface whole = Renderer::render(*r, c.scale, ui::Color::greenColor());
        Surface kept = Renderer::render(*r, c.scale, ui::Color::greenColor());
        // Blue is neither the root's colour nor the background, so old pixels that are kept or
        // blended in show up as differences from the whole render.
        kept.fill(ui::Color::blueColor());   // old pixels everywhere
        gfx::PixelRect const all { 0, 0, kept.pixelWidth(), kept.pixelHeight() };
        Renderer::drawDirty(*r, kept, { all }, ui::Color::greenColor());
        int differing = 0;
        for (int y = 0; y < kept.pixelHeight(); ++y)
            for (int x = 0; x < kept.pixelWidth(); ++x) {
                Pixel a = whole.pixel(x, y), b = kept.pixel(x, y);
                differing += a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(RendererTest, AreasDrawnAgainAndAgainShowWhatTheViewsHoldEachTime)
{
    // More areas than the picture keeps surfaces for, drawn in turns, with the content changing between turns.
    auto r = box({ 0, 0, 40, 40 }, ui::Color::whiteColor());
    std::vector<std::shared_ptr<ui::View>> cells;
    for (int i = 0; i < 10; ++i) {
        cells.push_back(box({ double(i % 4) * 10, double(i / 4) * 10, 10, 10 }, ui::Color::blackColor()));
        r->addSubview(cells.back());
    }
    Surface kept = Renderer::render(*r, 2);
    for (int turn = 0; turn < 3; ++turn)
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(testing::Message() << "turn " << turn << " cell " << i);
            cells[std::size_t(i)]->setBackgroundColor(ui::Color::rgba(0.1 * i, 0.3 * turn, 1 - 0.1 * i));
            // Dirty areas are in device pixels: cell 5 sits at point (10, 10), which at scale 2 is
            // the 20 x 20 area from (20, 20).
            gfx::PixelRect const area { (i % 4) * 20, (i / 4) * 20, 20, 20 };
            // The opaque white root fills the picture, so the background colour given here cannot
            // show and need not match the one used by the whole render.
            Renderer::drawDirty(*r, kept, { area }, ui::Color::blackColor());
            Surface whole = Renderer::render(*r, 2);
            // The whole picture is compared after each step, so a stray write outside the area is
            // caught as well as stale content inside it.
            int differing = 0;
            for (int y = 0; y < kept.pixelHeight(); ++y)
                for (int x = 0; x < kept.pixelWidth(); ++x) {
                    Pixel a = whole.pixel(x, y), b = kept.pixel(x, y);
                    differing += a.red != b.red || a.green != b.green || a.blue != b.blue;
                }
            EXPECT_EQ(differing, 0);
        }
}
