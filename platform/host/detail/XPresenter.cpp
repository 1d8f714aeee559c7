#include "host/detail/XPresenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

namespace host::detail {

namespace {

// Whether the display keeps pixels of `depth` in 32 bits.
bool thirtyTwoBitsAt(Display* display, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            found = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return found;
}

}

std::unique_ptr<XPresenter> XPresenter::make(void* display, unsigned long window)
{
    auto* d = static_cast<Display*>(display);
    if (!d || !window)
        return nullptr;
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(d, window, &attributes) || !attributes.visual)
        return nullptr;
    Visual const& v = *attributes.visual;
    // The picture's native-endian ARGB words are such pixels: red, green and blue in the low 24 bits (a direct
    // colour visual takes them as they are too, as for SDL's own window surface).
    if ((v.c_class != TrueColor && v.c_class != DirectColor) || v.red_mask != 0xff0000 || v.green_mask != 0xff00 || v.blue_mask != 0xff
        || (attributes.depth != 24 && attributes.depth != 32) || !thirtyTwoBitsAt(d, attributes.depth))
        return nullptr;
    std::unique_ptr<XPresenter> p(new XPresenter());
    p->m_display = d;
    p->m_window = window;
    p->m_depth = attributes.depth;
    p->m_masks[0] = v.red_mask;
    p->m_masks[1] = v.green_mask;
    p->m_masks[2] = v.blue_mask;
    p->m_gc = XCreateGC(d, window, 0, nullptr);
    if (!p->m_gc)
        return nullptr;
    return p;
}

XPresenter::~XPresenter()
{
    if (m_gc)
        XFreeGC(static_cast<Display*>(m_display), static_cast<GC>(m_gc));
}

void XPresenter::show(gfx::Surface const& picture, std::vector<gfx::PixelRect> const& rects)
{
    auto* d = static_cast<Display*>(m_display);
    // The picture itself, described to Xlib: its words in this machine's byte order, which Xlib turns into the
    // server's where the two differ.
    XImage image {};
    image.width = picture.pixelWidth();
    image.height = picture.pixelHeight();
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.data()));
    image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = m_depth;
    image.bytes_per_line = picture.stride();
    image.bits_per_pixel = 32;
    image.red_mask = m_masks[0];
    image.green_mask = m_masks[1];
    image.blue_mask = m_masks[2];
    if (!XInitImage(&image))
        return;
    bool sent = false;
    for (auto const& r : rects) {
        int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        int x1 = std::min(r.x + r.width, image.width), y1 = std::min(r.y + r.height, image.height);
        if (x1 <= x0 || y1 <= y0)
            continue;
        XPutImage(d, m_window, static_cast<GC>(m_gc), &image, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
        sent = true;
    }
    if (sent)
        XFlush(d);
}

}
