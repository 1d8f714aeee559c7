/*
 * Implements a text view that measures its string, shrinks the font when asked and reports where
 * the text falls. The setters keep the plain and attributed forms in step. textRect() takes its
 * font from fittingFont(), which remembers its last answer, while sizeThatFits() measures with the
 * unshrunk font.
 */
#include "ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

Label::Label(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string text)
{
    // The progress timers set the same text a hundred times a second: that draws nothing.
    if (text == m_text && !hasAttributedText())
        return;
    m_text = std::move(text);
    // Empty runs make hasAttributedText() false, so later measuring takes the plain path.
    m_attributed = { m_text, {} };
    setNeedsDisplay();
}

void Label::setAttributedText(AttributedString text)
{
    if (text == m_attributed)
        return;
    // The string must be copied before the next statement moves the text away.
    m_text = text.text;
    m_attributed = std::move(text);
    setNeedsDisplay();
}

Color Label::currentTextColor() const
{
    // Disabled wins over highlighted: the normal colour is used at half its alpha, 0.8 becoming
    // 0.4.
    if (!m_enabled)
        return m_textColor.withAlpha(m_textColor.a * 0.5);
    return m_highlighted ? highlightedTextColor() : m_textColor;
}

Font Label::fittingFont() const
{
    if (!m_adjustsFont || m_text.empty() || m_lines != 1 || bounds().width() <= 0)
        return m_font;
    double const available = bounds().width();
    // Each input of the fit is compared, so no setter has to clear the stored result.
    if (m_fitted && m_fitted->width == available && m_fitted->minScale == m_minScale && m_fitted->text == m_text
        && m_fitted->font == m_font)
        return m_fitted->result;
    Font f = m_font;
    double width = TextMeasure::width(m_text, m_font);
    if (width > available) {
        // A 17-point text 200 wide in a 150 label gives 0.75, so 12.75 points, rounded down to
        // 12.5. A minimum scale of 0 counts as 0.1.
        double scale = std::max(m_minScale > 0 ? m_minScale : 0.1, available / width);
        f = m_font.withSize(std::floor(m_font.pointSize() * scale * 2) / 2);
        // Rounding down may still leave it a little wide; step down by half points to the minimum.
        double minimum = m_font.pointSize() * (m_minScale > 0 ? m_minScale : 0.1);
        while (f.pointSize() > minimum && TextMeasure::width(m_text, f) > available)
            f = f.withSize(f.pointSize() - 0.5);
    }
    // Stored even when nothing had to shrink, which spares the next call the measuring.
    m_fitted = Fitted { m_text, m_font, available, m_minScale, f };
    return f;
}

Rect Label::textRect() const
{
    Rect b = bounds();
    Font f = fittingFont();
    Size s = hasAttributedText() ? TextMeasure::size(m_attributed, f, b.width(), m_lines)
                                 : TextMeasure::size(m_text, f, b.width(), m_lines, m_lineBreak);
    s.width = std::min(s.width, b.width());
    s.height = std::min(s.height, b.height());
    double x = b.x();
    if (m_alignment == TextAlignment::Center)
        x = b.midX() - s.width / 2;
    else if (m_alignment == TextAlignment::Right)
        x = b.maxX() - s.width;
    return { x, b.midY() - s.height / 2, s.width, s.height };
}

Rect Label::drawingBounds() const
{
    Rect area = View::drawingBounds();
    // One line of text taller than the label is centred on it and spills over both edges.
    if (m_lines == 1) {
        // A line height of 20 in a 15-point label spills 2.5 per edge, rounded up to 3.
        double spill = (m_font.lineHeight() - bounds().height()) / 2;
        if (spill > 0)
            area = area.united(bounds().insetBy(0, -std::ceil(spill)));
    }
    // Comes last so that the shadow of the spilled text is covered as well.
    if (!m_shadowColor.isClear())
        area = area.united(area.offsetBy(m_shadowOffset.width, m_shadowOffset.height));
    return area;
}

Size Label::sizeThatFits(Size size) const
{
    // A single-line label ignores the offered width and passes 0 instead.
    double maxWidth = size.width > 0 && m_lines != 1 ? size.width : 0;
    if (hasAttributedText())
        return TextMeasure::size(m_attributed, m_font, maxWidth, m_lines);
    return TextMeasure::size(m_text, m_font, maxWidth, m_lines, m_lineBreak);
}

void Label::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["text"] = m_text;
    out["textColor"] = currentTextColor().hex();
    out["font"] = (m_font.isSystem() ? std::string("system") : m_font.name()) + " " + fnd::Value(m_font.pointSize()).stringValue();
    if (!m_enabled)
        out["enabled"] = false;
    if (m_highlighted)
        out["highlighted"] = true;
}

}
