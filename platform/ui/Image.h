#pragma once
#include <memory>
#include <string>

#include "ui/Geometry.h"

namespace ui {

// An image known by its name. named() resolves resources/images/<name>.png in the bundle; an absent file gives
// a null image that keeps its name (the renderer draws a placeholder, the tree dump shows the name). The pixels
// are read by the renderer; ui only knows the path and the pixel size from the PNG header. Main thread.
class Image {
public:
    Image() = default;   // no image at all
    // `name` with or without ".png"; a name that holds "/" or ".." gives a null image.
    static Image named(std::string const& name);
    // A PNG (or any file the renderer reads) at a path: photos, video frames.
    static Image fromFile(std::string const& path);
    // Pixels made by drawing (the renderer's offscreen canvas): RGBA, premultiplied, row by row.
    static Image fromPixels(int width, int height, std::shared_ptr<std::string const> rgba, double scale = 1);

    // The phone's image-name rule: `base` + "_ipad" on the pad idiom + "1" for the dark skin + ".png", from the
    // configured Device and `skin` (1 dark, 0 light). `imageName("bookmark", pad, dark)` is "bookmark_ipad1.png".
    static std::string imageName(std::string const& base, bool pad, bool darkSkin);
    static std::string imageName(std::string const& base, bool darkSkin);   // pad from Device::current()
    static Image forSkin(std::string const& base, bool darkSkin) { return named(imageName(base, darkSkin)); }

    bool isNull() const;                               // no file and no pixels behind it; the name may be set
    std::string const& name() const;                   // as asked, "" for none
    std::string const& path() const;                   // the resolved file, "" when absent
    Size size() const;                                 // in points (pixels / scale); 0x0 when absent
    double scale() const;
    std::shared_ptr<std::string const> pixels() const; // only for fromPixels images

    // Stretchable images: caps in points that are not stretched.
    Image resizable(EdgeInsets caps) const;
    EdgeInsets capInsets() const;

    // Rendering mode: template images are drawn in the tint colour.
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
    Image withRenderingMode(RenderingMode mode) const;
    RenderingMode renderingMode() const;

    bool operator==(Image const& other) const;
    explicit operator bool() const { return !isNull(); }

    // Tests: forget cached lookups after the bundle changed.
    static void clearCacheForTesting();

    struct Data;   // defined in Image.cpp

private:
    std::shared_ptr<Data const> m_data;
};

}
