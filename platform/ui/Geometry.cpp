/*
 * Implements the rectangle and transform arithmetic that is too long for the header, returning new
 * values and leaving the operands as they were.
 */
#include "ui/Geometry.h"

#include <algorithm>

namespace ui {

// Rectangles that merely touch, such as 0 to 10 and 10 to 20, give the zero rectangle at the
// origin.
Rect Rect::intersection(Rect const& r) const
{
    double x0 = std::max(minX(), r.minX());
    double y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX());
    double y1 = std::min(maxY(), r.maxY());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect Rect::united(Rect const& r) const
{
    if (r.isEmpty())
        return *this;
    if (isEmpty())
        return r;
    double x0 = std::min(minX(), r.minX());
    double y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX());
    double y1 = std::max(maxY(), r.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

// As y grows downwards, a positive angle turns clockwise on screen.
AffineTransform AffineTransform::rotation(double radians)
{
    double c = std::cos(radians);
    double s = std::sin(radians);
    return { c, s, -s, c, 0, 0 };
}

// The second transform also acts on the first's offset: translation(10, 0).concat(scale(2, 2)) has
// tx 20.
AffineTransform AffineTransform::concat(AffineTransform const& o) const
{
    return {
        a * o.a + b * o.c,
        a * o.b + b * o.d,
        c * o.a + d * o.c,
        c * o.b + d * o.d,
        tx * o.a + ty * o.c + o.tx,
        tx * o.b + ty * o.d + o.ty,
    };
}

AffineTransform AffineTransform::inverted() const
{
    double det = a * d - b * c;
    // The limit is on the determinant, so a scale of 1e-7 on both axes (1e-14) also yields
    // identity.
    if (std::fabs(det) < 1e-12)
        return {};
    return { d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det };
}

// Under rotation any corner may become an extreme, so all four are transformed.
Rect AffineTransform::apply(Rect const& r) const
{
    Point p[4] = { apply(Point { r.minX(), r.minY() }), apply(Point { r.maxX(), r.minY() }),
                   apply(Point { r.minX(), r.maxY() }), apply(Point { r.maxX(), r.maxY() }) };
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto const& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

// The comparison is strict, so a tolerance of 0 makes even equal rectangles differ.
bool nearlyEqual(Rect const& a, Rect const& b, double e)
{
    return std::fabs(a.x() - b.x()) < e && std::fabs(a.y() - b.y()) < e && std::fabs(a.width() - b.width()) < e
        && std::fabs(a.height() - b.height()) < e;
}

}
