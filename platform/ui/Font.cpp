/*
 * Turns the fonts that screens ask for into Pango descriptions and measures text with them. A font
 * name goes through the mapping table to a family, and the description text built from it both
 * feeds the measurements and serves as a cache key. Each text measurement that misses the cache
 * makes a short-lived layout on the thread's own context, sets font, text and limits on it, and
 * reads back extents rounded up to whole points. The context and the caches are thread-local, so
 * threads share none of them.
 */
#include "ui/Font.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Installed families for the names the screens ask for.
struct Mapped {
    char const* family;
    Font::Weight weight;
    bool italic;
};

// An exact match in the table wins. The returned family points at a string literal, so it stays
// valid for the life of the program.
Mapped mapName(std::string const& name)
{
    static std::map<std::string, Mapped> const table {
        { "ArialRoundedMTBold", { "DejaVu Sans", Font::Weight::Bold, false } },
        { "Arial", { "DejaVu Sans", Font::Weight::Regular, false } },
        { "Arial-BoldMT", { "DejaVu Sans", Font::Weight::Bold, false } },
        { "Helvetica", { "DejaVu Sans", Font::Weight::Regular, false } },
        { "Helvetica-Bold", { "DejaVu Sans", Font::Weight::Bold, false } },
        { "Helvetica-Oblique", { "DejaVu Sans", Font::Weight::Regular, true } },
        { "HelveticaNeue", { "DejaVu Sans", Font::Weight::Regular, false } },
        { "HelveticaNeue-Bold", { "DejaVu Sans", Font::Weight::Bold, false } },
        { "HelveticaNeue-Light", { "DejaVu Sans", Font::Weight::Light, false } },
        { "HelveticaNeue-Medium", { "DejaVu Sans", Font::Weight::Medium, false } },
        { "Courier", { "DejaVu Sans Mono", Font::Weight::Regular, false } },
        { "Courier-Bold", { "DejaVu Sans Mono", Font::Weight::Bold, false } },
        { "CourierNewPSMT", { "DejaVu Sans Mono", Font::Weight::Regular, false } },
        { "Menlo-Regular", { "DejaVu Sans Mono", Font::Weight::Regular, false } },
        { "Georgia", { "DejaVu Serif", Font::Weight::Regular, false } },
        { "TimesNewRomanPSMT", { "DejaVu Serif", Font::Weight::Regular, false } },
    };
    if (auto it = table.find(name); it != table.end())
        return it->second;
    // The search minds case: "Foo-HeavyOblique" gives Bold and italic, while "foo-bold" stays
    // Regular.
    bool bold = name.find("Bold") != std::string::npos || name.find("Heavy") != std::string::npos;
    bool italic = name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos;
    return { "DejaVu Sans", bold ? Font::Weight::Bold : Font::Weight::Regular, italic };
}

// Regular gives no word, so pangoDescription leaves the weight out. Heavy and Black share one word
// and therefore measure alike.
char const* weightName(Font::Weight w)
{
    switch (w) {
    case Font::Weight::UltraLight: return "Ultra-Light";
    case Font::Weight::Thin: return "Thin";
    case Font::Weight::Light: return "Light";
    case Font::Weight::Regular: return "";
    case Font::Weight::Medium: return "Medium";
    case Font::Weight::Semibold: return "Semi-Bold";
    case Font::Weight::Bold: return "Bold";
    case Font::Weight::Heavy: return "Heavy";
    case Font::Weight::Black: return "Heavy";
    }
    return "";
}

// Drops the context's GObject reference when the owning thread ends.
struct ContextDeleter {
    void operator()(PangoContext* c) const { g_object_unref(c); }
};

// Made on the first call in each thread and kept for later ones. Callers borrow the pointer and
// must not unref it.
PangoContext* context()
{
    thread_local std::unique_ptr<PangoContext, ContextDeleter> ctx;
    if (!ctx) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        ctx.reset(pango_font_map_create_context(map));
        // Points are drawn as pixels at scale 1; the renderer scales the whole canvas. Metrics are unhinted so
        // that a measured size holds at every scale (the renderer draws with the same options).
        pango_cairo_context_set_resolution(ctx.get(), 96);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(ctx.get(), options);
        // The context keeps its own copy of the options, so this one can go.
        cairo_font_options_destroy(options);
    }
    return ctx.get();
}

// Owns the parsed description for one scope. Copying is deleted because two owners would free the
// same pointer.
struct Description {
    PangoFontDescription* d;
    explicit Description(Font const& f) : d(pango_font_description_from_string(f.pangoDescription().c_str())) {}
    ~Description() { pango_font_description_free(d); }
    Description(Description const&) = delete;
    Description& operator=(Description const&) = delete;
};

struct Layout {
    PangoLayout* l;
    Layout() : l(pango_layout_new(context())) {}
    ~Layout() { g_object_unref(l); }
    Layout(Layout const&) = delete;
    Layout& operator=(Layout const&) = delete;
};

// Without a positive maxWidth nothing is set here, not even the line limit; the text then breaks
// only at its own line ends, and measure applies maxLines to the count.
void configure(PangoLayout* l, double maxWidth, int maxLines, LineBreakMode mode)
{
    if (maxWidth > 0) {
        // Pango counts in 1/1024 of a unit: a width of 100.5 becomes 102912.
        pango_layout_set_width(l, int(maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(l, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        bool ellipsize = mode == LineBreakMode::TruncateTail || mode == LineBreakMode::TruncateHead
            || mode == LineBreakMode::TruncateMiddle;
        if (maxLines > 0) {
            // A negative height is a number of lines per paragraph, where a positive one would be
            // a distance. Pango heeds it only when ellipsizing is on, which is why the wrapping
            // modes get an end ellipsis too.
            pango_layout_set_height(l, -maxLines);
            if (!ellipsize)
                pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
        }
        // Head and middle truncation apply to a single line only; with more lines the ellipsis
        // goes at the end, and with maxLines 0 the text wraps without one.
        if (ellipsize && maxLines == 1)
            pango_layout_set_ellipsize(l, mode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                          : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                  : PANGO_ELLIPSIZE_END);
        else if (ellipsize && maxLines > 1)
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    }
}

// Takes the width from Pango but builds the height from the line count, so that it agrees with
// lineHeight.
Size measure(PangoLayout* l, Font const& font, int maxLines)
{
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    int lines = pango_layout_get_line_count(l);
    // Still needed after configure, since Pango's limit is per paragraph: two paragraphs with
    // maxLines 1 can give two lines, counted here as one.
    if (maxLines > 0 && lines > maxLines)
        lines = maxLines;
    double width = std::ceil(double(logical.width) / PANGO_SCALE);
    // Rounds once, after multiplying: three lines of 16.3 give 48.9 and so 49, not three times 17.
    double height = std::ceil(lines * font.lineHeight());
    return { width, height };
}

}

Font Font::system(double size, Weight weight)
{
    Font f;
    f.m_size = size;
    f.m_weight = weight;
    return f;
}

Font Font::italicSystem(double size)
{
    Font f = system(size);
    f.m_italic = true;
    return f;
}

Font Font::monospacedDigitSystem(double size, Weight weight)
{
    Font f = system(size, weight);
    f.m_monoDigits = true;
    return f;
}

// Weight and slant are taken from the mapping now; the family is looked up again from the kept
// name in pangoDescription.
Font Font::named(std::string const& name, double size)
{
    Font f;
    f.m_name = name;
    f.m_size = size;
    Mapped m = mapName(name);
    f.m_weight = m.weight;
    f.m_italic = m.italic;
    return f;
}

Font Font::withSize(double size) const
{
    Font f = *this;
    f.m_size = size;
    return f;
}

// Joins family, style words and size in the order Pango parses them, so named("Helvetica-Oblique",
// 12) gives "DejaVu Sans Italic 12.00px".
std::string Font::pangoDescription() const
{
    std::string family = m_name.empty() ? "DejaVu Sans" : mapName(m_name).family;
    std::string desc = family;
    std::string w = weightName(m_weight);
    if (!w.empty())
        desc += " " + w;
    if (m_italic)
        desc += " Italic";
    char size[32];
    // The px suffix makes the size absolute. Without it Pango would read points and scale by the
    // context's 96 dpi, turning 12 into 16. Sizes that round to the same two decimals share a
    // description.
    std::snprintf(size, sizeof size, " %.2fpx", m_size);
    return desc + size;
}

double Font::ascender() const
{
    Description d(*this);
    // The metrics come back with a reference that must be dropped after reading; the null language
    // means the context's own.
    PangoFontMetrics* m = pango_context_get_metrics(context(), d.d, nullptr);
    double v = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    return v;
}

double Font::descender() const
{
    Description d(*this);
    PangoFontMetrics* m = pango_context_get_metrics(context(), d.d, nullptr);
    double v = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    return v;
}

// Lays out one sample line and keeps its logical height, unrounded. A miss in the short list falls
// back to the map keyed by description, and only a miss there reaches Pango.
double Font::lineHeight() const
{
    // Asked for every label on every frame: the first fonts asked for are found by their fields, without making
    // the text of their description.
    static thread_local std::vector<std::pair<Font, double>> known;
    for (auto const& [font, height] : known)
        if (font == *this)
            return height;
    // Fonts with different fields can meet here: "Arial" and "Helvetica" at 12 both give "DejaVu
    // Sans 12.00px" and share one entry.
    static thread_local std::map<std::string, double> cache;
    std::string key = pangoDescription();
    auto it = cache.find(key);
    if (it == cache.end()) {
        Layout l;
        Description d(*this);
        pango_layout_set_font_description(l.l, d.d);
        pango_layout_set_text(l.l, "Ag", -1);
        PangoRectangle logical;
        pango_layout_get_extents(l.l, nullptr, &logical);
        it = cache.emplace(key, double(logical.height) / PANGO_SCALE).first;
    }
    // The cap keeps the linear scan short. Fonts beyond the first 64 are still answered from the
    // map.
    if (known.size() < 64)
        known.emplace_back(*this, it->second);
    return it->second;
}

namespace TextMeasure {

// Everything that affects the result has to be part of the key, so a new parameter must be added
// there as well.
Size size(std::string const& text, Font const& font, double maxWidth, int maxLines, LineBreakMode mode)
{
    // Empty text has no height at all, not that of one line.
    if (text.empty())
        return { 0, 0 };
    // Layout code measures the same few texts on every pass; a measurement holds while text, font and width do.
    thread_local std::unordered_map<std::string, Size> measured;
    // Zero bytes separate text, font and limits so that the end of one part does not run into the
    // next.
    std::string key = text;
    key += '\0';
    key += font.pangoDescription();
    key += '\0';
    key += std::to_string(maxWidth) + ' ' + std::to_string(maxLines) + ' ' + std::to_string(int(mode));
    if (auto it = measured.find(key); it != measured.end())
        return it->second;
    // The whole cache is dropped when full, which bounds its memory without tracking the age of
    // entries.
    if (measured.size() >= 4096)
        measured.clear();
    Layout l;
    Description d(font);
    pango_layout_set_font_description(l.l, d.d);
    pango_layout_set_text(l.l, text.c_str(), int(text.size()));
    configure(l.l, maxWidth, maxLines, mode);
    Size result = measure(l.l, font, maxLines);
    measured.emplace(std::move(key), result);
    return result;
}

// Measures afresh on each call. Runs with a font override the base font over their bytes; the
// others leave it in place.
Size size(AttributedString const& text, Font const& font, double maxWidth, int maxLines)
{
    if (text.text.empty())
        return { 0, 0 };
    Layout l;
    Description d(font);
    pango_layout_set_font_description(l.l, d.d);
    pango_layout_set_text(l.l, text.text.c_str(), int(text.text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    Font tallest = font;
    for (auto const& run : text.runs) {
        if (!run.font || run.location >= text.text.size())
            continue;
        Description rd(*run.font);
        // The attribute copies the description, so rd may be freed at the end of this pass.
        PangoAttribute* a = pango_attr_font_desc_new(rd.d);
        a->start_index = unsigned(run.location);
        // Clamps a run to the text: with 10 bytes, location 6 and length 20 it ends at 10.
        a->end_index = unsigned(std::min(text.text.size(), run.location + run.length));
        // The list takes ownership of the attribute, so it is not freed here.
        pango_attr_list_insert(attrs, a);
        if (run.font->pointSize() > tallest.pointSize())
            tallest = *run.font;
    }
    pango_layout_set_attributes(l.l, attrs);
    // The layout holds its own reference to the list by now.
    pango_attr_list_unref(attrs);
    configure(l.l, maxWidth, maxLines, LineBreakMode::WordWrap);
    PangoRectangle logical;
    pango_layout_get_extents(l.l, nullptr, &logical);
    int lines = pango_layout_get_line_count(l.l);
    if (maxLines > 0 && lines > maxLines)
        lines = maxLines;
    // Lines may differ in height when fonts are mixed, so Pango's total is used instead of a
    // multiple of one line height.
    double height = std::ceil(double(logical.height) / PANGO_SCALE);
    // With a limit, the height is capped at the counted lines of the largest font: two lines of 20
    // hold a total of 45 down to 40.
    if (maxLines > 0)
        height = std::min(height, std::ceil(lines * tallest.lineHeight()));
    return { std::ceil(double(logical.width) / PANGO_SCALE), height };
}

double width(std::string const& text, Font const& font)
{
    return size(text, font).width;
}

}

}
