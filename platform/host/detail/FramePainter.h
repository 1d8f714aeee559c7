#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/Renderer.h"
#include "graphics/Surface.h"

namespace ui {
class Window;
}

namespace host::detail {

// Keeps the picture of the window between frames and draws again only what the window's views marked since the
// last frame (and the status bar when its text or style changed). Counts the frames it drew and their pixels.
// Main thread.
class FramePainter {
public:
    // Lays the tree out and answers whether a frame would draw anything (marks, a status bar change, another
    // window or size).
    bool needsFrame(ui::Window& window, double scale, gfx::StatusBar const& bar);
    // Draws what changed, or everything when `full`; answers the pixel rectangles drawn, none when nothing
    // changed.
    std::vector<gfx::PixelRect> paint(ui::Window& window, double scale, gfx::StatusBar const& bar, bool full = false);

    // Nothing of the picture is kept: the next frame draws everything.
    void invalidate() { m_surface.reset(); }
    gfx::Surface const* surface() const { return m_surface ? &*m_surface : nullptr; }
    std::uint64_t frames() const { return m_frames; }
    std::uint64_t pixels() const { return m_pixels; }

private:
    bool sameStatusBar(gfx::StatusBar const& bar) const;
    bool keptFits(ui::Window const& window, double scale) const;
    void layOut(ui::Window& window);

    std::optional<gfx::Surface> m_surface;
    ui::Window const* m_window = nullptr;
    gfx::StatusBar m_bar;
    std::uint64_t m_frames = 0;
    std::uint64_t m_pixels = 0;
    unsigned m_layoutRequests = 0;
};

// Pixel rectangles covering areas in points at `scale`, rounded out to whole pixels, kept inside `width` x
// `height`; overlapping ones are joined, and many become their bounding box.
std::vector<gfx::PixelRect> pixelRects(std::vector<ui::Rect> const& areas, double scale, int width, int height);

}
