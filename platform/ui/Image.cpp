/*
 * Turns a name, a path or ready-made pixels into small Image handles that share one Data block.
 * Each factory fills a fresh block and then holds it through a pointer to const, so a block is not
 * altered once handed out and copies of an Image are cheap. named() goes through a process-wide
 * map, while fromFile() and fromPixels() build anew on each call. A block with neither path nor
 * pixels is a null image, which is how failed lookups are reported.
 */
#include "ui/Image.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "ui/Screen.h"

namespace ui {

struct Image::Data {
    std::string name;
    std::string path;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1;
    EdgeInsets caps;
    RenderingMode mode = RenderingMode::Automatic;
    std::shared_ptr<std::string const> pixels;
};

namespace {

// Declared ahead because named() calls it; the definition stands at the end of the file.
std::map<std::string, std::shared_ptr<Image::Data const>>& cache();

// Width and height from a PNG's IHDR chunk; false when the file is no PNG.
bool readPngSize(std::string const& path, int& w, int& h)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // These 24 bytes hold the 8-byte signature, the chunk length at 8, the chunk type at 12, the
    // width at 16 and the height at 20.
    unsigned char b[24];
    bool ok = std::fread(b, 1, 24, f) == 24;
    std::fclose(f);
    static unsigned char const sig[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (!ok || std::equal(sig, sig + 8, b) == false || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
        return false;
    // Both numbers are stored high byte first: 00 00 01 40 gives 320.
    w = int((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]);
    h = int((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]);
    return w > 0 && h > 0;
}

double scaleFromName(std::string const& name)
{
    // The mark counts anywhere in the name, so "icon@2x" gives 2; a name with both marks counts as
    // 3.
    if (name.find("@3x") != std::string::npos)
        return 3;
    if (name.find("@2x") != std::string::npos)
        return 2;
    return 1;
}

}

Image Image::named(std::string const& requested)
{
    std::string name = requested;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        name.resize(name.size() - 4);
    auto& c = cache();
    // The key is the name as asked, so "star" and "star.png" have separate entries and each keeps
    // its own spelling in name().
    if (auto it = c.find(requested); it != c.end()) {
        Image img;
        img.m_data = it->second;
        return img;
    }
    auto d = std::make_shared<Data>();
    d->name = requested;
    // A slash or ".." could lead out of the images folder, and a zero byte would cut the path
    // short where fopen() reads it as a C string.
    bool safe = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos
        && name.find('\0') == std::string::npos;
    if (safe) {
        std::string path = fnd::Locations::bundle() + "/images/" + name + ".png";
        if (readPngSize(path, d->pixelWidth, d->pixelHeight)) {
            d->path = path;
            d->scale = scaleFromName(name);
        }
    }
    // Misses are stored too, so a file added later under this name is not seen until
    // clearCacheForTesting().
    c[requested] = d;
    Image img;
    img.m_data = d;
    return img;
}

Image Image::fromFile(std::string const& path)
{
    auto d = std::make_shared<Data>();
    d->name = path;
    if (readPngSize(path, d->pixelWidth, d->pixelHeight))
        d->path = path;
    else if (fnd::FileManager::exists(path) && !fnd::FileManager::isDirectory(path))
        d->path = path;   // another format: the renderer reads it, the size stays unknown
    Image img;
    img.m_data = d;
    return img;
}

Image Image::fromPixels(int width, int height, std::shared_ptr<std::string const> rgba, double scale)
{
    auto d = std::make_shared<Data>();
    // Four bytes per pixel: 10 by 10 needs at least 400. The product is taken in size_t because
    // int could overflow. Input that fails the test gives a null image.
    if (rgba && width > 0 && height > 0 && rgba->size() >= std::size_t(width) * std::size_t(height) * 4) {
        d->pixelWidth = width;
        d->pixelHeight = height;
        d->pixels = std::move(rgba);
        d->scale = scale > 0 ? scale : 1;
    }
    Image img;
    img.m_data = d;
    return img;
}

std::string Image::imageName(std::string const& base, bool pad, bool darkSkin)
{
    return base + (pad ? "_ipad" : "") + (darkSkin ? "1" : "") + ".png";
}

std::string Image::imageName(std::string const& base, bool darkSkin)
{
    return imageName(base, Device::current().isPad(), darkSkin);
}

bool Image::isNull() const
{
    return !m_data || (m_data->path.empty() && !m_data->pixels);
}

std::string const& Image::name() const
{
    static std::string const empty;
    return m_data ? m_data->name : empty;
}

std::string const& Image::path() const
{
    static std::string const empty;
    return m_data ? m_data->path : empty;
}

Size Image::size() const
{
    // A 120-pixel width at scale 2 gives 60 points.
    if (!m_data || isNull())
        return {};
    return { m_data->pixelWidth / m_data->scale, m_data->pixelHeight / m_data->scale };
}

double Image::scale() const
{
    return m_data ? m_data->scale : 1;
}

std::shared_ptr<std::string const> Image::pixels() const
{
    return m_data ? m_data->pixels : nullptr;
}

Image Image::resizable(EdgeInsets caps) const
{
    // The block may be shared with the cache and other handles, so the change goes into a copy; an
    // Image without a block starts from a blank one.
    auto d = std::make_shared<Data>(m_data ? *m_data : Data {});
    d->caps = caps;
    Image img;
    img.m_data = d;
    return img;
}

EdgeInsets Image::capInsets() const
{
    return m_data ? m_data->caps : EdgeInsets {};
}

Image Image::withRenderingMode(RenderingMode mode) const
{
    auto d = std::make_shared<Data>(m_data ? *m_data : Data {});
    d->mode = mode;
    Image img;
    img.m_data = d;
    return img;
}

Image::RenderingMode Image::renderingMode() const
{
    return m_data ? m_data->mode : RenderingMode::Automatic;
}

bool Image::operator==(Image const& o) const
{
    if (m_data == o.m_data)
        return true;
    if (!m_data || !o.m_data)
        return false;
    // Pixels are compared by pointer, so equal bytes in two buffers count as different.
    return m_data->name == o.m_data->name && m_data->path == o.m_data->path && m_data->pixels == o.m_data->pixels
        && m_data->caps == o.m_data->caps && m_data->mode == o.m_data->mode;
}

void Image::clearCacheForTesting()
{
    cache().clear();
}

namespace {

std::map<std::string, std::shared_ptr<Image::Data const>>& cache()
{
    static std::map<std::string, std::shared_ptr<Image::Data const>> c;
    return c;
}

}

}
