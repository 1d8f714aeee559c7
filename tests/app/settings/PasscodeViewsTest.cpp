/*
 * Tests the passcode entry from the inside out: the dot field alone, the input view that wraps a
 * dot field or a text field, and the controller that leads through setting, changing and checking.
 * Entries reach the controller as text typed into the window. It asks the Owner delegate whether a
 * passcode is right, how many attempts have failed and until when entry is locked, and reports the
 * accepted passcode back to it. Timed behaviour depends on two clocks, the date and the run loop,
 * which the fixture controls. The last test renders the window and samples pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeField.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeInputView.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeViewController.h"
#include "foundation/RunLoop.h"
#include "graphics/Renderer.h"
#include "ui/TreeDump.h"
#include "ui/UI.h"

namespace {

// Keeps every finished entry in order, so a test can tell that an entry finished once and not
// merely that it finished.
struct Finishes : LkPasscodeInputViewDelegate {
    std::vector<std::string> entries;
    void passcodeInputViewDidFinish(LkPasscodeInputView& view) override { entries.push_back(view.passcode()); }
};

// The owner of a passcode screen that accepts `current` and counts like the lock screen does.
struct Owner : LkPasscodeViewControllerDelegate {
    // Compared with the typed text as it stands; a test that checks or changes a passcode sets it
    // before typing.
    std::string current;
    std::vector<std::string> finished;
    std::uint32_t failures = 0;
    std::optional<fnd::Date> lockUntil;

    void passcodeViewController_didFinishWithPasscode(LkPasscodeViewController&, std::string const& p) override
    {
        finished.push_back(p);
    }
    void passcodeViewController_authenticatePasscode(LkPasscodeViewController&, std::string const& p,
                                                     std::function<void(bool)> handler) override
    {
        // Answers before returning, so type() in this fixture has no worker to wait for.
        handler(p == current);
    }
    void passcodeViewControllerDidFailAttempt(LkPasscodeViewController&) override
    {
        // The third failure and each later one put the end of the lockout 60 seconds after the
        // current date. This is simpler than the growing lockout of the settings screen.
        if (++failures >= 3)
            lockUntil = fnd::Date::now().adding(60);
    }
    std::uint32_t passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&) override { return failures; }
    std::optional<fnd::Date> passcodeViewControllerLockUntilDate(LkPasscodeViewController&) override
    {
        return lockUntil;
    }
};

struct PasscodeViews : ::testing::Test {
    PasscodeViews()
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Phone375x667);
        fnd::Date::setNowForTesting(fnd::Date { 500000000 });
    }
    ~PasscodeViews() override
    {
        // The window is released while the loop and the fixed date it was used with are still in
        // place.
        window.reset();
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Date::setNowForTesting(std::nullopt);
    }

    // Shows a passcode controller of `type` in a window of its own, as the screens do.
    LkPasscodeViewController& show(LkPasscodeType type, LkPasscodeStyle style = LkPasscodeStyle::Numeric)
    {
        // Type, delegate and style are set before the window shows the controller, so that its
        // first appearance can already reflect the owner's failures and lockout.
        controller = ui::make<LkPasscodeViewController>();
        controller->setType(type);
        controller->setDelegate(&owner);
        controller->setPasscodeStyle(style);
        window = ui::make<ui::Window>();
        window->setRootViewController(ui::make<ui::NavigationController>(controller));
        window->makeKeyAndVisible();
        return *controller;
    }

    // Runs the loop but leaves the date alone, so typing uses up none of a lockout.
    void type(std::string const& text)
    {
        window->typeText(text);
        fnd::RunLoop::main().runFor(0.5);   // the slide of the next entry
    }

    // Moves the wall clock and the loop's clock together.
    void pass(double seconds)
    {
        // The date moves first, so a timer that fires during runFor() already sees the later time
        // when it compares it with the lockout.
        fnd::Date::setNowForTesting(fnd::Date::now().adding(seconds));
        fnd::RunLoop::main().runFor(seconds);
    }

    // These helpers ask the controller for its input view on each call, because a slide puts
    // another entry in place of the old one.
    std::string title() { return controller->passcodeInputView().title(); }
    std::string error() { return controller->passcodeInputView().errorMessage(); }
    std::string message() { return controller->passcodeInputView().message(); }

    // Declared before the controller that holds its address, so it is destroyed after the
    // controller.
    Owner owner;
    std::shared_ptr<LkPasscodeViewController> controller;
    std::shared_ptr<ui::Window> window;
};

}

TEST_F(PasscodeViews, DotFieldTakesWhatFitsAndOnlyDigitsFromTheNumberPad)
{
    struct Case { std::string before; ui::KeyboardType keyboard; bool enabled; std::string typed; std::string after; };
    // On the number pad other characters are dropped first and the rest must fit as a whole:
    // "12a3" becomes "123", while "345" after "12" would need five places and is refused entirely.
    // The default keyboard lets letters through.
    for (auto const& c : std::vector<Case> {
             { "", ui::KeyboardType::NumberPad, true, "12a3", "123" },
             { "1234", ui::KeyboardType::NumberPad, true, "5", "1234" },
             { "12", ui::KeyboardType::NumberPad, true, "345", "12" },      // all or nothing
             { "", ui::KeyboardType::NumberPad, true, "ab", "" },
             { "", ui::KeyboardType::Default, true, "a1", "a1" },
             { "1", ui::KeyboardType::NumberPad, false, "2", "1" },
         }) {
        SCOPED_TRACE(c.before + " + " + c.typed);
        LkPasscodeField field;
        field.setKeyboardType(c.keyboard);
        field.setPasscode(c.before);
        field.setEnabled(c.enabled);
        int changes = 0;
        field.addTarget(this, [&](ui::Control&) { ++changes; }, ui::EditingChanged);
        field.insertText(c.typed);
        EXPECT_EQ(field.passcode(), c.after);
        // One insertion gives one event however many digits it adds, and none when the passcode
        // stays the same.
        EXPECT_EQ(changes, c.after != c.before ? 1 : 0);
    }
    LkPasscodeField field;
    field.setPasscode("123456");   // set by code: cut to the length, no event
    EXPECT_EQ(field.passcode(), "1234");
    field.deleteBackward();
    EXPECT_EQ(field.passcode(), "123");
    // "123" is what the field holds after the deletion, so finding it in the dump would mean that
    // the passcode leaks into it.
    EXPECT_EQ(ui::dumpTree(field).toJson().find("123"), std::string::npos) << "the dump shows no digits";
}

TEST_F(PasscodeViews, DotFieldFinishesOnTheLastDigitAndTheTextFieldOnReturnWithText)
{
    Finishes finishes;
    auto dots = ui::make<LkPasscodeInputView>(ui::Rect { 0, 0, 320, 300 });
    dots->setDelegate(&finishes);
    window = ui::make<ui::Window>();
    window->addSubview(dots);
    window->makeKeyAndVisible();
    // Typed text goes to the first responder, so each view has to take that role before the test
    // types.
    ASSERT_TRUE(dots->becomeFirstResponder());
    window->typeText("123");
    EXPECT_TRUE(finishes.entries.empty());
    window->typeText("4");
    EXPECT_EQ(finishes.entries, std::vector<std::string> { "1234" });

    auto text = ui::make<LkPasscodeInputView>(ui::Rect { 0, 0, 320, 300 });
    text->setPasscodeStyle(LkPasscodeStyle::Normal);
    text->setDelegate(&finishes);
    window->addSubview(text);
    ASSERT_TRUE(text->becomeFirstResponder());
    window->pressKey(ui::Key::Return);   // empty: no Return
    // Free text is limited to 20 characters, so 25 typed ones leave 20.
    window->typeText(std::string(25, 'x'));
    EXPECT_EQ(text->passcode(), std::string(20, 'x'));
    text->setEnabled(false);
    // While disabled, neither the letter nor Return gets through. The comparison of the entries
    // further down would show an extra one if this Return had finished.
    window->typeText("y\n");
    EXPECT_EQ(text->passcode(), std::string(20, 'x'));
    text->setEnabled(true);
    window->pressKey(ui::Key::Return);
    EXPECT_EQ(finishes.entries, (std::vector<std::string> { "1234", std::string(20, 'x') }));
    auto* field = dynamic_cast<ui::TextField*>(&text->passcodeField());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isSecureTextEntry());
}

TEST_F(PasscodeViews, MessageAndErrorMessageShowOneAtATimeAndAStyleChangeKeepsOneControl)
{
    LkPasscodeInputView view({ 0, 0, 320, 300 });
    view.setErrorMessage("Invalid Passcode");
    EXPECT_FALSE(view.errorMessageLabel().isHidden());
    EXPECT_TRUE(view.messageLabel().isHidden());
    view.setMessage("Try again");
    EXPECT_TRUE(view.errorMessageLabel().isHidden());
    EXPECT_FALSE(view.messageLabel().isHidden());
    // Even an empty error message hides the message that was showing, so both labels end up
    // hidden.
    view.setErrorMessage("");
    EXPECT_TRUE(view.errorMessageLabel().isHidden());
    EXPECT_TRUE(view.messageLabel().isHidden());

    // Called for its effect: a control must exist before the style changes, or there would be no
    // old one to remove.
    view.passcodeField();
    view.setPasscodeStyle(LkPasscodeStyle::Normal);
    view.setPasscodeStyle(LkPasscodeStyle::Numeric);
    int controls = 0;
    // A field left behind by either style change would raise the count above one.
    for (auto const& sub : view.subviews())
        controls += dynamic_cast<ui::Control*>(sub.get()) != nullptr;
    EXPECT_EQ(controls, 1);
    EXPECT_NE(dynamic_cast<LkPasscodeField*>(&view.passcodeField()), nullptr);
}

TEST_F(PasscodeViews, SettingAPasscodeTakesTwoEqualEntries)
{
    show(LkPasscodeType::Set);
    EXPECT_EQ(title(), "Enter a passcode");
    type("1234");
    EXPECT_EQ(title(), "Re-enter your passcode");
    // A mismatch drops both entries and goes back to the first step, which is why "5678" has to be
    // typed twice afterwards.
    type("4321");
    EXPECT_EQ(controller->currentState(), LkPasscodeViewController::EnterNew);
    EXPECT_EQ(title(), "Enter a passcode");
    EXPECT_EQ(message(), "Passcodes did not match.\nTry again.");
    EXPECT_EQ(controller->shiftingView().subviews().size(), 1u) << "the old entry left after its slide";
    type("5678");
    type("5678");
    EXPECT_EQ(owner.finished, std::vector<std::string> { "5678" });
}

TEST_F(PasscodeViews, ChangingChecksTheOldPasscodeAndRefusesItAsTheNewOne)
{
    owner.current = "1111";
    show(LkPasscodeType::Change);
    EXPECT_EQ(title(), "Enter your old passcode");
    // A wrong old passcode empties the entry but stays on the same step, so the right one can
    // follow directly.
    type("2222");
    EXPECT_EQ(error(), "1 Failed Passcode Attempt");
    EXPECT_EQ(controller->passcodeInputView().passcode(), "");
    type("1111");
    EXPECT_EQ(title(), "Enter your new passcode");
    // The new passcode is compared with the old one at its first entry, before any re-entry is
    // asked for.
    type("1111");
    EXPECT_EQ(title(), "Enter your new passcode");
    EXPECT_EQ(message(), "Enter a different passcode. Cannot re-use the same passcode.");
    type("3333");
    type("3333");
    EXPECT_EQ(owner.finished, std::vector<std::string> { "3333" });
}

TEST_F(PasscodeViews, ThirdFailureLocksEntryUntilTheLockoutHasPassed)
{
    owner.current = "1234";
    show(LkPasscodeType::Check);
    EXPECT_EQ(title(), "Enter your passcode");
    type("0000");
    EXPECT_EQ(error(), "1 Failed Passcode Attempt");
    type("0000");
    EXPECT_EQ(error(), "2 Failed Passcode Attempts");
    EXPECT_TRUE(controller->passcodeInputView().isEnabled());
    type("0000");
    EXPECT_EQ(error(), "3 Failed Passcode Attempts");
    EXPECT_EQ(title(), "Try again in 1 minute");
    EXPECT_FALSE(controller->passcodeInputView().isEnabled());
    type("1234");   // refused while locked
    EXPECT_TRUE(owner.finished.empty());

    // The full 60 seconds are still left here, since typing did not move the date. 59 leaves one
    // second; 1.5 more brings the date to 60.5, past the end.
    pass(59);
    EXPECT_FALSE(controller->passcodeInputView().isEnabled());
    pass(1.5);
    EXPECT_TRUE(controller->passcodeInputView().isEnabled());
    EXPECT_EQ(title(), "Enter your passcode");
    EXPECT_EQ(error(), "");
    // Once entry is open again the timer has nothing left to refresh and must have stopped.
    EXPECT_FALSE(controller->isLockStateTimerRunning());
    type("1234");
    EXPECT_EQ(owner.finished, std::vector<std::string> { "1234" });
}

TEST_F(PasscodeViews, ALockoutStillRunningWhenTheScreenOpensStartsDisabled)
{
    owner.failures = 5;
    owner.lockUntil = fnd::Date::now().adding(150);   // three minutes of whole-minute refreshes
    show(LkPasscodeType::Check);
    EXPECT_FALSE(controller->passcodeInputView().isEnabled());
    EXPECT_EQ(title(), "Try again in 1 minute");
    EXPECT_EQ(error(), "5 Failed Passcode Attempts");
    // 150 - 120 leaves 30 seconds, so entry is still locked; 31 more pass the end by one second.
    pass(120);
    EXPECT_FALSE(controller->passcodeInputView().isEnabled());
    pass(31);
    EXPECT_TRUE(controller->passcodeInputView().isEnabled());
}

TEST_F(PasscodeViews, DrawsADotPerEnteredDigitAndABarForEachMissingOne)
{
    show(LkPasscodeType::Check);
    owner.current = "9999";
    // The wrong entry is cleared after it fails, so the two digits typed next are the only ones in
    // the field: two dots and two bars.
    type("0000");   // an error message in its red pill
    type("12");
    window->layoutTree();
    auto& field = controller->passcodeInputView().passcodeField();
    // The positions computed below hold for the dot field alone, so another kind of field ends the
    // test here.
    ASSERT_EQ(field.className(), std::string("LkPasscodeField"));
    auto picture = gfx::Renderer::render(*window, 1, ui::Color::whiteColor());
    // The picture is written to disk only when the variable names a directory; the checks do not
    // depend on it.
    if (char const* dir = std::getenv("MURMURCASE_SCREENSHOTS"))
        gfx::Renderer::writePng(*window, std::string(dir) + "/lock-check-screen.png");

    // Converted to window coordinates. The picture is rendered at scale 1, so a point in the
    // window is a pixel in the picture.
    ui::Rect f = field.convertRect(field.bounds(), nullptr);
    // Four marks of 18 and three gaps of 25 make 147, centred in the field: with a width of 320
    // the first would start 86.5 from its left edge. Marks therefore repeat every 43, and adding 9
    // gives the middle of one.
    double const left = f.x() + (f.width() - (4 * 18 + 3 * 25)) / 2;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A dot fills its upper part; a bar only the middle line.
        ui::Point upper { left + i * 43 + 9, f.y() + (f.height() - 19) / 2 + 5 };
        gfx::Pixel p = picture.pixelAt(upper);
        bool const dark = p.red < 80 && p.green < 80 && p.blue < 80;
        EXPECT_EQ(dark, i < 2);
    }
    auto& pill = controller->passcodeInputView().errorMessageLabel();
    ASSERT_FALSE(pill.isHidden());
    ui::Rect e = pill.convertRect(pill.bounds(), nullptr);
    // Sampled close to the left edge at mid-height, to meet the pill's background rather than its
    // text.
    gfx::Pixel red = picture.pixelAt({ e.x() + 4, e.midY() });
    EXPECT_GT(red.red, 140);
    EXPECT_LT(red.green, 80);
}
