#pragma once
#include <memory>
#include <optional>
#include <string>

#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeField.h"
#include "ui/UI.h"

class LkPasscodeInputView;

// Told when the person has finished an entry (the last digit, or Return in the text field).
class LkPasscodeInputViewDelegate {
public:
    virtual ~LkPasscodeInputViewDelegate() = default;
    virtual void passcodeInputViewDidFinish(LkPasscodeInputView&) = 0;
};

enum class LkPasscodeStyle : unsigned { Numeric = 0, Normal = 1 };

// One passcode entry: a title above the entry control and a message or a red error message below it. The entry
// control follows the style: the dot field of a simple passcode (4 digits) or a secure text field of free text
// (up to 20 characters). Main thread.
class LkPasscodeInputView : public ui::View, public ui::TextFieldDelegate, public LkPasscodeFieldDelegate {
public:
    explicit LkPasscodeInputView(ui::Rect frame = {});
    char const* className() const override { return "LkPasscodeInputView"; }

    LkPasscodeInputViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(LkPasscodeInputViewDelegate* d) { m_delegate = d; }   // not owned

    LkPasscodeStyle passcodeStyle() const { return m_style; }
    // A different style replaces the entry control at once.
    void setPasscodeStyle(LkPasscodeStyle style);
    ui::KeyboardType keyboardType() const { return m_keyboardType; }
    // Marks the keyboard as chosen from outside, so that the style no longer chooses it.
    void setKeyboardType(ui::KeyboardType type);
    bool isKeyboardTypeSet() const { return m_keyboardTypeSet; }
    // 0 lets the style choose (4 for the dot field, 20 for the text field).
    std::size_t maximumLength() const { return m_maximumLength; }
    void setMaximumLength(std::size_t n);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; }
    bool canDismissKeyboard() const { return m_canDismissKeyboard; }
    void setCanDismissKeyboard(bool c) { m_canDismissKeyboard = c; }

    // The entry control: an LkPasscodeField or a ui::TextField, made on first use.
    ui::Control& passcodeField();
    ui::Label& titleLabel() { return *m_titleLabel; }
    ui::Label& messageLabel() { return *m_messageLabel; }
    ui::Label& errorMessageLabel() { return *m_errorMessageLabel; }

    std::string const& title() const { return m_titleLabel->text(); }
    std::string const& message() const { return m_messageLabel->text(); }
    std::string const& errorMessage() const { return m_errorMessageLabel->text(); }
    void setTitle(std::string const& title);
    // Shows the message and hides the error message.
    void setMessage(std::string const& message);
    // Shows the error message (an empty one hides it) and hides the message.
    void setErrorMessage(std::string const& message);

    // What was entered so far.
    std::string passcode();
    void setPasscode(std::string const& passcode);

    static void configureTitleLabel(ui::Label& label);
    static void configureMessageLabel(ui::Label& label);
    static void configureErrorMessageLabel(ui::Label& label);

    // The gap between the entry control and the labels: 30 points in portrait, 10 in landscape.
    double labelPasscodeSpace() const;
    void layoutSubviews() override;

    // Passed to the entry control.
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder();
    bool canResignFirstResponder() const override { return m_canDismissKeyboard; }
    void touchesBegan(ui::Touch const& touch) override;

    // A new input view of the same frame, delegate, resizing, style, keyboard, maximum length and keyboard
    // dismissal, with its own empty entry control and no texts.
    std::shared_ptr<LkPasscodeInputView> copy() const;

    // Entry control callbacks.
    void passcodeControlEditingChanged(ui::Control& sender);
    bool passcodeField_shouldInsertText(LkPasscodeField&, std::string const& text) override;
    bool passcodeFieldShouldDeleteBackward(LkPasscodeField&) override;
    bool shouldChangeCharacters(ui::TextField&, ui::TextRange range, std::string const& replacement) override;
    bool textFieldShouldReturn(ui::TextField&) override;

private:
    void setPasscodeFieldControl(std::shared_ptr<ui::Control> control);

    LkPasscodeInputViewDelegate* m_delegate = nullptr;
    LkPasscodeStyle m_style = LkPasscodeStyle::Numeric;
    ui::KeyboardType m_keyboardType = ui::KeyboardType::NumberPad;
    bool m_keyboardTypeSet = false;
    std::size_t m_maximumLength = 0;
    bool m_enabled = true;
    bool m_canDismissKeyboard = false;
    std::shared_ptr<ui::Control> m_passcodeField;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Label> m_messageLabel;
    std::shared_ptr<ui::Label> m_errorMessageLabel;
};
