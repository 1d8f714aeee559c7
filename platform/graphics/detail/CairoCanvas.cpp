/*
 * Draws shapes, images and text on a Cairo context, in whatever units its matrix sets up. Each
 * save() pushes an entry on m_alphaStack along with a Cairo state, and restore() undoes both, so
 * the two stacks must move together; setAlpha() opens a group at the current entry that restore()
 * paints. Both drawText() overloads go to layoutText(), which takes a finished Pango layout from a
 * cache for the thread, or has makeLayout() build one, and passes it to showLayout(). Position and
 * base color enter only in that last step, so one layout serves many places.
 */
#include "graphics/detail/CairoCanvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/detail/ImageStore.h"

namespace gfx::detail {

namespace {

PangoAlignment pangoAlignment(ui::TextAlignment a)
{
    switch (a) {
    case ui::TextAlignment::Center:
        return PANGO_ALIGN_CENTER;
    case ui::TextAlignment::Right:
        return PANGO_ALIGN_RIGHT;
    default:
        return PANGO_ALIGN_LEFT;
    }
}

// Maps 0..1 to Pango's 16-bit color range, rounding to nearest: 0.5 gives 32768, and values
// outside the range are clamped before the cast.
guint16 channel16(double v)
{
    return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5);
}

// Laid-out texts by what their layout depends on: a label drawn again with the same text, font and width reuses
// its layout. Emptied when it grows large.
struct CachedLayout {
    // The cache owns this reference. The struct has no destructor, so whoever removes an entry
    // must unref it first, as clear() and cachedLayout() do.
    PangoLayout* layout;
    double xx, yx, xy, yy;   // the scale and turn of the canvas it was laid out for
};

struct LayoutCache {
    std::unordered_map<std::string, CachedLayout> layouts;
    ~LayoutCache() { clear(); }
    void clear()
    {
        for (auto& [key, cached] : layouts)
            g_object_unref(cached.layout);
        layouts.clear();
    }
};

// One cache for each thread, so no locking is needed. It is destroyed at thread exit in either
// order with the contexts of sharedContext(), because a layout holds a reference to its context.
LayoutCache& layoutCache()
{
    thread_local LayoutCache cache;
    return cache;
}

void appendNumber(std::string& key, double v)
{
    char buffer[32];
    // 17 significant digits tell any two different doubles apart, and the semicolon keeps
    // neighbours separate: 1 and 12 give "1;12;", 11 and 2 give "11;2;". The longest number takes
    // 24 characters, so the buffer is large enough.
    std::snprintf(buffer, sizeof buffer, "%.17g;", v);
    key += buffer;
}

// Whatever makeLayout() reads must be part of this key, or two different texts would share a
// layout. The base color, the position and the vertical centering are left out because
// showLayout() applies them at each drawing.
std::string layoutKey(ui::AttributedString const& text, ui::Font const& font, ui::TextAlignment alignment, int maxLines,
                      ui::LineBreakMode mode, double width, double height)
{
    std::string key = text.text;
    key += '\0';
    key += font.pangoDescription();
    key += '\0';
    for (double v : { double(alignment), double(maxLines), double(mode), width, height })
        appendNumber(key, v);
    for (auto const& run : text.runs) {
        appendNumber(key, double(run.location));
        appendNumber(key, double(run.length));
        key += run.font ? run.font->pangoDescription() : std::string("-");
        // Run colors belong in the key, unlike the base color, because they are stored in the
        // layout as attributes.
        if (run.color)
            for (double v : { run.color->r, run.color->g, run.color->b, run.color->a })
                appendNumber(key, v);
        key += '|';
    }
    return key;
}

// One Pango context for each scale and turn of a canvas: a context of its own for every layout costs more than
// laying the text out. Its matrix is set once; translation does not enter it.
PangoContext* sharedContext(cairo_t* cr)
{
    // Holds one reference to its context until the thread ends; callers of sharedContext() get a
    // borrowed pointer.
    struct Entry {
        double xx, yx, xy, yy;
        PangoContext* context;
    };
    struct Contexts {
        std::vector<Entry> entries;
        ~Contexts()
        {
            for (auto const& e : entries)
                g_object_unref(e.context);
        }
    };
    thread_local Contexts contexts;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Exact comparison is intended: a canvas at the same scale sets the same numbers, and a
    // slightly different matrix merely gets a context of its own.
    for (auto const& e : contexts.entries)
        if (e.xx == m.xx && e.yx == m.yx && e.xy == m.xy && e.yy == m.yy)
            return e.context;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Metrics unhinted, as ui measures them, so that text fits where layout code put it at any scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Takes the matrix and the target's font options from `cr`. The options set above win over
    // those of the target.
    pango_cairo_update_context(cr, context);
    contexts.entries.push_back({ m.xx, m.yx, m.xy, m.yy, context });
    return context;
}

// A kept layout for the canvas `cr`, when it was laid out for the same scale and turn (where the glyphs would
// differ otherwise); a layout for another one is dropped, since updating it would change the context it shares.
PangoLayout* cachedLayout(std::string const& key, cairo_t* cr)
{
    auto& layouts = layoutCache().layouts;
    // The pointer returned from here stays the cache's; it is good until its entry is dropped or
    // the cache is cleared.
    auto it = layouts.find(key);
    if (it == layouts.end())
        return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    CachedLayout const& c = it->second;
    if (m.xx != c.xx || m.yx != c.yx || m.xy != c.xy || m.yy != c.yy) {
        g_object_unref(c.layout);
        layouts.erase(it);
        return nullptr;
    }
    return c.layout;
}

// Takes over the caller's reference to the layout. The key must not be in the cache already, since
// emplace() would then leave the old entry and the new layout would have no owner; layoutText()
// calls this only after cachedLayout() found nothing.
void keepLayout(std::string key, PangoLayout* layout, cairo_t* cr)
{
    auto& cache = layoutCache();
    // Clearing comes before the insertion, so the new layout survives and layoutText() can still
    // show it.
    if (cache.layouts.size() >= 1024)
        cache.clear();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cache.layouts.emplace(std::move(key), CachedLayout { layout, m.xx, m.yx, m.xy, m.yy });
}

// Draws one part of a stretchable image: the source rectangle `s` (pixels) into `d` (points).
void drawSlice(cairo_t* cr, cairo_surface_t* img, double sx, double sy, double sw, double sh, double dx, double dy,
               double dw, double dh, double alpha)
{
    // Skips empty parts, which a zero inset or a small target produces, and keeps the divisions
    // below away from zero.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    // Puts source pixel (sx, sy) on the target's corner. With sx = 10, sw = 20, dx = 5 and dw = 40
    // the scale is 2, so pixel 10 lands at 5 and pixel 30 at 45.
    cairo_set_source_surface(cr, img, -sx, -sy);
    // Filtering at the picture's border then repeats the edge pixels instead of mixing in
    // transparency. It must follow the call above, which creates the pattern it changes.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}

CairoCanvas::CairoCanvas(cairo_t* cr, double pixelScale, Context context)
    : m_cr(cr), m_pixelScale(pixelScale), m_context(context)
{
}

CairoCanvas::~CairoCanvas()
{
    // An alpha set outside any save() level still has its group open.
    while (!m_alphaStack.empty())
        restore();
    if (m_context == Context::Owned)
        cairo_destroy(m_cr);
}

// The product of the groups now open; levels without a group count as 1. A stack of -1, 0.5, -1,
// 0.5 gives 0.25.
double CairoCanvas::alpha() const
{
    double a = 1;
    for (double level : m_alphaStack)
        if (level >= 0)
            a *= level;
    return a;
}

void CairoCanvas::save()
{
    cairo_save(m_cr);
    m_alphaStack.push_back(-1);   // -1: no group at this level
}

void CairoCanvas::restore()
{
    // An unmatched call is ignored; cairo_restore() without a save would put the context into an
    // error state that stops all later drawing.
    if (m_alphaStack.empty())
        return;
    double a = m_alphaStack.back();
    m_alphaStack.pop_back();
    if (a >= 0) {
        // Popping the group also brings back the clip and matrix from the moment setAlpha() opened
        // it, so the result is painted under those. Only then may cairo_restore() undo the state
        // of save().
        cairo_pop_group_to_source(m_cr);
        cairo_paint_with_alpha(m_cr, a);
    }
    cairo_restore(m_cr);
}

void CairoCanvas::translate(double dx, double dy)
{
    cairo_translate(m_cr, dx, dy);
}

void CairoCanvas::scale(double sx, double sy)
{
    cairo_scale(m_cr, sx, sy);
}

void CairoCanvas::rotate(double radians)
{
    // A quarter turn is exact: cos(pi/2) is not quite 0 in doubles, and the stray skew would keep Cairo from
    // filling the turned rectangles as boxes.
    double const quarters = radians / (std::numbers::pi / 2);
    double const whole = std::round(quarters);
    if (std::abs(quarters - whole) < 1e-12) {
        static constexpr double kCos[4] = { 1, 0, -1, 0 }, kSin[4] = { 0, 1, 0, -1 };
        // Brings any count of quarter turns into 0..3, negative ones too: -1 % 4 is -1 in C++, and
        // (-1 + 4) % 4 = 3 selects cosine 0 and sine -1.
        auto const q = std::size_t(((long long)whole % 4 + 4) % 4);
        cairo_matrix_t m;
        cairo_matrix_init(&m, kCos[q], kSin[q], -kSin[q], kCos[q], 0, 0);
        cairo_transform(m_cr, &m);
        return;
    }
    cairo_rotate(m_cr, radians);
}

// The bounds of the clip in the canvas's current coordinates; under a turn this is the box around
// the clip, which may be larger than the clip. The result always holds a value, and an empty clip
// gives a rectangle of no size.
std::optional<ui::Rect> CairoCanvas::visibleArea() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return ui::Rect { x0, y0, x1 - x0, y1 - y0 };
}

void CairoCanvas::clip(ui::Rect const& rect)
{
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    // Intersects with the clip already set, so a clip can only shrink until restore() brings back
    // the earlier one. It also consumes the path.
    cairo_clip(m_cr);
}

void CairoCanvas::clip(ui::Path const& path)
{
    addPath(path);
    cairo_clip(m_cr);
}

void CairoCanvas::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    // Everything until restore() goes into a group painted at the alpha, so overlapping parts do not add up.
    if (m_alphaStack.empty())
        save();
    double& level = m_alphaStack.back();
    if (level < 0) {
        cairo_push_group(m_cr);
        level = alpha;
    } else
        level *= alpha;
}

void CairoCanvas::setLineWidth(double width)
{
    cairo_set_line_width(m_cr, width);
}

void CairoCanvas::setLineCap(ui::LineCap cap)
{
    cairo_set_line_cap(m_cr, cap == ui::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : cap == ui::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
}

void CairoCanvas::setLineJoin(ui::LineJoin join)
{
    cairo_set_line_join(m_cr, join == ui::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : join == ui::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
}

void CairoCanvas::setLineDash(std::vector<double> const& lengths, double phase)
{
    // Empty lengths pass a count of 0, which turns dashing off.
    cairo_set_dash(m_cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void CairoCanvas::setSource(ui::Color const& c)
{
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
}

void CairoCanvas::addPath(ui::Path const& path)
{
    // Drops any path left on the context, which would otherwise be drawn too. The new path stays
    // current for the caller to fill, stroke or clip.
    cairo_new_path(m_cr);
    for (auto const& e : path.elements()) {
        switch (e.op) {
        case ui::Path::Op::Move:
            cairo_move_to(m_cr, e.p[0].x, e.p[0].y);
            break;
        case ui::Path::Op::Line:
            cairo_line_to(m_cr, e.p[0].x, e.p[0].y);
            break;
        case ui::Path::Op::Curve:
            cairo_curve_to(m_cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case ui::Path::Op::Close:
            cairo_close_path(m_cr);
            break;
        }
    }
}

void CairoCanvas::fillRect(ui::Rect const& rect, ui::Color const& color)
{
    if (color.isClear())
        return;
    setSource(color);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(m_cr);
}

void CairoCanvas::fillRects(std::vector<ui::Rect> const& rects, ui::Color const& color)
{
    if (color.isClear() || rects.empty())
        return;
    setSource(color);
    for (auto const& r : rects)
        cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    // One fill for all the rectangles, so where two of them overlap a color of alpha 0.5 is still
    // laid down once and not built up to 0.75.
    cairo_fill(m_cr);
}

void CairoCanvas::strokeRect(ui::Rect const& rect, ui::Color const& color)
{
    setSource(color);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_stroke(m_cr);
}

void CairoCanvas::clearRect(ui::Rect const& rect)
{
    cairo_save(m_cr);
    // CLEAR makes the covered pixels transparent instead of painting over them. Inside an open
    // alpha group it reaches only the group's pixels. The surrounding save and restore put the
    // operator back.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void CairoCanvas::fillPath(ui::Path const& path, ui::Color const& color)
{
    setSource(color);
    addPath(path);
    cairo_fill(m_cr);
}

void CairoCanvas::strokePath(ui::Path const& path, ui::Color const& color)
{
    setSource(color);
    addPath(path);
    cairo_stroke(m_cr);
}

void CairoCanvas::fillLinearGradient(ui::Path const& path, ui::Point start, ui::Point end,
                                     std::vector<ui::Color> const& colors, std::vector<double> const& locations)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Colors without a location are spread evenly by index: three colors and no locations give
        // 0, 0.5 and 1, and a single color sits at 0.
        double at = i < locations.size() ? locations[i]
                                         : (colors.size() > 1 ? static_cast<double>(i) / (colors.size() - 1) : 0);
        auto const& c = colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, c.a);
    }
    addPath(path);
    cairo_set_source(m_cr, p);
    cairo_fill(m_cr);
    // Releases only this function's reference; the context keeps the pattern as its source.
    cairo_pattern_destroy(p);
}

void CairoCanvas::drawImage(ui::Image const& image, ui::Rect const& rect, double alpha)
{
    LoadedImage img = loadImage(image, m_pixelScale);
    if (!img.surface || rect.isEmpty())
        return;
    double pw = cairo_image_surface_get_width(img.surface);
    double ph = cairo_image_surface_get_height(img.surface);
    ui::EdgeInsets caps = image.capInsets();
    if (caps == ui::EdgeInsets {}) {
        drawSlice(m_cr, img.surface, 0, 0, pw, ph, rect.x(), rect.y(), rect.width(), rect.height(), alpha);
        return;
    }
    // Nine parts: corners kept, edges stretched one way, the middle both ways.
    double s = img.scale;
    // Insets are in points and the image in pixels, hence the factor. A 40 pixel wide image at
    // scale 2 with insets of 6 on both sides is cut at 0, 12, 28 and 40.
    double sxs[4] = { 0, caps.left * s, pw - caps.right * s, pw };
    double sys[4] = { 0, caps.top * s, ph - caps.bottom * s, ph };
    // Each inset takes at most half the target, so opposite corners never overlap. With insets of
    // 6, a target 50 wide at x = 0 is cut at 0, 6, 44 and 50; one 8 wide at 0, 4, 4 and 8, whose
    // empty middle drawSlice() skips.
    double left = std::min(caps.left, rect.width() / 2), right = std::min(caps.right, rect.width() / 2);
    double top = std::min(caps.top, rect.height() / 2), bottom = std::min(caps.bottom, rect.height() / 2);
    double dxs[4] = { rect.x(), rect.x() + left, rect.maxX() - right, rect.maxX() };
    double dys[4] = { rect.y(), rect.y() + top, rect.maxY() - bottom, rect.maxY() };
    // Neighbouring parts use the same cut positions, so they meet without a gap.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            drawSlice(m_cr, img.surface, sxs[c], sys[r], sxs[c + 1] - sxs[c], sys[r + 1] - sys[r], dxs[c], dys[r],
                      dxs[c + 1] - dxs[c], dys[r + 1] - dys[r], alpha);
}

void CairoCanvas::drawImageTinted(ui::Image const& image, ui::Rect const& rect, ui::Color const& tint)
{
    LoadedImage img = loadImage(image, m_pixelScale);
    if (!img.surface || rect.isEmpty())
        return;
    double pw = cairo_image_surface_get_width(img.surface);
    double ph = cairo_image_surface_get_height(img.surface);
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    setSource(tint);
    cairo_translate(m_cr, rect.x(), rect.y());
    cairo_scale(m_cr, rect.width() / pw, rect.height() / ph);
    // Only the image's alpha counts here: it decides how much of the tint is laid down at each
    // pixel, and the image's own colors are ignored.
    cairo_mask_surface(m_cr, img.surface, 0, 0);
    cairo_restore(m_cr);
}

void CairoCanvas::drawMissingImage(ui::Rect const& rect, std::string const& name)
{
    (void)name;
    if (rect.isEmpty())
        return;
    // A magenta box with a cross: impossible to mistake for a real image.
    cairo_save(m_cr);
    cairo_set_source_rgba(m_cr, 1, 0, 1, 0.35);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(m_cr);
    cairo_set_source_rgba(m_cr, 1, 0, 1, 1);
    cairo_set_line_width(m_cr, 1);
    // Moved in by half the line width so that the line stays inside: for x = 10 and width 20 it
    // runs along 10.5 and 29.5 and covers 10 to 30.
    cairo_rectangle(m_cr, rect.x() + 0.5, rect.y() + 0.5, rect.width() - 1, rect.height() - 1);
    cairo_move_to(m_cr, rect.x(), rect.y());
    cairo_line_to(m_cr, rect.maxX(), rect.maxY());
    cairo_move_to(m_cr, rect.maxX(), rect.y());
    cairo_line_to(m_cr, rect.x(), rect.maxY());
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void CairoCanvas::drawText(std::string const& text, ui::Rect const& rect, ui::Font const& font, ui::Color const& color,
                           ui::TextAlignment alignment, int maxLines, ui::LineBreakMode mode, bool centerVertically)
{
    // Plain text is an attributed string without runs, so both overloads share one path and one
    // cache.
    layoutText({ text, {} }, rect, font, color, alignment, maxLines, mode, centerVertically);
}

void CairoCanvas::drawText(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font,
                           ui::Color const& color, ui::TextAlignment alignment, int maxLines, bool centerVertically)
{
    layoutText(text, rect, font, color, alignment, maxLines, ui::LineBreakMode::TruncateTail, centerVertically);
}

void CairoCanvas::layoutText(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font,
                             ui::Color const& color, ui::TextAlignment alignment, int maxLines,
                             ui::LineBreakMode mode, bool centerVertically)
{
    if (text.text.empty() || rect.width() <= 0)
        return;
    bool truncates = mode == ui::LineBreakMode::TruncateHead || mode == ui::LineBreakMode::TruncateTail
        || mode == ui::LineBreakMode::TruncateMiddle;
    // The height joins the key only in the case where makeLayout() uses it, truncation without a
    // line limit. Otherwise it is 0, and rectangles of different heights share a layout. The two
    // conditions must stay in step.
    std::string key = layoutKey(text, font, alignment, maxLines, mode, rect.width(),
                                truncates && maxLines <= 0 ? rect.height() : 0);
    PangoLayout* layout = cachedLayout(key, m_cr);
    if (!layout) {
        layout = makeLayout(text, rect, font, alignment, maxLines, mode);
        // The cache owns the layout from here on; the pointer remains good for showLayout() below.
        keepLayout(std::move(key), layout, m_cr);
    }
    showLayout(layout, rect, color, alignment, centerVertically);
}

// Builds a layout from scratch and returns it with a reference that the caller must hand on or
// release.
PangoLayout* CairoCanvas::makeLayout(ui::AttributedString const& text, ui::Rect const& rect, ui::Font const& font,
                                     ui::TextAlignment alignment, int maxLines, ui::LineBreakMode mode)
{
    PangoLayout* layout = pango_layout_new(sharedContext(m_cr));

    PangoFontDescription* desc = pango_font_description_from_string(font.pangoDescription().c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.text.data(), static_cast<int>(text.text.size()));
    pango_layout_set_alignment(layout, pangoAlignment(alignment));
    pango_layout_set_justify(layout, alignment == ui::TextAlignment::Justified);

    bool truncates = mode == ui::LineBreakMode::TruncateHead || mode == ui::LineBreakMode::TruncateTail
        || mode == ui::LineBreakMode::TruncateMiddle;
    // Pango measures in 1/1024 of a unit: 100.5 points become 102912.
    pango_layout_set_width(layout, static_cast<int>(rect.width() * PANGO_SCALE));
    pango_layout_set_wrap(layout, mode == ui::LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (maxLines == 1 && !truncates) {
        // One line, clipped at the edge: no wrapping at all.
        pango_layout_set_width(layout, -1);
    } else if (truncates) {
        pango_layout_set_ellipsize(layout, mode == ui::LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                           : mode == ui::LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                       : PANGO_ELLIPSIZE_END);
        // A negative height is a number of lines for each paragraph, a positive one a size in
        // Pango units: maxLines = 2 gives -2, and no limit with a height of 40 gives 40960.
        pango_layout_set_height(layout, maxLines > 0 ? -maxLines : static_cast<int>(rect.height() * PANGO_SCALE));
    }

    PangoAttrList* attrs = pango_attr_list_new();
    for (auto const& run : text.runs) {
        // Pango counts in bytes of the UTF-8 text. Both ends are held to the text's length: in 5
        // bytes, a run at 3 of length 10 covers 3 to 5.
        guint start = static_cast<guint>(std::min(run.location, text.text.size()));
        guint end = static_cast<guint>(std::min(run.location + run.length, text.text.size()));
        if (run.font) {
            PangoFontDescription* d = pango_font_description_from_string(run.font->pangoDescription().c_str());
            PangoAttribute* a = pango_attr_font_desc_new(d);
            // The attribute has copied the description, so this one can go. The attribute itself
            // passes to the list when inserted and is not freed here.
            pango_font_description_free(d);
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
        if (run.color) {
            auto const& c = *run.color;
            PangoAttribute* fg = pango_attr_foreground_new(channel16(c.r), channel16(c.g), channel16(c.b));
            fg->start_index = start;
            fg->end_index = end;
            pango_attr_list_insert(attrs, fg);
            // Pango's alpha starts at 1, and 0 reads as no alpha given, which would show a fully
            // clear run opaque.
            PangoAttribute* al = pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(c.a)));
            al->start_index = start;
            al->end_index = end;
            pango_attr_list_insert(attrs, al);
        }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

void CairoCanvas::showLayout(PangoLayout* layout, ui::Rect const& rect, ui::Color const& color,
                             ui::TextAlignment alignment, bool centerVertically)
{
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double h = static_cast<double>(logical.height) / PANGO_SCALE;
    // Text taller than the rectangle spills evenly at both ends: a height of 10 and text of 14
    // start 2 above the top.
    double y = centerVertically ? rect.y() + (rect.height() - h) / 2 : rect.y();
    double x = rect.x();
    // Only the unwrapped single line has no width. In a rectangle 100 wide at x = 0, a line of 60
    // starts at 20 when centered and at 40 when set right.
    if (pango_layout_get_width(layout) < 0) {
        double w = static_cast<double>(logical.width) / PANGO_SCALE;
        if (alignment == ui::TextAlignment::Center)
            x = rect.x() + (rect.width() - w) / 2;
        else if (alignment == ui::TextAlignment::Right)
            x = rect.maxX() - w;
    }

    cairo_save(m_cr);
    // Cuts at the sides of the rectangle but grows to the text's full height, so tall glyph lines
    // are not shaved. A rectangle at y = 100 of height 10 with centered text of 14 is clipped to
    // 98..112.
    cairo_rectangle(m_cr, rect.x(), std::min(rect.y(), y), rect.width(), std::max(rect.height(), h));
    cairo_clip(m_cr);
    // Colors the text outside the runs that have their own color; this is why the cached layout
    // need not know it.
    setSource(color);
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
}

}
