/*
 * Declares the canvas that carries out ui::Canvas calls on a Cairo context, along with the state
 * it adds to Cairo's own: a stack of group alphas that runs parallel to the levels of save().
 * Calls of save() and restore() must pair up, and setAlpha() takes effect on the target only when
 * its level is closed, by restore() or at the latest by the destructor. Until then the drawing
 * sits in a group.
 */
#pragma once
#include <cairo.h>

#include "ui/Canvas.h"

// Declared by its struct tag so that users of this header need not include Pango; PangoLayout in
// the source file is the same type.
struct _PangoLayout;

namespace gfx::detail {

// ui::Canvas over a Cairo context; text through Pango with the fonts ui measures with. `pixelScale` is how many
// device pixels make a point (it picks the @2x images). Main thread.
class CairoCanvas final : public ui::Canvas {
public:
    // Owned means the destructor destroys the context; Borrowed leaves that to the caller.
    enum class Context { Borrowed, Owned };
    // Only stores its arguments. The caller must already have scaled `cr` to points, as
    // `pixelScale` does not change the matrix.
    CairoCanvas(cairo_t* cr, double pixelScale, Context context = Context::Borrowed);
    ~CairoCanvas() override;

    // Still owned as before the call. A cairo_save() made directly on it must be undone before the
    // next restore() here, which would otherwise pop the wrong state.
    cairo_t* context() const { return m_cr; }
    double pixelScale() const { return m_pixelScale; }

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void rotate(double radians) override;
    void clip(ui::Rect const& rect) override;
    void clip(ui::Path const& path) override;
    std::optional<ui::Rect> visibleArea() const override;
    // Clamped to 0..1; repeated calls at one level multiply.
    void setAlpha(double alpha) override;

    void setLineWidth(double width) override;
    void setLineCap(ui::LineCap cap) override;
    void setLineJoin(ui::LineJoin join) override;
    void setLineDash(std::vector<double> const& lengths, double phase = 0) override;

    void fillRect(ui::Rect const& rect, ui::Color const& color) override;
    void fillRects(std::vector<ui::Rect> const& rects, ui::Color const& color) override;
    void strokeRect(ui::Rect const& rect, ui::Color const& color) override;
    void clearRect(ui::Rect const& rect) override;
    void fillPath(ui::Path const& path, ui::Color const& color) override;
    void strokePath(ui::Path const& path, ui::Color const& color) override;
    void fillLinearGradient(ui::Path const& path, ui::Point start, ui::Point end, std::vector<ui::Color> const& colors,
                            std::vector<double> const& locations) override;

    void drawImage(ui::Image const& image, ui::Rect const& rect, double alpha = 1) override;
    void drawImageTinted(ui::Image const& image, ui::Rect const& rect, ui::Color const& tint) override;

    void drawText(std::string const& text, ui::Rect const& rect, ui::Font const& font, ui::Color const& color,
                  ui::TextAlignment alignment = ui::TextAlignment::Left, int maxLines = 1,
                  ui::LineBreakMode mode = ui::LineBreakMode::TruncateTail, bool centerVertically = true) override;
    // Has no line break mode: text that does not fit is truncated at its end.
    void drawText(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font, ui::Color const& color,
                  ui::TextAlignment alignment = ui::TextAlignment::Left, int maxLines = 1,
                  bool centerVertically = true) override;

    // The renderer's extras: a rounded rectangle of a layer, the placeholder of a missing image.
    void drawMissingImage(ui::Rect const& rect, std::string const& name);
    double alpha() const;

private:
    void setSource(ui::Color const& color);
    void addPath(ui::Path const& path);
    void layoutText(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font, ui::Color const& color,
                    ui::TextAlignment alignment, int maxLines, ui::LineBreakMode mode, bool centerVertically);
    // The caller receives the reference; layoutText() gives it to the cache.
    _PangoLayout* makeLayout(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font,
                             ui::TextAlignment alignment, int maxLines, ui::LineBreakMode mode);
    // Borrows the layout and leaves it unchanged, so it can be shown again elsewhere in another
    // color.
    void showLayout(_PangoLayout* layout, ui::Rect const& rect, ui::Color const& color, ui::TextAlignment alignment,
                    bool centerVertically);

    cairo_t* m_cr;
    double m_pixelScale;
    Context m_context;
    // Has one entry for each cairo_save() made by save(), so its size tells the destructor how
    // many levels are left to close.
    std::vector<double> m_alphaStack;   // per save() level: the group's alpha, or -1 for no group
};

}
