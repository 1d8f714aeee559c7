/*
 * Turns a window's damage into a few pixel rectangles and has the renderer redraw them on a kept
 * surface. Both needsFrame() and paint() lay the tree out first, then compare window, size, scale
 * and status bar with what the last paint() stored. paint() collects the damage, lets pixelRects()
 * round, clip and merge it, and returns the rectangles so that the caller can show the same areas.
 */
#include "host/detail/FramePainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/Window.h"

namespace host::detail {

namespace {

// In points: at scale 2, a changed status bar redraws a strip 40 pixels high.
constexpr double kStatusBarHeight = 20;
// Past this many rectangles one bounding box draws faster than the pieces.
constexpr std::size_t kMostRects = 8;

// Touching edges count as overlap: a rectangle ending at x 10 meets one starting at 10.
bool overlap(gfx::PixelRect const& a, gfx::PixelRect const& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

gfx::PixelRect join(gfx::PixelRect const& a, gfx::PixelRect const& b)
{
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Each rectangle walks the whole tree once: two near ones (the bars of a meter) draw faster as one box that
// adds at most half their area.
bool worthJoining(gfx::PixelRect const& a, gfx::PixelRect const& b)
{
    auto area = [](gfx::PixelRect const& r) { return std::int64_t(r.width) * std::int64_t(r.height); };
    // Two 10x10 squares 5 pixels apart have a 25x10 box: 500 <= 600, so they join. At 15 apart the
    // box is 35x10: 700 > 600, so they stay separate.
    return overlap(a, b) || 2 * area(join(a, b)) <= 3 * (area(a) + area(b));
}

// As gfx::Surface sizes itself.
int pixelsAcross(double points, double scale)
{
    // The small subtraction keeps a rounding error from adding a pixel. The result must match the
    // surface's real size, or keptFits() would fail each time and every frame would be drawn in
    // full.
    return std::max(1, static_cast<int>(std::ceil(points * scale - 1e-9)));
}

}

std::vector<gfx::PixelRect> pixelRects(std::vector<ui::Rect> const& areas, double scale, int width, int height)
{
    std::vector<gfx::PixelRect> rects;
    for (auto const& a : areas) {
        // At scale 1.5, points 1 to 3 span 1.5 to 4.5 and so cover pixels 1 up to 5.
        int x0 = std::max(0, static_cast<int>(std::floor(a.minX() * scale)));
        int y0 = std::max(0, static_cast<int>(std::floor(a.minY() * scale)));
        int x1 = std::min(width, static_cast<int>(std::ceil(a.maxX() * scale)));
        int y1 = std::min(height, static_cast<int>(std::ceil(a.maxY() * scale)));
        if (x1 > x0 && y1 > y0)
            rects.push_back({ x0, y0, x1 - x0, y1 - y0 });
    }
    // The search restarts after each join, since the larger box may now reach rectangles already
    // compared. Each join removes one, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < rects.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < rects.size() && !joined; ++j)
                if (worthJoining(rects[i], rects[j])) {
                    rects[i] = join(rects[i], rects[j]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
    }
    if (rects.size() > kMostRects) {
        gfx::PixelRect all = rects.front();
        for (auto const& r : rects)
            all = join(all, r);
        rects = { all };
    }
    return rects;
}

bool FramePainter::sameStatusBar(gfx::StatusBar const& bar) const
{
    // While both bars are hidden, a new time or style causes no frame.
    return bar.hidden == m_bar.hidden && (bar.hidden || (bar.lightContent == m_bar.lightContent && bar.time == m_bar.time));
}

bool FramePainter::keptFits(ui::Window const& window, double scale) const
{
    ui::Size points = window.bounds().size;
    // The stored window pointer is only compared, never followed.
    return m_surface && m_window == &window && m_surface->pixelWidth() == pixelsAcross(points.width, scale)
        && m_surface->pixelHeight() == pixelsAcross(points.height, scale) && m_surface->scale() == scale;
}

void FramePainter::layOut(ui::Window& window)
{
    // Walking the whole tree on every turn of the run loop costs more than the rest of an idle turn.
    unsigned requests = ui::View::layoutRequests();
    if (requests == m_layoutRequests && &window == m_window)
        return;
    // Stores the count read before the layout, so a request made during layoutTree() leads to
    // another pass next time.
    m_layoutRequests = requests;
    window.layoutTree();
}

bool FramePainter::needsFrame(ui::Window& window, double scale, gfx::StatusBar const& bar)
{
    layOut(window);
    return !keptFits(window, scale) || window.hasDamage() || !sameStatusBar(bar);
}

std::vector<gfx::PixelRect> FramePainter::paint(ui::Window& window, double scale, gfx::StatusBar const& bar, bool full)
{
    layOut(window);
    ui::Size points = window.bounds().size;
    if (!keptFits(window, scale)) {
        m_surface.emplace(points, scale);
        full = true;
    }
    // Collected for a full frame too, as that frame covers these marks.
    std::vector<ui::Rect> areas = window.takeDamage();
    if (!sameStatusBar(bar))
        areas.push_back({ 0, 0, points.width, kStatusBarHeight });
    int width = m_surface->pixelWidth(), height = m_surface->pixelHeight();
    std::vector<gfx::PixelRect> rects = full ? std::vector<gfx::PixelRect> { { 0, 0, width, height } }
                                             : pixelRects(areas, scale, width, height);
    // Updated only after the comparisons above, which need the previous values.
    m_window = &window;
    m_bar = bar;
    if (rects.empty())
        return rects;
    gfx::Renderer::drawDirty(window, *m_surface, rects, ui::Color::blackColor(), bar);
    ++m_frames;
    // The rectangles no longer overlap here, so no pixel counts twice within a frame.
    for (auto const& r : rects)
        m_pixels += std::uint64_t(r.width) * std::uint64_t(r.height);
    return rects;
}

}
