/*
 * Keeps a passcode as UTF-8 text and draws one place per allowed character, a dot where one is
 * entered and a line where not. Typed text passes the enabled check, the digit filter, the length
 * limit and the delegate before it is stored; then the field redraws, clicks and sends
 * EditingChanged. Lengths are counted in characters, not bytes, throughout.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeField.h"

#include <cmath>

#include "audio/SystemSound.h"

namespace {

// Counts UTF-8 characters, so that a typed "é" is one dot.
std::size_t characterCount(std::string const& s)
{
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, and only C3
    // counts.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// The first `count` characters of `s`.
std::string firstCharacters(std::string const& s, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls on the first byte of the next character, so none is split: two
            // characters of "aéb" are its first three bytes. A shorter string comes back whole.
            if (seen == count)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

std::string digitsOnly(std::string const& s)
{
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

}

LkPasscodeField::LkPasscodeField(ui::Rect frame) : ui::Control(frame)
{
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
}

void LkPasscodeField::setMaximumLength(std::size_t n)
{
    m_maximumLength = n;
    setNeedsDisplay();
}

void LkPasscodeField::setDotSize(ui::Size s)
{
    m_dotSize = s;
    setNeedsDisplay();
}

void LkPasscodeField::setDotSpacing(double s)
{
    m_dotSpacing = s;
    setNeedsDisplay();
}

void LkPasscodeField::setLineHeight(double h)
{
    m_lineHeight = h;
    setNeedsDisplay();
}

void LkPasscodeField::setDotColor(ui::Color c)
{
    m_dotColor = c;
    setNeedsDisplay();
}

// Cuts to the maximum in force now, so set the length first. Unlike typing, this asks no delegate
// and sends no event.
void LkPasscodeField::setPasscode(std::string const& passcode)
{
    m_passcode = firstCharacters(passcode, m_maximumLength);
    setNeedsDisplay();
}

ui::Size LkPasscodeField::contentSize() const
{
    double n = double(m_maximumLength);
    // Gaps lie only between places: four dots 10 wide with spacing 5 take 40 + 15 = 55. With no
    // places the width is 0, not a negative gap.
    return { n * m_dotSize.width + (n > 0 ? n - 1 : 0) * m_dotSpacing, m_dotSize.height };
}

ui::Size LkPasscodeField::sizeThatFits(ui::Size) const
{
    return contentSize();
}

// The places are centred in the bounds, so a new frame needs a redraw.
void LkPasscodeField::setFrame(ui::Rect frame)
{
    ui::Control::setFrame(frame);
    setNeedsDisplay();
}

void LkPasscodeField::draw(ui::Canvas& canvas, ui::Rect)
{
    ui::Size content = contentSize();
    ui::Rect b = bounds();
    ui::Point origin { std::floor((b.width() - content.width) / 2), std::floor((b.height() - content.height) / 2) };
    std::size_t const filled = characterCount(m_passcode);
    for (std::size_t i = 0; i < m_maximumLength; ++i) {
        if (i < filled) {
            canvas.fillPath(ui::Path::ellipse({ origin, m_dotSize }), m_dotColor);
        } else {
            double y = origin.y + std::floor((m_dotSize.height - m_lineHeight) / 2);
            canvas.fillRect({ origin.x, y, m_dotSize.width, m_lineHeight }, m_dotColor);
        }
        // Dots and lines advance by the same step, so places stay put as characters are entered.
        origin.x += m_dotSize.width + m_dotSpacing;
    }
}

namespace {

// The keyboard's input click, registered on first use; nothing plays where it cannot be read or nothing can play.
void playInputClick()
{
    // Runs once and keeps its result, so a failed registration stays 0 and is not tried again.
    static audio::SystemSoundID const click = [] {
        audio::SystemSoundID id = 0;
        std::string path = audio::bundleSoundPath("input_click", "aiff");
        return !path.empty() && audio::systemSoundCreate(path, &id) == audio::kNoErr ? id : 0;
    }();
    if (click != 0)
        audio::systemSoundPlay(click);
}

}

void LkPasscodeField::insertText(std::string const& typed)
{
    if (!isEnabled())
        return;
    std::string text = m_keyboardType == ui::KeyboardType::NumberPad ? digitsOnly(typed) : typed;
    // Text goes in whole or not at all: with three of four characters entered, "12" is refused.
    if (text.empty() || characterCount(m_passcode) + characterCount(text) > m_maximumLength)
        return;
    if (m_delegate && !m_delegate->passcodeField_shouldInsertText(*this, text))
        return;
    m_passcode += text;
    setNeedsDisplay();
    playInputClick();
    sendActionsForControlEvents(ui::EditingChanged);
}

void LkPasscodeField::deleteBackward()
{
    if (!isEnabled() || m_passcode.empty())
        return;
    if (m_delegate && !m_delegate->passcodeFieldShouldDeleteBackward(*this))
        return;
    // An empty passcode has returned above, where the count minus one would wrap round. A whole
    // character goes, both bytes of "é" included.
    m_passcode = firstCharacters(m_passcode, characterCount(m_passcode) - 1);
    setNeedsDisplay();
    sendActionsForControlEvents(ui::EditingChanged);
}

bool LkPasscodeField::keyPressed(ui::Key key)
{
    if (key == ui::Key::Backspace) {
        deleteBackward();
        // Backspace counts as handled even when nothing was deleted.
        return true;
    }
    return ui::Control::keyPressed(key);
}

void LkPasscodeField::touchesEnded(ui::Touch const& touch)
{
    ui::Control::touchesEnded(touch);
    if (!isFirstResponder())
        becomeFirstResponder();
}

void LkPasscodeField::describe(fnd::Dictionary& out) const
{
    ui::Control::describe(out);
    // Reports the number of characters, not the passcode's text.
    out["length"] = characterCount(m_passcode);
    out["maximumLength"] = m_maximumLength;
}
