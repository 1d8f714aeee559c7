/*
 * Keeps an ARGB32 picture in memory, hands out Cairo canvases that draw on it in points, reads
 * single pixels back and moves whole pictures from and to PNG files. Both ways of getting a canvas
 * end in a CairoCanvas that owns its Cairo context; the one for an area draws through a smaller
 * surface laid over the same bytes and kept for the next frame. Several Cairo surfaces can
 * therefore share one block of memory, which is why the main surface is flushed before its bytes
 * are reached in another way.
 */
#include "graphics/Surface.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "graphics/detail/CairoCanvas.h"

namespace gfx {

struct Surface::Impl {
    cairo_surface_t* surface = nullptr;
    double scale = 1;
    // Surfaces over parts of the pixels, kept: the same few areas (a meter, a clock) are drawn again frame after
    // frame. The newest last.
    std::vector<std::pair<PixelRect, cairo_surface_t*>> parts;

    // The parts go first: they point into the pixels of `surface` without holding a reference to
    // it.
    ~Impl()
    {
        for (auto& [rect, part] : parts)
            cairo_surface_destroy(part);
        if (surface)
            cairo_surface_destroy(surface);
    }

    // A surface over the pixels of `r` (inside the picture, not empty), with a reference for the caller.
    cairo_surface_t* part(PixelRect const& r)
    {
        constexpr std::size_t kKept = 8;
        for (auto it = parts.begin(); it != parts.end(); ++it)
            if (it->first == r) {
                // Moves the hit to the back and closes the gap, so the front is the part unused
                // for longest.
                std::rotate(it, it + 1, parts.end());
                cairo_surface_t* kept = parts.back().second;
                // The pixels may have changed through the main surface or an overlapping part
                // since this one was last used.
                cairo_surface_mark_dirty(kept);
                return cairo_surface_reference(kept);
            }
        int stride = cairo_image_surface_get_stride(surface);
        // For r = { 10, 20, 30, 5 } and a stride of 400 bytes the first pixel is 20 * 400 + 10 * 4
        // = 8040 bytes in. The part keeps the stride of the whole picture, so its rows step over
        // the pixels beside it.
        unsigned char* pixels = cairo_image_surface_get_data(surface) + std::ptrdiff_t(r.y) * stride + std::ptrdiff_t(r.x) * 4;
        cairo_surface_t* made = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, r.width, r.height, stride);
        // Coordinates stay those of the whole picture: device pixel (r.x, r.y) falls on the part's
        // first pixel.
        cairo_surface_set_device_offset(made, -r.x, -r.y);
        if (parts.size() == kKept) {
            // Drops only the reference of the list; a canvas still drawing on this part holds its
            // own.
            cairo_surface_destroy(parts.front().second);
            parts.erase(parts.begin());
        }
        parts.emplace_back(r, made);
        return cairo_surface_reference(made);
    }
};

Surface::Surface(ui::Size points, double scale) : m_impl(std::make_unique<Impl>())
{
    // A zero, negative or NaN scale becomes 1, since pointSize() divides by it.
    m_impl->scale = scale > 0 ? scale : 1;
    // The small subtraction absorbs rounding noise: a product of 7.000000000000001 gives 7 pixels,
    // not 8, while 20.4 still gives 21. An empty size gives one pixel.
    int w = std::max(1, static_cast<int>(std::ceil(points.width * m_impl->scale - 1e-9)));
    int h = std::max(1, static_cast<int>(std::ceil(points.height * m_impl->scale - 1e-9)));
    m_impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

Surface::Surface(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here because Impl must be a complete type for unique_ptr to delete it. A moved-from
// Surface has no Impl and can only be assigned to or destroyed.
Surface::~Surface() = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;

std::optional<Surface> Surface::readPng(std::string const& path)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // Cairo reports a failure through an error surface rather than null, and that one is
        // released like any other.
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    // Keep one pixel format whatever the file held.
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                               cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(impl->surface);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return Surface(std::move(impl));
}

int Surface::pixelWidth() const
{
    return cairo_image_surface_get_width(m_impl->surface);
}

int Surface::pixelHeight() const
{
    return cairo_image_surface_get_height(m_impl->surface);
}

double Surface::scale() const
{
    return m_impl->scale;
}

ui::Size Surface::pointSize() const
{
    return { pixelWidth() / m_impl->scale, pixelHeight() / m_impl->scale };
}

std::unique_ptr<ui::Canvas> Surface::canvas()
{
    cairo_t* cr = cairo_create(m_impl->surface);
    cairo_scale(cr, m_impl->scale, m_impl->scale);
    return std::make_unique<detail::CairoCanvas>(cr, m_impl->scale, detail::CairoCanvas::Context::Owned);
}

std::unique_ptr<ui::Canvas> Surface::canvas(PixelRect area)
{
    // Clamping the far edges to at least x0 and y0 turns a negative size into an empty area. On a
    // surface 100 pixels wide, x = -10 with width 30 becomes 0 to 20.
    int x0 = std::clamp(area.x, 0, pixelWidth()), y0 = std::clamp(area.y, 0, pixelHeight());
    int x1 = std::clamp(area.x + area.width, x0, pixelWidth()), y1 = std::clamp(area.y + area.height, y0, pixelHeight());
    // A surface over the same pixels, only as large as the area: its edges bound the drawing as the whole
    // surface's do, so the pixels inside come out as a drawing of everything gives them (a clip would not).
    cairo_surface_flush(m_impl->surface);
    cairo_surface_mark_dirty(m_impl->surface);
    cairo_surface_t* part = nullptr;
    if (x1 <= x0 || y1 <= y0) {
        // Nothing of the area is visible, but the caller still gets a working canvas; it draws on
        // a scratch pixel that is thrown away with it.
        part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_surface_set_device_offset(part, -x0, -y0);
    } else {
        part = m_impl->part({ x0, y0, x1 - x0, y1 - y0 });
    }
    cairo_t* cr = cairo_create(part);
    // The context holds its own reference, so the part lives as long as the canvas does.
    cairo_surface_destroy(part);
    cairo_scale(cr, m_impl->scale, m_impl->scale);
    return std::make_unique<detail::CairoCanvas>(cr, m_impl->scale, detail::CairoCanvas::Context::Owned);
}

void Surface::fill(ui::Color const& c)
{
    cairo_t* cr = cairo_create(m_impl->surface);
    // SOURCE replaces the pixels, alpha included; the default operator would blend a translucent
    // color with what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
    cairo_destroy(cr);
}

Pixel Surface::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    cairo_surface_flush(m_impl->surface);
    auto const* row = cairo_image_surface_get_data(m_impl->surface) + y * stride();
    std::uint32_t v = reinterpret_cast<std::uint32_t const*>(row)[x];
    std::uint8_t a = v >> 24;
    auto unpremultiply = [a](std::uint32_t c) -> std::uint8_t {
        c &= 0xff;
        // Rounds to nearest by adding half the divisor: component 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. Alpha 0 has no color to recover and gives 0.
        return a ? static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)) : 0;
    };
    return { unpremultiply(v >> 16), unpremultiply(v >> 8), unpremultiply(v), a };
}

Pixel Surface::pixelAt(ui::Point p) const
{
    // floor, not a plain cast: -0.25 must become pixel -1, which is outside, and not pixel 0.
    return pixel(static_cast<int>(std::floor(p.x * m_impl->scale)), static_cast<int>(std::floor(p.y * m_impl->scale)));
}

bool Surface::writePng(std::string const& path) const
{
    // The temporary file sits beside the target so that rename() stays within one file system and
    // replaces the target in one step; the process id keeps two processes apart.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    cairo_surface_flush(m_impl->surface);
    if (cairo_surface_write_to_png(m_impl->surface, tmp.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::uint8_t const* Surface::data() const
{
    // Finishes pending drawing before the bytes are read. Rows are stride() bytes apart, and the
    // pointer belongs to the surface.
    cairo_surface_flush(m_impl->surface);
    return cairo_image_surface_get_data(m_impl->surface);
}

int Surface::stride() const
{
    return cairo_image_surface_get_stride(m_impl->surface);
}

}
