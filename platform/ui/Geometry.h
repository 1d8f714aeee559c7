#pragma once
#include <cmath>

namespace ui {

// Points, sizes and rectangles in points, y growing downwards, as the screens lay them out.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(Point const&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(Size const&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(EdgeInsets const&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin { x, y }, size { w, h } {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return { midX(), midY() }; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open on the far edges, as the phone's containment test.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(Rect const& r) const
    {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY()
            && r.minY() < maxY();
    }
    Rect intersection(Rect const& r) const;
    // The smallest rectangle holding both; an empty one adds nothing.
    Rect united(Rect const& r) const;
    Rect insetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy }; }
    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    Rect inset(EdgeInsets const& i) const
    {
        return { origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom };
    }

    bool operator==(Rect const&) const = default;
};

// An affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians);
    static AffineTransform scale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }

    bool isIdentity() const { return *this == AffineTransform {}; }
    // `this` applied first, then `other`.
    AffineTransform concat(AffineTransform const& other) const;
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform inverted() const;   // identity when not invertible
    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    // The bounding box of the transformed rectangle.
    Rect apply(Rect const& r) const;

    bool operator==(AffineTransform const&) const = default;
};

// Comparison with a tolerance for values that went through trigonometry.
bool nearlyEqual(Rect const& a, Rect const& b, double epsilon = 1e-6);

}
