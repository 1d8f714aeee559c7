/*
 * Turns image values into Cairo surfaces and keeps them, so that later draws reuse what was
 * decoded once. loadImage tries pixels held in memory, then the double-density file, then the
 * plain one; surfaces and noted names sit in one process-wide store. Callers borrow the surfaces:
 * clearing the store gives up its references, so a surface must not be used after that without a
 * reference of one's own.
 */
#include "graphics/detail/ImageStore.h"

#include <map>
#include <set>

#include "foundation/Log.h"

namespace gfx::detail {

namespace {

struct Store {
    std::map<std::string, cairo_surface_t*> byPath;
    // Keyed by the buffer's address, not its bytes. The key shares ownership, so the address
    // cannot come back for other pixels while the entry lives.
    std::map<std::shared_ptr<std::string const>, cairo_surface_t*> byPixels;
    std::set<std::string> missing;

    ~Store() { clear(); }
    void clear()
    {
        for (auto& [path, s] : byPath)
            if (s)
                cairo_surface_destroy(s);
        for (auto& [pixels, s] : byPixels)
            cairo_surface_destroy(s);
        byPath.clear();
        byPixels.clear();
        missing.clear();
    }
};

Store& store()
{
    static Store s;
    return s;
}

cairo_surface_t* readPng(std::string const& path)
{
    auto& cache = store().byPath;
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        s = nullptr;
    }
    // A failed read is stored as null and answered from the cache next time, which is why clear()
    // tests for null here.
    cache[path] = s;
    return s;
}

std::string doubleScalePath(std::string const& path)
{
    auto dot = path.rfind(".png");
    if (dot == std::string::npos || dot + 4 != path.size() || path.find("@2x") != std::string::npos)
        return {};
    return path.substr(0, dot) + "@2x.png";
}

}

LoadedImage loadImage(ui::Image const& image, double pixelScale)
{
    if (auto pixels = image.pixels()) {
        auto& cache = store().byPixels;
        auto it = cache.find(pixels);
        if (it == cache.end()) {
            // Rounds to the nearest pixel: 3.3 points at scale 3 is 9.9, plus 0.5, cut to 10.
            int w = static_cast<int>(image.size().width * image.scale() + 0.5);
            int h = static_cast<int>(image.size().height * image.scale() + 0.5);
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_surface_flush(s);
            unsigned char* dst = cairo_image_surface_get_data(s);
            int stride = cairo_image_surface_get_stride(s);
            // RGBA bytes, premultiplied, into Cairo's native-endian ARGB words.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
                    // A buffer too short for w * h pixels ends the copy; the remaining pixels stay
                    // transparent, as Cairo creates them.
                    if (i + 3 >= pixels->size())
                        break;
                    auto px = reinterpret_cast<std::uint32_t*>(dst + y * stride) + x;
                    auto c = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*pixels)[i + k])); };
                    *px = (c(3) << 24) | (c(0) << 16) | (c(1) << 8) | c(2);
                }
            cairo_surface_mark_dirty(s);
            it = cache.emplace(pixels, s).first;
        }
        return { it->second, image.scale() };
    }
    std::string const& path = image.path();
    if (path.empty())
        return {};
    if (pixelScale >= 1.5) {
        std::string hi = doubleScalePath(path);
        // A missing double-density file is remembered as missing too: no look at the disk on every draw.
        if (!hi.empty())
            if (auto s = readPng(hi))
                return { s, 2 };
    }
    if (auto s = readPng(path))
        return { s, image.scale() > 0 ? image.scale() : 1 };
    return {};
}

bool noteMissingImage(std::string const& name)
{
    if (!store().missing.insert(name).second)
        return false;
    fnd::log("missing image %@", name);
    return true;
}

void clearImageStore()
{
    store().clear();
}

}
