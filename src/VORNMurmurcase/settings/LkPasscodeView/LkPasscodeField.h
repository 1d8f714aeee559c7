#pragma once
#include <memory>
#include <string>

#include "ui/UI.h"

class LkPasscodeField;

// May refuse what the person types into a dot field. Both answers default to yes.
class LkPasscodeFieldDelegate {
public:
    virtual ~LkPasscodeFieldDelegate() = default;
    virtual bool passcodeField_shouldInsertText(LkPasscodeField&, std::string const& text)
    {
        (void)text;
        return true;
    }
    virtual bool passcodeFieldShouldDeleteBackward(LkPasscodeField&) { return true; }
};

// The entry control of a simple passcode: takes typed characters as the first responder and draws one dot per
// entered character and a bar for each still missing. With the number-pad keyboard it keeps digits only. It sends
// EditingChanged after each change made by typing. What it holds is a secret: the tree dump shows only how many
// characters there are. Main thread.
class LkPasscodeField : public ui::Control {
public:
    explicit LkPasscodeField(ui::Rect frame = {});
    char const* className() const override { return "LkPasscodeField"; }

    LkPasscodeFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(LkPasscodeFieldDelegate* d) { m_delegate = d; }   // not owned

    std::size_t maximumLength() const { return m_maximumLength; }
    void setMaximumLength(std::size_t n);
    ui::Size dotSize() const { return m_dotSize; }
    void setDotSize(ui::Size s);
    double dotSpacing() const { return m_dotSpacing; }
    void setDotSpacing(double s);
    double lineHeight() const { return m_lineHeight; }
    void setLineHeight(double h);
    ui::Color dotColor() const { return m_dotColor; }
    void setDotColor(ui::Color c);
    ui::KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(ui::KeyboardType k) { m_keyboardType = k; }

    std::string const& passcode() const { return m_passcode; }
    // Takes at most maximumLength() characters of `passcode`; sends no event.
    void setPasscode(std::string const& passcode);

    // The dots' extent: maximumLength dots with dotSpacing between them, one dot high.
    ui::Size contentSize() const;
    ui::Size sizeThatFits(ui::Size size) const override;
    void setFrame(ui::Rect frame) override;
    bool drawsItself() const override { return true; }
    void draw(ui::Canvas& canvas, ui::Rect dirty) override;

    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return !m_passcode.empty(); }
    void insertText(std::string const& text) override;
    void deleteBackward() override;
    bool keyPressed(ui::Key key) override;
    void touchesEnded(ui::Touch const& touch) override;
    void describe(fnd::Dictionary& out) const override;

private:
    LkPasscodeFieldDelegate* m_delegate = nullptr;
    std::size_t m_maximumLength = 4;
    ui::Size m_dotSize { 18, 19 };
    double m_dotSpacing = 25;
    double m_lineHeight = 3;
    ui::Color m_dotColor = ui::Color::blackColor();
    ui::KeyboardType m_keyboardType = ui::KeyboardType::Default;
    std::string m_passcode;
};
