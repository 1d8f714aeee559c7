/*
 * Lays out a title, one entry control and a message or error label, and tells the delegate when an
 * entry is complete. passcodeField() makes the control that suits the style on first use; layout,
 * focus and the passcode accessors go through it, so callers need not know which kind it is.
 * Typing comes back through the control's callbacks, which refuse changes while m_enabled is
 * false. A dot field is finished when it is full, a text field when Return is pressed on a
 * non-empty entry.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeInputView.h"

#include <cmath>

namespace {

constexpr std::size_t kNumericLength = 4;
constexpr std::size_t kNormalLength = 20;

// Counts UTF-8 characters by skipping continuation bytes, those whose top two bits are 10. For the
// bytes C3 A9 (one accented letter) C3 counts and A9 does not, so the result is 1 where size()
// gives 2.
std::size_t characterCount(std::string const& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

}

LkPasscodeInputView::LkPasscodeInputView(ui::Rect frame) : ui::View(frame)
{
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    m_titleLabel = ui::make<ui::Label>();
    m_titleLabel->setName("passcodeTitle");
    configureTitleLabel(*m_titleLabel);
    addSubview(m_titleLabel);
    m_messageLabel = ui::make<ui::Label>();
    m_messageLabel->setName("passcodeMessage");
    configureMessageLabel(*m_messageLabel);
    addSubview(m_messageLabel);
    m_errorMessageLabel = ui::make<ui::Label>();
    m_errorMessageLabel->setName("passcodeErrorMessage");
    configureErrorMessageLabel(*m_errorMessageLabel);
    // Both lower labels are placed at the same spot under the control, so one of them starts
    // hidden; setMessage and setErrorMessage swap them later.
    m_errorMessageLabel->setHidden(true);
    addSubview(m_errorMessageLabel);
}

void LkPasscodeInputView::configureTitleLabel(ui::Label& label)
{
    label.setBackgroundColor(ui::Color::clearColor());
    label.setNumberOfLines(1);
    label.setTextAlignment(ui::TextAlignment::Center);
    label.setLineBreakMode(ui::LineBreakMode::TruncateTail);
    label.setFont(ui::Font::boldSystem(15));
}

void LkPasscodeInputView::configureMessageLabel(ui::Label& label)
{
    label.setBackgroundColor(ui::Color::clearColor());
    label.setNumberOfLines(0);
    label.setTextAlignment(ui::TextAlignment::Center);
    label.setLineBreakMode(ui::LineBreakMode::WordWrap);
    label.setFont(ui::Font::system(15));
}

void LkPasscodeInputView::configureErrorMessageLabel(ui::Label& label)
{
    label.setNumberOfLines(0);
    label.setTextAlignment(ui::TextAlignment::Center);
    label.setLineBreakMode(ui::LineBreakMode::WordWrap);
    label.setBackgroundColor(ui::Color::rgba(0.63, 0.2, 0.13, 1));
    label.setTextColor(ui::Color::whiteColor());
    label.setFont(ui::Font::system(15));
    label.layer().setCornerRadius(10);
    label.setClipsToBounds(true);
    label.layer().setMasksToBounds(true);
}

ui::Control& LkPasscodeInputView::passcodeField()
{
    if (m_passcodeField)
        return *m_passcodeField;
    if (m_style == LkPasscodeStyle::Normal) {
        // A maximum of 0 must be replaced before anyone types: shouldChangeCharacters compares
        // with m_maximumLength itself, and 0 would refuse every character.
        if (m_maximumLength == 0)
            m_maximumLength = kNormalLength;
        if (!m_keyboardTypeSet)
            m_keyboardType = ui::KeyboardType::ASCIICapable;
        auto field = ui::make<ui::TextField>();
        field->setDelegate(this);
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setAutocapitalizationType(ui::AutocapitalizationType::None);
        field->setAutocorrectionType(ui::AutocorrectionType::No);
        field->setKeyboardType(m_keyboardType);
        field->setSecureTextEntry(true);
        field->setFont(ui::Font::system(25));
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        field->setReturnKeyType(ui::ReturnKeyType::Done);
        field->setBackgroundColor(ui::Color::whiteColor());
        setPasscodeFieldControl(field);
    } else {
        if (m_maximumLength == 0)
            m_maximumLength = kNumericLength;
        if (!m_keyboardTypeSet)
            m_keyboardType = ui::KeyboardType::NumberPad;
        auto field = ui::make<LkPasscodeField>();
        field->setDelegate(this);
        field->setKeyboardType(m_keyboardType);
        field->setMaximumLength(m_maximumLength);
        field->addTarget(this, [this](ui::Control& sender) { passcodeControlEditingChanged(sender); },
                         ui::EditingChanged);
        setPasscodeFieldControl(field);
    }
    return *m_passcodeField;
}

// Puts a newly made control in place of the former one. Layout has to run again because the two
// kinds of control are sized differently.
void LkPasscodeInputView::setPasscodeFieldControl(std::shared_ptr<ui::Control> control)
{
    if (m_passcodeField)
        m_passcodeField->removeFromSuperview();
    m_passcodeField = std::move(control);
    m_passcodeField->setName("passcodeField");
    addSubview(m_passcodeField);
    setNeedsLayout();
}

void LkPasscodeInputView::setPasscodeStyle(LkPasscodeStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    // passcodeField() returns an existing control whatever its style, so the old one is dropped
    // first; what was typed into it goes with it.
    if (m_passcodeField) {
        m_passcodeField->removeFromSuperview();
        m_passcodeField.reset();
    }
    passcodeField();
}

void LkPasscodeInputView::setKeyboardType(ui::KeyboardType type)
{
    m_keyboardType = type;
    m_keyboardTypeSet = true;
    // With no control yet both casts give null and the type is just stored; passcodeField() hands
    // it over when it makes the control.
    if (auto* dots = dynamic_cast<LkPasscodeField*>(m_passcodeField.get()))
        dots->setKeyboardType(type);
    else if (auto* text = dynamic_cast<ui::TextField*>(m_passcodeField.get()))
        text->setKeyboardType(type);
}

void LkPasscodeInputView::setMaximumLength(std::size_t n)
{
    m_maximumLength = n;
    // Only the dot field keeps a maximum of its own. For a text field shouldChangeCharacters reads
    // m_maximumLength at each edit, so there is nothing to pass on.
    if (auto* dots = dynamic_cast<LkPasscodeField*>(m_passcodeField.get()))
        dots->setMaximumLength(n);
}

void LkPasscodeInputView::setTitle(std::string const& title)
{
    m_titleLabel->setText(title);
    setNeedsLayout();
}

void LkPasscodeInputView::setMessage(std::string const& message)
{
    m_messageLabel->setText(message);
    m_messageLabel->setHidden(false);
    m_errorMessageLabel->setText("");
    m_errorMessageLabel->setHidden(true);
    setNeedsLayout();
}

void LkPasscodeInputView::setErrorMessage(std::string const& message)
{
    m_errorMessageLabel->setText(message);
    m_errorMessageLabel->setHidden(message.empty());
    m_messageLabel->setText("");
    m_messageLabel->setHidden(true);
    setNeedsLayout();
}

std::string LkPasscodeInputView::passcode()
{
    ui::Control& control = passcodeField();
    if (auto* dots = dynamic_cast<LkPasscodeField*>(&control))
        return dots->passcode();
    if (auto* text = dynamic_cast<ui::TextField*>(&control))
        return text->text();
    return {};
}

// Filling a dot field this way sends no EditingChanged, so even a full passcode set from code does
// not report a finished entry.
void LkPasscodeInputView::setPasscode(std::string const& passcode)
{
    ui::Control& control = passcodeField();
    if (auto* dots = dynamic_cast<LkPasscodeField*>(&control))
        dots->setPasscode(passcode);
    else if (auto* text = dynamic_cast<ui::TextField*>(&control))
        text->setText(passcode);
}

double LkPasscodeInputView::labelPasscodeSpace() const
{
    auto o = ui::Application::shared().statusBarOrientation();
    bool landscape = o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight;
    return landscape ? 10 : 30;
}

// Places the control in the middle first and then hangs the labels on its frame, so the control
// must have its frame before field is read. Hidden labels are skipped and keep their old frames
// until a setter shows them and asks for layout.
void LkPasscodeInputView::layoutSubviews()
{
    double const w = bounds().width();
    double const h = bounds().height();
    double const s = labelPasscodeSpace();

    ui::Control& control = passcodeField();
    ui::Size fit = control.sizeThatFits({ w, h });
    // A text field takes the width offered less 20 points on either side, not its own fitting
    // width: for w = 320 it is 280 wide and starts at x = 20.
    if (dynamic_cast<ui::TextField*>(&control))
        fit = { w - 40, fit.height + 10 };
    control.setFrame({ w / 2 - fit.width / 2, h / 2 - fit.height / 2, fit.width, fit.height });
    ui::Rect field = control.frame();

    ui::Size title = m_titleLabel->sizeThatFits({ w - 40, h });
    m_titleLabel->setFrame({ std::floor((w - title.width) / 2), field.y() - s - title.height, title.width,
                             title.height });

    if (!m_messageLabel->isHidden()) {
        ui::Size m = m_messageLabel->sizeThatFits({ w - 40, h });
        m_messageLabel->setFrame({ std::floor((w - m.width) / 2), field.maxY() + s, m.width, m.height });
    }
    if (!m_errorMessageLabel->isHidden()) {
        // The text is measured 20 points narrower than the plain message because the coloured box
        // is then widened by 20 as padding. For w = 320 the text gets 260 and the box at most 280,
        // as wide as the text field, as long as the label keeps to the width offered.
        ui::Size e = m_errorMessageLabel->sizeThatFits({ w - 60, h });
        e = { e.width + 20, e.height + 10 };
        m_errorMessageLabel->setFrame({ std::floor((w - e.width) / 2), field.maxY() + s, e.width, e.height });
    }
}

bool LkPasscodeInputView::becomeFirstResponder()
{
    return passcodeField().becomeFirstResponder();
}

void LkPasscodeInputView::touchesBegan(ui::Touch const&)
{
    passcodeField().becomeFirstResponder();
}

// The enabled state is not carried over: the copy accepts typing even if this view is disabled.
// setPasscodeStyle makes a control here only if the style is not the default Numeric; otherwise
// the control is made later from the keyboard type and maximum set below.
std::shared_ptr<LkPasscodeInputView> LkPasscodeInputView::copy() const
{
    auto view = ui::make<LkPasscodeInputView>(frame());
    view->setDelegate(m_delegate);
    view->setAutoresizingMask(autoresizingMask());
    view->setPasscodeStyle(m_style);
    view->setKeyboardType(m_keyboardType);
    view->setMaximumLength(m_maximumLength);
    view->setCanDismissKeyboard(m_canDismissKeyboard);
    return view;
}

void LkPasscodeInputView::passcodeControlEditingChanged(ui::Control& sender)
{
    auto* dots = dynamic_cast<LkPasscodeField*>(&sender);
    // With a maximum of 4 the third digit gives 3 >= 4 and nothing happens; the fourth reports the
    // finish. Deleting also lands here but leaves the field short of its maximum.
    if (dots && characterCount(dots->passcode()) >= dots->maximumLength() && m_delegate)
        m_delegate->passcodeInputViewDidFinish(*this);
}

// The controller disables the view while a passcode is checked or entry is locked; this and the
// delete callback are what then keep the dots unchanged.
bool LkPasscodeInputView::passcodeField_shouldInsertText(LkPasscodeField&, std::string const&)
{
    return m_enabled;
}

bool LkPasscodeInputView::passcodeFieldShouldDeleteBackward(LkPasscodeField&)
{
    return m_enabled;
}

// Judges the text as it would be after the edit, so replacing a selection works in a full field:
// 20 characters with 3 selected and 1 typed make 18, which is accepted, while 1 more without a
// selection makes 21 and is refused. A range that cannot be turned into byte offsets is refused
// too.
bool LkPasscodeInputView::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                 std::string const& replacement)
{
    if (!m_enabled)
        return false;
    std::string after = field.text();
    auto bytes = ui::utf8Bytes(after, range);
    if (!bytes)
        return false;
    // std::string works in bytes, so the range has been converted to a begin and an end offset;
    // the difference is the byte length to replace.
    after.replace(bytes->first, bytes->second - bytes->first, replacement);
    return characterCount(after) <= m_maximumLength;
}

// Unlike the dot field, a text field may finish with fewer characters than the maximum. The answer
// is false whether or not the delegate was told.
bool LkPasscodeInputView::textFieldShouldReturn(ui::TextField& field)
{
    // The Return key is offered only with text in the field.
    if (m_enabled && !field.text().empty() && m_delegate)
        m_delegate->passcodeInputViewDidFinish(*this);
    return false;
}
