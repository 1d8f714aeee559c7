/*
 * Drives alerts and action sheets, both the delegate kind and AlertController with its action
 * handlers, through a live window. The fixture puts up a key window with a root controller; a test
 * then shows an alert, presses a button by title, by index or by a tap on its view, and compares a
 * log of callbacks. Order in that log matters: AlertView reports the click before the dismissal,
 * while an AlertController handler runs once the presentation is over.
 */
#include "UiTest.h"

using namespace ui;
using ui_test::UiTest;

namespace {

class UiAlertTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window = make<Window>();
        root = make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// Both delegate interfaces write to one vector, so a comparison checks order as well as content.
// The two clickedButtonAtIndex overloads differ only in their first parameter, and the "sheet"
// prefix tells them apart in the log.
struct Recorder : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> calls;
    void clickedButtonAtIndex(AlertView& a, std::int64_t i) override
    {
        calls.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a.tag()));
    }
    void didDismissWithButtonIndex(AlertView&, std::int64_t i) override { calls.push_back("dismissed " + std::to_string(i)); }
    void clickedButtonAtIndex(ActionSheet&, std::int64_t i) override { calls.push_back("sheet " + std::to_string(i)); }
};

}

TEST_F(UiAlertTest, ButtonIndicesPutCancelFirstOnAlertsAndLastOnSheets)
{
    struct Case {
        char const* what;
        std::string cancel;
        std::vector<std::string> others;
        std::vector<std::string> order;
        // For both index columns -1 means that there is no such button.
        std::int64_t cancelIndex;
        std::int64_t firstOther;
    };
    // With a cancel title the others start at 1; with an empty one no button is made for it, so
    // "Ok" moves to 0 and the cancel index is -1.
    for (auto const& c : std::vector<Case> {
             { "cancel and two", "Stop", { "Replace", "Keep Both" }, { "Stop", "Replace", "Keep Both" }, 0, 1 },
             { "no cancel", "", { "Ok" }, { "Ok" }, -1, 0 },
             { "cancel only", "Cancel", {}, { "Cancel" }, 0, -1 },
         }) {
        SCOPED_TRACE(c.what);
        auto alert = make<AlertView>("Import track", "message", nullptr, c.cancel, c.others);
        EXPECT_EQ(alert->buttonTitles(), c.order);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
    }
    // A sheet orders its buttons destructive, others, cancel: "Delete" is 0, "Move" 1 and "Cancel"
    // 2.
    auto sheet = make<ActionSheet>("Delete?", nullptr, "Cancel", "Delete", std::vector<std::string> { "Move" });
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string> { "Delete", "Move", "Cancel" }));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
}

TEST_F(UiAlertTest, PressingAButtonTellsTheDelegateItsIndexAndDismisses)
{
    Recorder rec;
    {
        // The only local reference ends with this block, so what follows works on an alert that
        // the test no longer owns.
        auto alert = make<AlertView>("Error", "It failed", &rec, "Ok", std::vector<std::string> { "Settings" });
        alert->setTag(7);
        alert->show();
    }   // the shown alert keeps itself
    ASSERT_NE(Alert::topmost(), nullptr);
    EXPECT_EQ(Alert::topmost()->alertTitle(), "Error");
    auto* shown = dynamic_cast<AlertView*>(Alert::topmost());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->window(), window.get());
    // A click on the second button's view goes the same way as pressButton.
    auto* button = window->viewNamed("alertButton1");
    // Index 1 is "Settings", since the cancel title "Ok" takes 0. The assertion stops the test
    // before a null view is dereferenced.
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(tap(*button));
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "clicked 1 tag 7", "dismissed 1" }));
    EXPECT_EQ(Alert::topmost(), nullptr);
    EXPECT_EQ(window->viewNamed("alertButton1"), nullptr);
    EXPECT_FALSE(pressAlertButton("Ok"));   // nothing shown any more
}

TEST_F(UiAlertTest, TextInputStylesGiveTheirFields)
{
    struct Case {
        AlertView::Style style;
        std::size_t fields;
        bool secondSecure;
    };
    for (auto const& c : std::vector<Case> { { AlertView::Style::Default, 0, false },
                                             { AlertView::Style::PlainTextInput, 1, false },
                                             { AlertView::Style::SecureTextInput, 1, false },
                                             { AlertView::Style::LoginAndPasswordInput, 2, true } }) {
        auto alert = make<AlertView>("Name", "", nullptr, "Cancel", std::vector<std::string> { "Ok" });
        alert->setAlertViewStyle(c.style);
        EXPECT_EQ(alert->alertTextFields().size(), c.fields);
        if (c.fields == 2) {
            EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
        }
        // Two fields are the most a style gives, so index 2 is past the end for each case and must
        // answer null.
        EXPECT_EQ(alert->textFieldAtIndex(2), nullptr);
    }
    Recorder rec;
    auto alert = make<AlertView>("New category", "", &rec, "Cancel", std::vector<std::string> { "Ok" });
    alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
    alert->show();
    // Showing the alert focuses its first field, which is why the window's typeText below reaches
    // it without a tap.
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
    window->typeText("Lectures");
    EXPECT_TRUE(pressAlertButton("Ok"));
    // The local pointer still holds the alert, so the field can be read after the dismissal.
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "Lectures");
    EXPECT_FALSE(alert->textFieldAtIndex(0)->isFirstResponder());
}

TEST_F(UiAlertTest, AlertControllerRunsTheHandlerAfterItIsGone)
{
    std::vector<std::string> log;
    auto alert = AlertController::make("Confirmation", "Delete the record?");
    alert->addAction(AlertAction::make("Cancel", AlertAction::Style::Cancel, [&](AlertAction&) { log.push_back("cancel"); }));
    alert->addAction(AlertAction::make("Delete", AlertAction::Style::Destructive, [&](AlertAction&) {
        // Asks the root controller at the moment of the call; "no" proves that the alert was taken
        // down before its handler ran.
        log.push_back(std::string("delete, still presented: ") + (root->presentedViewController() ? "yes" : "no"));
    }));
    alert->addTextField([](TextField& f) { f.setPlaceholder("Name"); });
    root->present(alert, true);
    EXPECT_TRUE(alert->isAlertVisible());
    EXPECT_EQ(Alert::topmost(), alert.get());
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Cancel", "Delete" }));
    EXPECT_EQ(alert->textFields().front()->placeholder(), "Name");
    // Lets the animated presentation run its course before the press.
    run(kTransitionDuration);
    EXPECT_TRUE(pressAlertButton("Delete"));
    EXPECT_EQ(log, (std::vector<std::string> { "delete, still presented: no" }));
    EXPECT_FALSE(alert->pressButton(0));   // gone: a second press does nothing
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(UiAlertTest, DisabledActionsCannotBePressed)
{
    int pressed = 0;
    auto sheet = AlertController::make("Send", "", AlertController::Style::ActionSheet);
    auto mail = AlertAction::make("E-mail", AlertAction::Style::Default, [&](AlertAction&) { ++pressed; });
    mail->setEnabled(false);
    sheet->addAction(mail);
    sheet->addTextField();   // sheets have no fields
    root->present(sheet, false);
    EXPECT_TRUE(sheet->textFields().empty());
    // A refused press returns false, runs no handler and leaves the sheet up.
    EXPECT_FALSE(sheet->pressButton(0));
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(sheet->isAlertVisible());
}

TEST_F(UiAlertTest, ActionSheetPressReportsTheIndex)
{
    Recorder rec;
    // The empty destructive title adds no button, so "Rename" is 0 and "Send" is 1.
    auto sheet = make<ActionSheet>("Record", &rec, "Cancel", "", std::vector<std::string> { "Rename", "Send" });
    sheet->showInView(root->view());
    EXPECT_TRUE(pressAlertButton("Send"));
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "sheet 1" }));
    EXPECT_FALSE(sheet->isVisible());
}
