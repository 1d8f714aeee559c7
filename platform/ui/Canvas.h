#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

// A path of lines and curves in the canvas's current coordinates.
class Path {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p[3];
    };

    static Path rect(Rect const& r);
    static Path roundedRect(Rect const& r, double radius);
    static Path ellipse(Rect const& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    // A circular arc around `center` from `startAngle` to `endAngle` (radians, clockwise on screen when
    // `clockwise`), joined to the current point by a line.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(Rect const& r);
    void close();

    std::vector<Element> const& elements() const { return m_elements; }
    bool empty() const { return m_elements.empty(); }
    Rect boundingBox() const;   // of the points, control points included

private:
    std::vector<Element> m_elements;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// Where a view that draws itself draws: the renderer implements it over Cairo, a test over a recorder. The
// origin is the view's bounds origin; the state (transform, clip, line settings) is saved and restored in pairs.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    virtual void rotate(double radians) = 0;
    virtual void clip(Rect const& rect) = 0;
    virtual void clip(Path const& path) = 0;
    // What of the current space can still show (the target's edges and the clip), as a box; none when unknown.
    virtual std::optional<Rect> visibleArea() const { return std::nullopt; }
    virtual void setAlpha(double alpha) = 0;   // multiplies everything drawn until restore

    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(LineCap cap) = 0;
    virtual void setLineJoin(LineJoin join) = 0;
    virtual void setLineDash(std::vector<double> const& lengths, double phase = 0) = 0;   // empty: solid

    virtual void fillRect(Rect const& rect, Color const& color) = 0;
    // Rectangles of one colour that share no pixel, filled as one shape; the same pixels as one fillRect each.
    virtual void fillRects(std::vector<Rect> const& rects, Color const& color)
    {
        for (auto const& r : rects)
            fillRect(r, color);
    }
    virtual void strokeRect(Rect const& rect, Color const& color) = 0;
    virtual void clearRect(Rect const& rect) = 0;
    virtual void fillPath(Path const& path, Color const& color) = 0;
    virtual void strokePath(Path const& path, Color const& color) = 0;
    // A linear gradient between two points, colours at `locations` (0 to 1), clipped to `path`.
    virtual void fillLinearGradient(Path const& path, Point start, Point end, std::vector<Color> const& colors,
                                    std::vector<double> const& locations) = 0;

    // An image stretched into `rect` (cap insets kept), `alpha` times the canvas alpha. A null image draws
    // nothing here; views that want a placeholder ask for it.
    virtual void drawImage(Image const& image, Rect const& rect, double alpha = 1) = 0;
    // Template images and masks: the image's alpha filled with `tint`.
    virtual void drawImageTinted(Image const& image, Rect const& rect, Color const& tint) = 0;

    // Text laid out in `rect` as a label lays it out (TextMeasure gives the same sizes), vertically centred when
    // `centerVertically`, else from the top.
    virtual void drawText(std::string const& text, Rect const& rect, Font const& font, Color const& color,
                          TextAlignment alignment = TextAlignment::Left, int maxLines = 1,
                          LineBreakMode mode = LineBreakMode::TruncateTail, bool centerVertically = true) = 0;
    virtual void drawText(AttributedString const& text, Rect const& rect, Font const& font, Color const& color,
                          TextAlignment alignment = TextAlignment::Left, int maxLines = 1,
                          bool centerVertically = true) = 0;
};

}
