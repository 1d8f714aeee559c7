#pragma once
#include <optional>
#include <string>

#include "ui/Geometry.h"
#include "ui/Image.h"

namespace gfx {

// The PNG file at `path` scaled to fill `size` points at `scale` pixels a point: the picture covers the whole box
// with its proportions kept, centred, what overflows cut off. nullopt when the file cannot be read as a PNG. Any
// thread.
std::optional<ui::Image> scaledToFill(std::string const& path, ui::Size size, double scale = 1);

}
