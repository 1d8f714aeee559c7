#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/TextField.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace ui {

class AlertView;
class ActionSheet;

// What every kind of alert offers to a test, the automation channel and the renderer: its texts, its buttons in
// order, its text fields, and pressing a button as a person does. topmost() is the alert a person sees now.
class Alert {
public:
    virtual ~Alert();
    virtual std::string alertTitle() const = 0;
    virtual std::string alertMessage() const = 0;
    virtual std::vector<std::string> buttonTitles() const = 0;
    virtual std::vector<TextField*> alertTextFields() const = 0;
    // Answers false when there is no such button or it is disabled.
    virtual bool pressButton(std::size_t index) = 0;
    bool pressButton(std::string const& title);   // the first button with the title
    virtual bool isAlertVisible() const = 0;

    static Alert* topmost();
    static std::vector<Alert*> visibleAlerts();   // oldest first
    // Tests: takes every shown alert away without telling any delegate.
    static void dismissAllForTesting();

protected:
    void registerShown();
    void unregisterShown();
};

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, std::int64_t index) { (void)index; }
    virtual void willDismissWithButtonIndex(AlertView&, std::int64_t index) { (void)index; }
    virtual void didDismissWithButtonIndex(AlertView&, std::int64_t index) { (void)index; }
    virtual bool shouldEnableFirstOtherButton(AlertView&) { return true; }
};

// The old-style alert: a title, a message, buttons with the cancel button (when given) at index 0 and the other
// buttons after it in order, one or two text fields by style, a tag, and a delegate told which button was
// pressed. A press tells clickedButtonAtIndex, then dismisses (willDismiss, didDismiss).
class AlertView : public View, public Alert {
public:
    enum class Style { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

    AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButtonTitle,
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;
    char const* className() const override { return "AlertView"; }

    std::string const& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); }
    std::string const& message() const { return m_message; }
    void setMessage(std::string m) { m_message = std::move(m); }
    AlertViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(AlertViewDelegate* d) { m_delegate = d; }   // not owned
    Style alertViewStyle() const { return m_style; }
    void setAlertViewStyle(Style s);

    std::int64_t addButton(std::string title);
    std::string buttonTitleAtIndex(std::int64_t index) const;
    std::int64_t numberOfButtons() const { return std::int64_t(m_buttons.size()); }
    std::int64_t cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(std::int64_t i) { m_cancelIndex = i; }
    std::int64_t firstOtherButtonIndex() const;
    TextField* textFieldAtIndex(std::int64_t index) const;   // null when the style has none there

    // Shows it over the key window (it keeps itself alive while shown).
    void show();
    void dismiss(std::int64_t buttonIndex, bool animated);
    bool isVisible() const { return m_visible; }

    std::string alertTitle() const override { return m_title; }
    std::string alertMessage() const override { return m_message; }
    std::vector<std::string> buttonTitles() const override { return m_buttons; }
    std::vector<TextField*> alertTextFields() const override;
    bool pressButton(std::size_t index) override;
    using Alert::pressButton;
    bool isAlertVisible() const override { return m_visible; }

    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

private:
    void rebuildButtons();

    std::string m_title;
    std::string m_message;
    AlertViewDelegate* m_delegate;
    std::vector<std::string> m_buttons;
    std::int64_t m_cancelIndex = -1;
    Style m_style = Style::Default;
    std::vector<std::shared_ptr<TextField>> m_fields;
    std::vector<std::shared_ptr<Button>> m_buttonViews;
    std::shared_ptr<View> m_dimming;
    std::shared_ptr<View> m_keepAlive;
    bool m_visible = false;
};

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, std::int64_t index) { (void)index; }
    virtual void didDismissWithButtonIndex(ActionSheet&, std::int64_t index) { (void)index; }
};

// The old-style action sheet: the destructive button (when given) first, the other buttons, then the cancel
// button last.
class ActionSheet : public View, public Alert {
public:
    ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancelButtonTitle,
                std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;
    char const* className() const override { return "ActionSheet"; }

    std::string const& title() const { return m_title; }
    ActionSheetDelegate* delegate() const { return m_delegate; }
    void setDelegate(ActionSheetDelegate* d) { m_delegate = d; }
    std::int64_t addButton(std::string title);
    std::string buttonTitleAtIndex(std::int64_t index) const;
    std::int64_t numberOfButtons() const { return std::int64_t(m_buttons.size()); }
    std::int64_t cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(std::int64_t i) { m_cancelIndex = i; }
    std::int64_t destructiveButtonIndex() const { return m_destructiveIndex; }
    std::int64_t firstOtherButtonIndex() const;

    void showInView(View* view);
    void showFromRect(Rect rect, View* view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    void dismiss(std::int64_t buttonIndex, bool animated);
    bool isVisible() const { return m_visible; }

    std::string alertTitle() const override { return m_title; }
    std::string alertMessage() const override { return {}; }
    std::vector<std::string> buttonTitles() const override { return m_buttons; }
    std::vector<TextField*> alertTextFields() const override { return {}; }
    bool pressButton(std::size_t index) override;
    using Alert::pressButton;
    bool isAlertVisible() const override { return m_visible; }

    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

private:
    std::string m_title;
    ActionSheetDelegate* m_delegate;
    std::vector<std::string> m_buttons;
    std::int64_t m_cancelIndex = -1;
    std::int64_t m_destructiveIndex = -1;
    std::vector<std::shared_ptr<Button>> m_buttonViews;
    std::shared_ptr<View> m_keepAlive;
    bool m_visible = false;
    bool m_cancelAdded = false;
    std::string m_pendingCancel;
};

// One button of an alert controller.
class AlertAction {
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(std::string title, Style style, Handler handler = {});
    static std::shared_ptr<AlertAction> make(std::string title, Style style, Handler handler = {})
    {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    std::string const& title() const { return m_title; }
    Style style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; }

private:
    friend class AlertController;
    std::string m_title;
    Style m_style;
    Handler m_handler;
    bool m_enabled = true;
};

// The controller-style alert or action sheet, presented with present(). Buttons keep the order of the actions
// added; a press dismisses the alert and then runs the action's handler. On the pad an action sheet shows as a
// popover from its source view and rect (or bar item).
class AlertController : public ViewController, public Alert {
public:
    enum class Style { ActionSheet, Alert };

    AlertController(std::string title, std::string message, Style style);
    ~AlertController() override;
    static std::shared_ptr<AlertController> make(std::string title, std::string message, Style style = Style::Alert)
    {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    char const* className() const override { return "AlertController"; }

    Style preferredStyle() const { return m_style; }
    std::string const& message() const { return m_message; }
    void setMessage(std::string m) { m_message = std::move(m); }
    void addAction(std::shared_ptr<AlertAction> action);
    std::vector<std::shared_ptr<AlertAction>> const& actions() const { return m_actions; }
    std::shared_ptr<AlertAction> preferredAction() const { return m_preferred; }
    void setPreferredAction(std::shared_ptr<AlertAction> a) { m_preferred = std::move(a); }
    // Alerts only; `configure` runs at once on the new field.
    void addTextField(std::function<void(TextField&)> configure = {});
    std::vector<std::shared_ptr<TextField>> const& textFields() const { return m_textFields; }

    // Where an action sheet points on the pad.
    void setSourceView(View* v) { m_sourceView = v; }
    View* sourceView() const { return m_sourceView; }
    void setSourceRect(Rect r) { m_sourceRect = r; }
    Rect sourceRect() const { return m_sourceRect; }
    void setBarButtonItem(BarButtonItem* item) { m_barItem = item; }
    BarButtonItem* barButtonItem() const { return m_barItem; }

    std::string alertTitle() const override { return title(); }
    std::string alertMessage() const override { return m_message; }
    std::vector<std::string> buttonTitles() const override;
    std::vector<TextField*> alertTextFields() const override;
    bool pressButton(std::size_t index) override;
    using Alert::pressButton;
    bool isAlertVisible() const override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    Style m_style;
    std::string m_message;
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    std::shared_ptr<AlertAction> m_preferred;
    std::vector<std::shared_ptr<TextField>> m_textFields;
    View* m_sourceView = nullptr;
    Rect m_sourceRect;
    BarButtonItem* m_barItem = nullptr;
    bool m_shown = false;
};

}
