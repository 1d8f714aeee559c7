/*
 * Defines a tree of drawable layers and two kinds with content of their own, text and path. A
 * parent owns its sublayers through shared pointers, and each child points back with a raw
 * pointer. Setters that affect appearance store the value and call changed(), which climbs to the
 * root and tells the view attached there, if there is one; a detached tree can therefore be set up
 * without side effects. Subclasses reuse the same route for their own properties.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/Canvas.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

// The drawing properties of a view beyond its own (corner radius, border, shadow) and the sublayers some views
// add. A view's own layer follows the view's frame, colour and alpha; those of the layer itself are for
// sublayers. Main thread.
class View;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    explicit Layer(Rect frame) : m_frame(frame) {}
    virtual ~Layer();
    // A copy would share the sublayers, yet each of them can point back to only one parent.
    Layer(Layer const&) = delete;
    Layer& operator=(Layer const&) = delete;

    virtual char const* className() const { return "Layer"; }

    Rect frame() const { return m_frame; }
    // Like the setters below, it reports a change even when the value is the same, so callers that
    // repeat values cause repeated notifications.
    void setFrame(Rect frame) { m_frame = frame; changed(); }
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color c) { m_backgroundColor = c; changed(); }
    double opacity() const { return m_opacity; }
    void setOpacity(double o) { m_opacity = o; changed(); }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool h) { m_hidden = h; changed(); }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r) { m_cornerRadius = r; changed(); }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double w) { m_borderWidth = w; changed(); }
    Color borderColor() const { return m_borderColor; }
    void setBorderColor(Color c) { m_borderColor = c; changed(); }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool m) { m_masksToBounds = m; changed(); }
    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(Color c) { m_shadowColor = c; changed(); }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double o) { m_shadowOpacity = o; changed(); }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s) { m_shadowOffset = s; changed(); }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double r) { m_shadowRadius = r; changed(); }
    Image contents() const { return m_contents; }
    void setContents(Image image) { m_contents = std::move(image); changed(); }
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double s) { m_contentsScale = s; changed(); }
    std::string const& name() const { return m_name; }
    // Does not call changed(), unlike its neighbours: a new name asks for no drawing.
    void setName(std::string n) { m_name = std::move(n); }

    std::vector<std::shared_ptr<Layer>> const& sublayers() const { return m_sublayers; }
    // Null for a root or detached layer. The pointer does not keep the parent alive.
    Layer* superlayer() const { return m_superlayer; }
    // Puts the layer last in the list and shares its ownership. A layer that already has a parent
    // is taken out of it first.
    void addSublayer(std::shared_ptr<Layer> layer);
    // An index past the end means last; a null layer or this layer itself is ignored. When moving
    // within the same parent, the index applies to the list after the layer was taken out.
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    // Drops the parent's reference, so a caller that goes on using the layer needs its own shared
    // pointer. Without a parent it does nothing.
    void removeFromSuperlayer();

    // Raises the counter as well as reporting the change, which sets it apart from the property
    // setters: they leave the counter alone. It is unsigned and wraps to 0, so compare it for
    // inequality, not for order.
    void setNeedsDisplay() { ++m_displayGeneration; changed(); }
    unsigned displayGeneration() const { return m_displayGeneration; }

    // Layers that draw their own content override these (bounds origin at 0,0).
    virtual bool drawsItself() const { return false; }
    // Draws nothing by default, in line with drawsItself() returning false; a subclass with its
    // own content overrides both.
    virtual void draw(Canvas& canvas);

protected:
    // A property changed: the view whose layer tree this is gets marked for drawing.
    void changed();

private:
    friend class View;
    // Not owning, and read by changed() only on the root layer of a tree.
    View* m_view = nullptr;   // the view whose own layer this is
    Rect m_frame;
    Color m_backgroundColor;
    double m_opacity = 1;
    bool m_hidden = false;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Color m_borderColor = Color::blackColor();
    bool m_masksToBounds = false;
    Color m_shadowColor = Color::blackColor();
    double m_shadowOpacity = 0;
    Size m_shadowOffset { 0, -3 };
    double m_shadowRadius = 3;
    Image m_contents;
    double m_contentsScale = 1;
    std::string m_name;
    // Insertion order is kept, and the indexes of insertSublayer() refer to it.
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    // Raw on purpose of ownership: a shared pointer here would form a cycle with m_sublayers and
    // neither layer would be freed. The parent's destructor and removeFromSuperlayer() reset it.
    Layer* m_superlayer = nullptr;
    unsigned m_displayGeneration = 0;
};

// A layer that shows text, plain or attributed, in its frame.
class TextLayer : public Layer {
public:
    using Layer::Layer;
    char const* className() const override { return "TextLayer"; }

    enum class Alignment { Natural, Left, Right, Center, Justified };
    enum class Truncation { None, Start, End, Middle };

    std::string const& string() const { return m_string.text; }
    // Replaces the whole attributed string with one that has no runs, so earlier attributes are
    // lost.
    void setString(std::string text) { m_string = { std::move(text), {} }; changed(); }
    AttributedString const& attributedString() const { return m_string; }
    void setAttributedString(AttributedString s) { m_string = std::move(s); changed(); }
    Font font() const { return m_font; }
    void setFont(Font f) { m_font = std::move(f); changed(); }
    double fontSize() const { return m_font.pointSize(); }
    // Derives the new font from the current one, so the order matters: a later setFont() brings
    // its own size and overrides this.
    void setFontSize(double size) { m_font = m_font.withSize(size); changed(); }
    Color foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(Color c) { m_foregroundColor = c; changed(); }
    Alignment alignmentMode() const { return m_alignment; }
    void setAlignmentMode(Alignment a) { m_alignment = a; changed(); }
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool w) { m_wrapped = w; changed(); }
    Truncation truncationMode() const { return m_truncation; }
    void setTruncationMode(Truncation t) { m_truncation = t; changed(); }

private:
    // The one store for both forms; string() returns its text part and attributedString() the
    // whole.
    AttributedString m_string;
    Font m_font = Font::system(36);
    Color m_foregroundColor = Color::whiteColor();
    Alignment m_alignment = Alignment::Natural;
    bool m_wrapped = false;
    Truncation m_truncation = Truncation::None;
};

// A layer that fills and strokes a path.
class ShapeLayer : public Layer {
public:
    using Layer::Layer;
    char const* className() const override { return "ShapeLayer"; }

    Path const& path() const { return m_path; }
    // Takes the path by value, so to alter the shape a caller sets a new path, which also reports
    // the change.
    void setPath(Path path) { m_path = std::move(path); changed(); }
    Color fillColor() const { return m_fillColor; }
    void setFillColor(Color c) { m_fillColor = c; changed(); }
    Color strokeColor() const { return m_strokeColor; }
    void setStrokeColor(Color c) { m_strokeColor = c; changed(); }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double w) { m_lineWidth = w; changed(); }

private:
    Path m_path;
    Color m_fillColor = Color::blackColor();
    Color m_strokeColor;
    double m_lineWidth = 1;
};

}
