#pragma once
#include <optional>
#include <string>

#include "ui/Font.h"
#include "ui/View.h"

namespace ui {

// Text, plain or attributed, in one font and colour, aligned in the bounds and vertically centred. Shows the
// highlighted colour while highlighted. Does not take touches unless told to.
class Label : public View {
public:
    explicit Label(Rect frame = {});
    char const* className() const override { return "Label"; }

    std::string const& text() const { return m_text; }
    void setText(std::string text);
    // Setting attributed text sets the plain text to its string; setting plain text drops the runs.
    AttributedString const& attributedText() const { return m_attributed; }
    bool hasAttributedText() const { return !m_attributed.runs.empty(); }
    void setAttributedText(AttributedString text);

    Font const& font() const { return m_font; }
    void setFont(Font f) { if (m_font == f) return; m_font = std::move(f); setNeedsDisplay(); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c) { if (m_textColor == c) return; m_textColor = c; setNeedsDisplay(); }
    Color highlightedTextColor() const { return m_highlightedColor.value_or(m_textColor); }
    void setHighlightedTextColor(std::optional<Color> c) { if (m_highlightedColor == c) return; m_highlightedColor = c; setNeedsDisplay(); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h) { if (m_highlighted == h) return; m_highlighted = h; setNeedsDisplay(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e) { if (m_enabled == e) return; m_enabled = e; setNeedsDisplay(); }
    // The colour the text is drawn in now.
    Color currentTextColor() const;
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a) { if (m_alignment == a) return; m_alignment = a; setNeedsDisplay(); }
    int numberOfLines() const { return m_lines; }   // 0: as many as needed
    void setNumberOfLines(int n) { if (m_lines == n) return; m_lines = n; setNeedsDisplay(); }
    LineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(LineBreakMode m) { if (m_lineBreak == m) return; m_lineBreak = m; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFont; }
    void setAdjustsFontSizeToFitWidth(bool a) { if (m_adjustsFont == a) return; m_adjustsFont = a; setNeedsDisplay(); }
    double minimumScaleFactor() const { return m_minScale; }
    void setMinimumScaleFactor(double s) { if (m_minScale == s) return; m_minScale = s; setNeedsDisplay(); }
    Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(Color c) { if (m_shadowColor == c) return; m_shadowColor = c; setNeedsDisplay(); }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s) { if (m_shadowOffset == s) return; setNeedsDisplay(); m_shadowOffset = s; setNeedsDisplay(); }

    // The font the text is drawn in: the label's font, shrunk (down to the minimum scale) to fit one line in
    // the width when adjustsFontSizeToFitWidth is on.
    Font fittingFont() const;
    // Where the text sits in the bounds (vertically centred), as measured by TextMeasure.
    Rect textRect() const;
    Size sizeThatFits(Size size) const override;
    Rect drawingBounds() const override;
    void describe(fnd::Dictionary& out) const override;

private:
    std::string m_text;
    AttributedString m_attributed;
    Font m_font;
    Color m_textColor = Color::blackColor();
    std::optional<Color> m_highlightedColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_lines = 1;
    LineBreakMode m_lineBreak = LineBreakMode::TruncateTail;
    bool m_adjustsFont = false;
    double m_minScale = 0;
    Color m_shadowColor;
    Size m_shadowOffset { 0, -1 };
    // The last font fitted, with what it was fitted for: a label is drawn far more often than its text changes.
    struct Fitted {
        std::string text;
        Font font;
        double width, minScale;
        Font result;
    };
    mutable std::optional<Fitted> m_fitted;
};

}
