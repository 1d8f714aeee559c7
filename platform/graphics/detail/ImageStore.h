#pragma once
#include <cairo.h>

#include <string>

#include "ui/Image.h"

namespace gfx::detail {

struct LoadedImage {
    cairo_surface_t* surface = nullptr;   // owned by the store; null when the image has no pixels
    double scale = 1;                     // pixels a point of this surface
};

// The pixels behind ui::Image values, read once per file and kept. At two pixels a point and more, NAME@2x.png
// beside NAME.png is preferred. Main thread.
LoadedImage loadImage(ui::Image const& image, double pixelScale);
// Logs a missing image's name the first time it is asked for; answers whether this was the first time.
bool noteMissingImage(std::string const& name);
// Tests: forget the kept pixels and the names already logged.
void clearImageStore();

}
