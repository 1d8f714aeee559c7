/*
 * Finds colours by name in a fixed table and writes a colour as hex text.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace ui {

std::optional<Color> Color::named(std::string const& name)
{
    static std::map<std::string, Color> const table {
        { "clear", clearColor() }, { "black", blackColor() }, { "white", whiteColor() },
        { "darkGray", darkGrayColor() }, { "lightGray", lightGrayColor() }, { "gray", grayColor() },
        { "red", redColor() }, { "green", greenColor() }, { "blue", blueColor() }, { "yellow", yellowColor() },
        { "orange", orangeColor() }, { "cyan", cyanColor() }, { "magenta", magentaColor() },
        { "purple", purpleColor() }, { "brown", brownColor() },
        { "groupTableViewBackground", groupTableViewBackground() },
    };
    std::string key = name;
    // "redColor" and "red" meet at the same key. The size test leaves the bare word "Color" as it
    // is, which then finds nothing.
    if (key.size() > 5 && key.compare(key.size() - 5, 5, "Color") == 0)
        key.resize(key.size() - 5);
    auto it = table.find(key);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::string Color::hex() const
{
    // Clamping first keeps each component within two hex digits; 0.5 gives 127.5, rounded to 128
    // and written "80".
    auto c = [](double v) { return unsigned(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c(r), c(g), c(b), c(a));
    return buf;
}

}
