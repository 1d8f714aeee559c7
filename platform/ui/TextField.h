#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/Control.h"
#include "ui/ScrollView.h"

namespace ui {

class TextField;
class TextView;

// A range of the text in UTF-16 code units, as the phone counts them ("é" is one, an emoji two), whatever the
// UTF-8 bytes of the std::string holding it.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(TextRange const&) const = default;
};

// The UTF-16 length of UTF-8 text.
std::size_t utf16Length(std::string_view text);
// The UTF-8 bytes [first, second) a range covers; nullopt when it reaches past the end or splits a character.
std::optional<std::pair<std::size_t, std::size_t>> utf8Bytes(std::string_view text, TextRange range);

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall, Continue };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class AutocorrectionType { Default, No, Yes };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// Optional answers of a text field's delegate; the defaults allow everything.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // Asked before each typed character, paste or deletion: `range` of the current text is to be replaced.
    virtual bool shouldChangeCharacters(TextField&, TextRange range, std::string const& replacement)
    {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text. Typing goes to it while it is the first responder: each character is offered to the
// delegate (and the keyboard type: a number pad takes digits only), then EditingChanged is sent. Return asks
// textFieldShouldReturn and sends EditingDidEndOnExit; the field stays first responder unless someone resigns it.
// Keyboard notifications: becoming first responder posts kKeyboardWillShow and kKeyboardDidShow, resigning
// kKeyboardWillHide and kKeyboardDidHide, with {"height": points, "duration": seconds, "beginFrame" and
// "endFrame": [x, y, width, height] in screen coordinates} as userInfo.
class TextField : public Control {
public:
    static constexpr char const* kKeyboardWillShow = "KeyboardWillShowNotification";
    static constexpr char const* kKeyboardDidShow = "KeyboardDidShowNotification";
    static constexpr char const* kKeyboardWillHide = "KeyboardWillHideNotification";
    static constexpr char const* kKeyboardDidHide = "KeyboardDidHideNotification";
    static constexpr char const* kTextDidChange = "TextFieldTextDidChangeNotification";

    explicit TextField(Rect frame = {});
    char const* className() const override { return "TextField"; }

    std::string const& text() const { return m_text; }
    void setText(std::string text);   // by code: no delegate question, no event
    std::string const& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p) { m_placeholder = std::move(p); setNeedsDisplay(); }
    Font const& font() const { return m_font; }
    void setFont(Font f) { m_font = std::move(f); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c) { m_textColor = c; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a) { m_alignment = a; }
    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle s) { m_borderStyle = s; }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool s) { m_secure = s; }
    // What the renderer shows: the text, or one bullet per character with secure entry.
    std::string displayedText() const;
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType k) { m_keyboardType = k; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType r) { m_returnKeyType = r; }
    AutocapitalizationType autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(AutocapitalizationType a) { m_autocapitalization = a; }
    AutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(AutocorrectionType a) { m_autocorrection = a; }
    TextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(TextFieldViewMode m) { m_clearButtonMode = m; }
    bool clearsOnBeginEditing() const { return m_clearsOnBegin; }
    void setClearsOnBeginEditing(bool c) { m_clearsOnBegin = c; }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFont; }
    void setAdjustsFontSizeToFitWidth(bool a) { m_adjustsFont = a; }
    View* leftView() const { return m_leftView.get(); }
    void setLeftView(ViewPtr v) { m_leftView = std::move(v); }
    View* rightView() const { return m_rightView.get(); }
    void setRightView(ViewPtr v) { m_rightView = std::move(v); }
    View* inputAccessoryView() const { return m_inputAccessoryView.get(); }
    void setInputAccessoryView(ViewPtr v) { m_inputAccessoryView = std::move(v); }

    TextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate* d) { m_delegate = d; }   // not owned
    bool isEditing() const { return isFirstResponder(); }
    // Selects the whole text: what is typed next replaces it, a backspace removes it.
    void selectAll();
    std::optional<TextRange> selectedRange() const;

    // The clear button (when shown): asks textFieldShouldClear, empties, sends EditingChanged.
    bool tapClearButton();

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool hasText() const override { return !m_text.empty(); }
    void insertText(std::string const& text) override;
    void deleteBackward() override;
    bool keyPressed(Key key) override;
    void describe(fnd::Dictionary& out) const override;

protected:
    void endTracking(Touch const& touch) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, std::string const& replacement);   // `range` in UTF-8 bytes

    std::string m_text;
    std::optional<TextRange> m_selection;   // in UTF-8 bytes of m_text, as replace() takes its range
    std::string m_placeholder;
    Font m_font = Font::system(17);
    Color m_textColor = Color::blackColor();
    TextAlignment m_alignment = TextAlignment::Natural;
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    bool m_secure = false;
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    AutocapitalizationType m_autocapitalization = AutocapitalizationType::Sentences;
    AutocorrectionType m_autocorrection = AutocorrectionType::Default;
    TextFieldViewMode m_clearButtonMode = TextFieldViewMode::Never;
    bool m_clearsOnBegin = false;
    bool m_adjustsFont = false;
    ViewPtr m_leftView;
    ViewPtr m_rightView;
    ViewPtr m_inputAccessoryView;
    TextFieldDelegate* m_delegate = nullptr;
};

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeText(TextView&, TextRange range, std::string const& replacement)
    {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

// Several lines of text, editable or not. Return inserts a line break (after asking the delegate).
class TextView : public ScrollView {
public:
    explicit TextView(Rect frame = {});
    char const* className() const override { return "TextView"; }

    std::string const& text() const { return m_text; }
    void setText(std::string text);
    Font const& font() const { return m_font; }
    void setFont(Font f) { m_font = std::move(f); }
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c) { m_textColor = c; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a) { m_alignment = a; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool e) { m_editable = e; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool s) { m_selectable = s; }
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType k) { m_keyboardType = k; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType r) { m_returnKeyType = r; }
    TextViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextViewDelegate* d) { m_delegate = d; }   // not owned

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool canResignFirstResponder() const override;
    bool hasText() const override { return !m_text.empty(); }
    void insertText(std::string const& text) override;
    void deleteBackward() override;
    bool keyPressed(Key key) override;
    void touchesEnded(Touch const& touch) override;
    void describe(fnd::Dictionary& out) const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, std::string const& replacement);   // `range` in UTF-8 bytes

    std::string m_text;
    Font m_font = Font::system(12);
    Color m_textColor = Color::blackColor();
    TextAlignment m_alignment = TextAlignment::Natural;
    bool m_editable = true;
    bool m_selectable = true;
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    TextViewDelegate* m_delegate = nullptr;
};

// Where the last UTF-8 character of `text` starts (0 when empty).
std::size_t lastCharacterStart(std::string const& text);

}
