#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

// A font as the screens ask for it: the system font (regular, bold, monospaced digits, a weight) or a named font
// ("ArialRoundedMTBold", "Helvetica-Bold"), at a size in points. Named fonts map to installed families by
// fontconfig when text is measured or drawn; the name is kept as asked.
class Font {
public:
    enum class Weight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

    static constexpr double kLabelFontSize = 17;   // the platform's standard label font size
    static constexpr double kSystemFontSize = 14;
    static constexpr double kButtonFontSize = 18;

    Font() = default;   // the system font at 17 points
    static Font system(double size, Weight weight = Weight::Regular);
    static Font boldSystem(double size) { return system(size, Weight::Bold); }
    static Font italicSystem(double size);
    static Font monospacedDigitSystem(double size, Weight weight = Weight::Regular);
    // Always answers a font: unknown names map to the system family at the given size.
    static Font named(std::string const& name, double size);

    std::string const& name() const { return m_name; }   // "" for the system font
    double pointSize() const { return m_size; }
    Weight weight() const { return m_weight; }
    bool isItalic() const { return m_italic; }
    bool hasMonospacedDigits() const { return m_monoDigits; }
    bool isSystem() const { return m_name.empty(); }
    Font withSize(double size) const;

    // The typographic line height, ascender and descender, in points (from the installed font).
    double lineHeight() const;
    double ascender() const;
    double descender() const;   // positive, below the baseline

    // The Pango description the renderer uses ("DejaVu Sans Bold 17px"), shared so both agree.
    std::string pangoDescription() const;

    bool operator==(Font const&) const = default;

private:
    std::string m_name;
    double m_size = kLabelFontSize;
    Weight m_weight = Weight::Regular;
    bool m_italic = false;
    bool m_monoDigits = false;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A run of text with its own font and colour; byte offsets into the UTF-8 string.
struct TextRun {
    std::size_t location = 0;
    std::size_t length = 0;
    std::optional<Font> font;
    std::optional<Color> color;
    bool operator==(TextRun const&) const = default;
};

// Text with runs of fonts and colours (the phone's attributed string). Where no run covers a byte, the owner's
// font and colour apply.
struct AttributedString {
    std::string text;
    std::vector<TextRun> runs;
    bool empty() const { return text.empty(); }
    bool operator==(AttributedString const&) const = default;
};

// Text measurement over Pango, shared with the renderer so that layout code gets the same answer in tests and on
// screen. Main thread (or any one thread at a time).
namespace TextMeasure {

// The size of `text` in `font`: one line when `maxWidth` is 0 (or negative), else wrapped at that width;
// `maxLines` 0 means no limit. Heights are whole line heights; widths are rounded up to whole points.
Size size(std::string const& text, Font const& font, double maxWidth = 0, int maxLines = 0,
          LineBreakMode mode = LineBreakMode::WordWrap);
Size size(AttributedString const& text, Font const& font, double maxWidth = 0, int maxLines = 0);
double width(std::string const& text, Font const& font);

}

}
