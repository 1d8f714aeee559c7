/*
 * Builds outlines as a flat list of move, line, curve and close elements, and measures the box
 * around their points. The static shapes are put together with the same member calls that other
 * code can make, so arcs and ellipses end up as cubic curves in that list. A path needs a current
 * point before anything else is added, so drawing on an empty path first adds a move. Y grows
 * downwards, so a growing angle turns clockwise on screen.
 */
#include "ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace ui {

Path Path::rect(Rect const& r)
{
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(Rect const& r, double radius)
{
    // At most half the shorter side, so that neighbouring corners never overlap: a 100 by 20
    // rectangle asked for radius 30 gets 10.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0)
        return rect(r);
    Path p;
    double const half = M_PI / 2;
    p.moveTo({ r.minX() + radius, r.minY() });
    // Each arc first draws a line from the current point to its own start, which gives the
    // straight edges; close() adds the last one, on the left.
    p.addArc({ r.maxX() - radius, r.minY() + radius }, radius, -half, 0, true);
    p.addArc({ r.maxX() - radius, r.maxY() - radius }, radius, 0, half, true);
    p.addArc({ r.minX() + radius, r.maxY() - radius }, radius, half, 2 * half, true);
    p.addArc({ r.minX() + radius, r.minY() + radius }, radius, 2 * half, 3 * half, true);
    p.close();
    return p;
}

Path Path::ellipse(Rect const& r)
{
    // Four cubic quarters.
    double const k = 0.5522847498;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    Path p;
    // Runs from the rightmost point through bottom, left and top. Control points at k times the
    // radius bring a cubic very close to a quarter circle.
    p.moveTo({ cx + rx, cy });
    p.curveTo({ cx + rx, cy + k * ry }, { cx + k * rx, cy + ry }, { cx, cy + ry });
    p.curveTo({ cx - k * rx, cy + ry }, { cx - rx, cy + k * ry }, { cx - rx, cy });
    p.curveTo({ cx - rx, cy - k * ry }, { cx - k * rx, cy - ry }, { cx, cy - ry });
    p.curveTo({ cx + k * rx, cy - ry }, { cx + rx, cy - k * ry }, { cx + rx, cy });
    p.close();
    return p;
}

void Path::moveTo(Point p)
{
    m_elements.push_back({ Op::Move, { p, {}, {} } });
}

void Path::lineTo(Point p)
{
    if (m_elements.empty())
        moveTo(p);
    else
        m_elements.push_back({ Op::Line, { p, {}, {} } });
}

void Path::curveTo(Point c1, Point c2, Point end)
{
    // Without a current point the curve starts at its own first control point.
    if (m_elements.empty())
        moveTo(c1);
    m_elements.push_back({ Op::Curve, { c1, c2, end } });
}

void Path::addArc(Point center, double radius, double start, double end, bool clockwise)
{
    // Clockwise on screen (y down) is increasing angle.
    double sweep = end - start;
    // Only a sweep of the wrong sign is turned round: clockwise from 270 to 0 degrees is -270,
    // which becomes 90.
    if (clockwise) {
        while (sweep < 0)
            sweep += 2 * M_PI;
    } else {
        while (sweep > 0)
            sweep -= 2 * M_PI;
    }
    Point first { center.x + radius * std::cos(start), center.y + radius * std::sin(start) };
    if (m_elements.empty())
        moveTo(first);
    else
        lineTo(first);
    // A cubic follows an arc well up to about a quarter turn, so a half turn takes two. A zero
    // sweep still gets one segment, which keeps the division below valid.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2))));
    double step = sweep / segments;
    // Control point distance as a share of the radius, about 0.5523 for a quarter turn. It turns
    // negative with the step, which points the handles the other way.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        Point p0 { center.x + radius * std::cos(a), center.y + radius * std::sin(a) };
        Point p3 { center.x + radius * std::cos(b), center.y + radius * std::sin(b) };
        Point c1 { p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a) };
        Point c2 { p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b) };
        m_elements.push_back({ Op::Curve, { c1, c2, p3 } });
        a = b;
    }
}

void Path::addRect(Rect const& r)
{
    moveTo({ r.minX(), r.minY() });
    lineTo({ r.maxX(), r.minY() });
    lineTo({ r.maxX(), r.maxY() });
    lineTo({ r.minX(), r.maxY() });
    close();
}

void Path::close()
{
    if (!m_elements.empty())
        m_elements.push_back({ Op::Close, {} });
}

Rect Path::boundingBox() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto const& e : m_elements) {
        // A close element has no points of its own; counting its zeros would pull the box to the
        // origin.
        int n = e.op == Op::Curve ? 3 : e.op == Op::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            Point p = e.p[i];
            // The first point seeds the box, so the origin is not included by accident. A path
            // without points gives a zero rectangle.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

}
