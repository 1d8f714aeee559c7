/*
 * Text is edited and stored here as UTF-8, with ranges and the selection held as byte offsets, and
 * each range is converted to UTF-16 units before a delegate or caller sees it. In both the
 * single-line field and the text view, typed text and deletions end in replace, which checks the
 * range, asks the delegate, changes the string and then announces the change. Gaining or losing
 * first responder posts a keyboard notification before and after the delegate is told. The free
 * functions at the top find character boundaries and convert between the two ways of counting.
 */
#include "ui/TextField.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "ui/Screen.h"

namespace ui {

namespace {

// Tests byte by byte, so a single unsuitable byte refuses the whole text: "12a" fails on
// NumberPad. The bytes of a multi-byte character match none of the listed ones, so the three pads
// take ASCII only.
bool acceptsForKeyboard(KeyboardType type, std::string const& text)
{
    auto all = [&](auto pred) { return std::all_of(text.begin(), text.end(), pred); };
    switch (type) {
    case KeyboardType::NumberPad: return all([](char c) { return c >= '0' && c <= '9'; });
    case KeyboardType::DecimalPad: return all([](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; });
    case KeyboardType::PhonePad:
        return all([](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#'; });
    default: return true;
    }
}

// The iPad keyboard is taller in landscape than in portrait, the phone's is shorter.
double keyboardHeight()
{
    bool pad = Device::current().isPad();
    bool landscape = Screen::main().isLandscape();
    if (pad)
        return landscape ? 352 : 264;
    return landscape ? 162 : 216;
}

// The keyboard slides up from below the screen; frames are in screen coordinates.
void postKeyboard(char const* name, void const* sender)
{
    Rect screen = Screen::main().bounds();
    double h = keyboardHeight();
    // Each frame is x, y, width, height. On a phone in portrait with a screen 568 high, the shown
    // frame starts at 568 - 216 = 352 and the hidden one at 568, just below the screen.
    fnd::Array shown { 0.0, screen.height() - h, screen.width(), h };
    fnd::Array hidden { 0.0, screen.height(), screen.width(), h };
    // Comparing as strings matches the text of the name, not the address of the pointer. Any name
    // other than the two show names is treated as hiding, which swaps the begin and end frames.
    bool showing = std::string(name) == TextField::kKeyboardWillShow || std::string(name) == TextField::kKeyboardDidShow;
    fnd::NotificationCenter::defaultCenter().post(name, sender,
                                                  fnd::Dictionary { { "height", h },
                                                                    { "duration", 0.25 },
                                                                    { "beginFrame", showing ? hidden : shown },
                                                                    { "endFrame", showing ? shown : hidden } });
}

}

// The start of the code point that ends at `end`, and the code point itself.
std::size_t codePointBefore(std::string const& text, std::size_t end, char32_t* cp)
{
    // Needs end > 0, because end - 1 would wrap around at zero. The loop steps back over
    // continuation bytes (10xxxxxx) to the lead byte.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The mask keeps the payload bits of the lead byte, and each later byte adds six more. For C3
    // A9: C3 & 1F = 3, then (3 << 6) | 29 = E9, which is é.
    char32_t c = lead < 0x80 ? lead : lead >= 0xF0 ? lead & 0x07 : lead >= 0xE0 ? lead & 0x0F : lead & 0x1F;
    for (std::size_t j = i + 1; j < end; ++j)
        c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    *cp = c;
    return i;
}

// Marks that belong to the character before them: combining accents, variation selectors, skin tones, the joiner.
bool extendsThePrevious(char32_t c)
{
    // The last two ranges are combining marks for symbols, such as the keycap enclosure, and the
    // tag characters used in some flag emoji.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF)
        || c == 0x200D || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Where the last whole character begins: its base and the marks after it, and what a joiner joined to it.
std::size_t lastCharacterStart(std::string const& text)
{
    // Walks backwards, with end as the limit of what is still unexamined. For "e" followed by
    // U+0301 (three bytes), the first pass finds the accent at 1 and moves end there, the second
    // finds the base "e" and returns 0.
    std::size_t end = text.size();
    while (end > 0) {
        char32_t c;
        std::size_t start = codePointBefore(text, end, &c);
        if (!extendsThePrevious(c)) {
            // A joiner before this base joins it to the character before.
            char32_t before;
            // U+200D takes three bytes in UTF-8, hence start - 3. If start is below 3 the
            // subtraction wraps to a huge value that no offset equals, so the test just fails.
            if (start > 0 && codePointBefore(text, start, &before) == start - 3 && before == 0x200D) {
                end = start - 3;
                continue;
            }
            return start;
        }
        end = start;
    }
    // Reached for empty text, or when the text has nothing but marks; the whole text then counts
    // as one character.
    return 0;
}

// Bytes of a UTF-8 string to the UTF-16 range the delegates see.
TextRange utf16Range(std::string_view text, std::size_t byteStart, std::size_t byteLength)
{
    return { utf16Length(text.substr(0, byteStart)), utf16Length(text.substr(byteStart, byteLength)) };
}

// Counts lead bytes and skips continuation bytes. Code points whose lead byte is F0 or above need
// a surrogate pair and count as two, so "a😀" gives 1 + 2 = 3.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    return units;
}

// Answers the first byte and the end byte, not a start and a length. In "a😀b" the range at 1 of
// length 2 gives bytes 1 and 5.
std::optional<std::pair<std::size_t, std::size_t>> utf8Bytes(std::string_view text, TextRange range)
{
    // The byte where `units` UTF-16 units have passed; nullopt past the end or inside a surrogate pair.
    auto byteAt = [&](std::size_t units) -> std::optional<std::size_t> {
        std::size_t seen = 0, i = 0;
        while (seen < units && i < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            seen += c >= 0xF0 ? 2 : 1;
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
        }
        // An emoji adds two units at once, so asking for the position between its halves
        // overshoots: for unit 2 of "a😀", seen goes from 1 to 3. Text that ends too early leaves
        // seen below units.
        if (seen != units)
            return std::nullopt;
        return i;
    };
    // Keeps location + length below from wrapping around to a small, seemingly valid position.
    if (range.length > SIZE_MAX - range.location)
        return std::nullopt;
    auto first = byteAt(range.location);
    auto last = byteAt(range.location + range.length);
    if (!first || !last)
        return std::nullopt;
    return std::pair { *first, *last };
}

// TextField

TextField::TextField(Rect frame)
    : Control(frame)
{
    setContentHorizontalAlignment(HorizontalAlignment::Left);
}

void TextField::setText(std::string text)
{
    // The selection holds byte offsets into the old text, so it is dropped with it. Neither the
    // delegate nor the EditingChanged targets hear of a change made this way.
    m_text = std::move(text);
    m_selection.reset();
    setNeedsDisplay();
}

std::string TextField::displayedText() const
{
    if (!m_secure)
        return m_text;
    std::string out;
    // One bullet per code point, found by its lead byte, so a two-byte é shows a single bullet.
    for (std::size_t i = 0; i < m_text.size(); ++i)
        if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80)
            out += "\u2022";
    return out;
}

bool TextField::canBecomeFirstResponder() const
{
    // A disabled field refuses without asking the delegate.
    if (!isEnabled())
        return false;
    return !m_delegate || m_delegate->textFieldShouldBeginEditing(const_cast<TextField&>(*this));
}

bool TextField::canResignFirstResponder() const
{
    return !m_delegate || m_delegate->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder()
{
    // Clearing comes first, so keyboard observers and the delegate already see the empty text.
    if (m_clearsOnBegin)
        m_text.clear();
    postKeyboard(kKeyboardWillShow, this);
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    postKeyboard(kKeyboardDidShow, this);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder()
{
    // Dropped before anyone is notified, so a delegate reading selectedRange sees none.
    m_selection.reset();
    postKeyboard(kKeyboardWillHide, this);
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    postKeyboard(kKeyboardDidHide, this);
    setNeedsDisplay();
}

std::optional<TextRange> TextField::selectedRange() const
{
    if (!m_selection)
        return std::nullopt;
    // After selectAll on "é" the stored range is 0 to 2 bytes, and the answer is location 0,
    // length 1.
    return utf16Range(m_text, m_selection->location, m_selection->length);
}

bool TextField::replace(TextRange range, std::string const& replacement)
{
    // The range is in bytes. Subtracting the location, already known to be within the text, avoids
    // the overflow that adding location and length could cause.
    if (range.location > m_text.size() || range.length > m_text.size() - range.location)
        return false;
    if (!replacement.empty() && !acceptsForKeyboard(m_keyboardType, replacement))
        return false;
    // Asked while the old text is still in place, since the UTF-16 range is computed from it. A
    // refusal leaves the text untouched and sends no events.
    if (m_delegate
        && !m_delegate->shouldChangeCharacters(*this, utf16Range(m_text, range.location, range.length), replacement))
        return false;
    m_text.replace(range.location, range.length, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    fnd::NotificationCenter::defaultCenter().post(kTextDidChange, this);
    return true;
}

void TextField::insertText(std::string const& text)
{
    if (!isFirstResponder())
        return;
    // Without a selection the text is appended: for "abc" the range is { 3, 0 }. A refused
    // replacement keeps the selection.
    TextRange range = m_selection.value_or(TextRange { m_text.size(), 0 });
    if (replace(range, text))
        m_selection.reset();
}

void TextField::deleteBackward()
{
    if (!isFirstResponder())
        return;
    if (m_selection && m_selection->length > 0) {
        if (replace(*m_selection, ""))
            m_selection.reset();
        return;
    }
    if (m_text.empty())
        return;
    // Removes a whole visible character, so a letter goes together with its combining accent.
    std::size_t start = lastCharacterStart(m_text);
    replace({ start, m_text.size() - start }, "");
}

void TextField::selectAll()
{
    m_selection = TextRange { 0, m_text.size() };
}

bool TextField::keyPressed(Key key)
{
    if (!isFirstResponder())
        return Control::keyPressed(key);
    switch (key) {
    case Key::Return: {
        // Holds a reference until the method returns, since the delegate or an action may release
        // the last other owner of the field.
        auto keep = weak_from_this().lock();
        if (!m_delegate || m_delegate->textFieldShouldReturn(*this))
            sendActionsForControlEvents(EditingDidEndOnExit);
        // The key counts as handled even when the delegate refuses; only the event is withheld.
        return true;
    }
    case Key::Backspace: deleteBackward(); return true;
    default: return Control::keyPressed(key);
    }
}

bool TextField::tapClearButton()
{
    // Every mode other than Never is treated alike here, and an empty field has nothing to clear.
    // The delegate is asked through textFieldShouldClear, not shouldChangeCharacters.
    if (m_clearButtonMode == TextFieldViewMode::Never || m_text.empty())
        return false;
    if (m_delegate && !m_delegate->textFieldShouldClear(*this))
        return false;
    m_text.clear();
    sendActionsForControlEvents(EditingChanged);
    return true;
}

void TextField::endTracking(Touch const& touch)
{
    // A touch released outside the field does not start editing.
    if (isInsideForTracking(touch.locationIn(this)))
        becomeFirstResponder();
}

void TextField::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    // A secure field reports its bullets in place of the typed text.
    out["text"] = m_secure ? displayedText() : m_text;
    if (!m_placeholder.empty())
        out["placeholder"] = m_placeholder;
    out["editing"] = isFirstResponder();
    if (m_secure)
        out["secure"] = true;
}

// TextView

TextView::TextView(Rect frame)
    : ScrollView(frame)
{
    setBackgroundColor(Color::whiteColor());
}

void TextView::setText(std::string text)
{
    m_text = std::move(text);
    setNeedsDisplay();
}

bool TextView::canResignFirstResponder() const
{
    return !m_delegate || m_delegate->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didBecomeFirstResponder()
{
    // Uses the field's notification names, so one observer can follow the keyboard for both kinds
    // of view.
    postKeyboard(TextField::kKeyboardWillShow, this);
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(*this);
    postKeyboard(TextField::kKeyboardDidShow, this);
}

void TextView::didResignFirstResponder()
{
    postKeyboard(TextField::kKeyboardWillHide, this);
    if (m_delegate)
        m_delegate->textViewDidEndEditing(*this);
    postKeyboard(TextField::kKeyboardDidHide, this);
}

// Takes a byte range as the field's version does, but has no keyboard type check and reports the
// change through textViewDidChange alone.
bool TextView::replace(TextRange range, std::string const& replacement)
{
    if (range.location > m_text.size() || range.length > m_text.size() - range.location)
        return false;
    if (m_delegate && !m_delegate->shouldChangeText(*this, utf16Range(m_text, range.location, range.length), replacement))
        return false;
    m_text.replace(range.location, range.length, replacement);
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidChange(*this);
    return true;
}

void TextView::insertText(std::string const& text)
{
    // Typing goes to the end of the text. The editable flag is checked here and in deleteBackward,
    // not in replace, so code can still change a read-only view through replace.
    if (isFirstResponder() && m_editable)
        replace({ m_text.size(), 0 }, text);
}

void TextView::deleteBackward()
{
    if (!isFirstResponder() || !m_editable || m_text.empty())
        return;
    std::size_t start = lastCharacterStart(m_text);
    replace({ start, m_text.size() - start }, "");
}

bool TextView::keyPressed(Key key)
{
    if (!isFirstResponder())
        return ScrollView::keyPressed(key);
    // Return adds a line break instead of ending editing. The key is consumed even when the view
    // is not editable and insertText does nothing.
    if (key == Key::Return) {
        insertText("\n");
        return true;
    }
    if (key == Key::Backspace) {
        deleteBackward();
        return true;
    }
    return ScrollView::keyPressed(key);
}

void TextView::touchesEnded(Touch const&)
{
    // The delegate is asked only if the view is editable; where the touch ended plays no part.
    if (m_editable && (!m_delegate || m_delegate->textViewShouldBeginEditing(*this)))
        becomeFirstResponder();
}

void TextView::describe(fnd::Dictionary& out) const
{
    ScrollView::describe(out);
    out["text"] = m_text;
    out["editing"] = isFirstResponder();
}

}
