/*
 * Loads a PNG with Cairo, paints it into a new ARGB32 surface of the asked pixel size, and copies
 * that surface out as RGBA bytes for a ui::Image. The source is released once painted and the
 * target once copied, so nothing is shared between calls.
 */
#include "graphics/ImageScaling.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace gfx {

std::optional<ui::Image> scaledToFill(std::string const& path, ui::Size size, double scale)
{
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    scale = scale > 0 ? scale : 1;
    cairo_surface_t* source = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return std::nullopt;
    }
    int const sw = cairo_image_surface_get_width(source);
    int const sh = cairo_image_surface_get_height(source);
    // Rounds partial pixels up, while the 1e-9 absorbs floating-point noise: a product of
    // 67.0000000001 stays 67 instead of growing to 68. Tiny sizes still get one pixel.
    int const w = std::max(1, int(std::ceil(size.width * scale - 1e-9)));
    int const h = std::max(1, int(std::ceil(size.height * scale - 1e-9)));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(target);
    if (sw > 0 && sh > 0) {
        // The larger ratio makes the picture cover both sides. A 100 x 50 source in a 60 x 60
        // target takes max(0.6, 1.2) = 1.2, is drawn 120 x 60, and starts at x = -30.
        double const f = std::max(double(w) / sw, double(h) / sh);
        cairo_translate(cr, (w - sw * f) / 2, (h - sh * f) / 2);
        cairo_scale(cr, f, f);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);

    // Cairo's native-endian premultiplied ARGB words into the RGBA bytes (premultiplied) ui::Image holds.
    auto rgba = std::make_shared<std::string>(std::size_t(w) * std::size_t(h) * 4, '\0');
    unsigned char const* data = cairo_image_surface_get_data(target);
    int const stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride, since Cairo decides how many bytes a row takes.
        auto const* row = reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < w; ++x) {
            std::uint32_t const p = row[x];
            std::size_t const i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            (*rgba)[i] = char((p >> 16) & 0xff);
            (*rgba)[i + 1] = char((p >> 8) & 0xff);
            (*rgba)[i + 2] = char(p & 0xff);
            (*rgba)[i + 3] = char((p >> 24) & 0xff);
        }
    }
    cairo_surface_destroy(target);
    return ui::Image::fromPixels(w, h, std::move(rgba), scale);
}

}
