#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Canvas.h"
#include "ui/Color.h"
#include "ui/Geometry.h"

namespace gfx {

// One pixel, straight (not premultiplied) 8-bit components.
struct Pixel {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(Pixel const&) const = default;
};

// A rectangle of whole pixels, top left origin.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(PixelRect const&) const = default;
};

// Pixels to draw into, in memory: the window's back buffer, a screenshot, a test's picture. Drawing is in points;
// `scale` pixels make a point. Main thread (or one thread at a time).
class Surface {
public:
    // A transparent surface of the size in points, at `scale` pixels a point (sizes rounded up).
    Surface(ui::Size points, double scale = 1);
    ~Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;

    // A PNG file read back (scale 1); nullopt when it cannot be read.
    static std::optional<Surface> readPng(std::string const& path);

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;
    ui::Size pointSize() const;

    // A canvas over the whole surface, origin top left, in points. The surface must outlive it.
    std::unique_ptr<ui::Canvas> canvas();
    // A canvas in the same points that reaches only the pixels of `area` (clipped to the surface).
    std::unique_ptr<ui::Canvas> canvas(PixelRect area);
    void fill(ui::Color const& color);

    Pixel pixel(int x, int y) const;           // (0,0,0,0) outside
    Pixel pixelAt(ui::Point point) const;      // the pixel under a point
    // Writes the surface as a PNG file, atomically; false when it cannot be written.
    bool writePng(std::string const& path) const;

    // Premultiplied 32-bit pixels, native-endian ARGB (B, G, R, A in memory on little-endian machines).
    std::uint8_t const* data() const;
    int stride() const;

private:
    struct Impl;
    explicit Surface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
