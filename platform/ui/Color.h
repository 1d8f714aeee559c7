/*
 * Holds a colour as a plain value, with factories for fixed colours, a lookup by name and a hex
 * form. The factories go through the same four components, so a named colour is no different from
 * one built by hand. Components are not clamped on the way in; hex() does that when it writes
 * them.
 */
#pragma once
#include <optional>
#include <string>

namespace ui {

// A colour as four components from 0 to 1. The default colour is clear (all zero).
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;

    // Only the colour channels are divided by 255; alpha is already 0 to 1. A green of 122 becomes
    // about 0.478.
    static Color rgb255(double red, double green, double blue, double alpha = 1)
    {
        return { red / 255, green / 255, blue / 255, alpha };
    }
    static Color rgba(double red, double green, double blue, double alpha = 1) { return { red, green, blue, alpha }; }
    static Color white(double level, double alpha = 1) { return { level, level, level, alpha }; }

    static Color clearColor() { return {}; }
    static Color blackColor() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color darkGrayColor() { return white(1.0 / 3); }
    static Color lightGrayColor() { return white(2.0 / 3); }
    static Color grayColor() { return white(0.5); }
    static Color redColor() { return { 1, 0, 0, 1 }; }
    static Color greenColor() { return { 0, 1, 0, 1 }; }
    static Color blueColor() { return { 0, 0, 1, 1 }; }
    static Color yellowColor() { return { 1, 1, 0, 1 }; }
    static Color orangeColor() { return { 1, 0.5, 0, 1 }; }
    static Color cyanColor() { return { 0, 1, 1, 1 }; }
    static Color magentaColor() { return { 1, 0, 1, 1 }; }
    static Color purpleColor() { return { 0.5, 0, 0.5, 1 }; }
    static Color brownColor() { return { 0.6, 0.4, 0.2, 1 }; }
    static Color groupTableViewBackground() { return rgb255(239, 239, 244); }
    // The system's default tint (buttons, switches, sliders).
    static Color systemBlue() { return rgb255(0, 122, 255); }

    // "redColor", "whiteColor", "clearColor" (with or without "Color"); nullopt when unknown.
    static std::optional<Color> named(std::string const& name);

    // Replaces the alpha and does not multiply it with the old one.
    Color withAlpha(double alpha) const { return { r, g, b, alpha }; }
    // Looks at alpha alone, so a red with alpha 0 is clear too, although it does not equal
    // clearColor().
    bool isClear() const { return a <= 0; }
    // "#rrggbbaa", for the tree dump.
    std::string hex() const;

    bool operator==(Color const&) const = default;
};

}
