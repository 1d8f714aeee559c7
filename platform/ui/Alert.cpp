/*
 * Draws and runs three kinds of alert: AlertView and ActionSheet, which lay themselves over a
 * window and report to a delegate, and AlertController, a presented view controller whose actions
 * carry handlers. They share buildBox() for the layout and one list of the alerts now shown, which
 * topmost() reads. A press arrives by index at pressButton(), which tells the delegate or runs the
 * action's handler and closes the alert; dismiss() closes the two views without a press. An alert
 * must be owned by a shared_ptr for its drawn buttons to work, since they reach it through a weak
 * reference.
 */
#include "ui/Alert.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace ui {

namespace {

// Raw pointers, the latest shown at the back. Closing an alert takes its entry out, and so does
// ~Alert, so no entry outlives its alert.
std::vector<Alert*>& shown()
{
    static std::vector<Alert*> v;
    return v;
}

// The box every alert draws: title, message, fields and buttons stacked, centred in `bounds`.
struct AlertBox {
    std::shared_ptr<View> box;
    std::vector<std::shared_ptr<Button>> buttons;
};

AlertBox buildBox(View& into, std::string const& title, std::string const& message,
                  std::vector<std::shared_ptr<TextField>> const& fields, std::vector<std::string> const& buttons,
                  std::int64_t boldIndex, std::int64_t redIndex, std::function<void(std::size_t)> press, bool sheet)
{
    // Places the parts from the top down, with y as the height used so far, and sets the box's
    // frame last, when the height is known. A title 20 high, a message 16 high and two buttons
    // take 20 + 24 + 20 + 16 + 44 = 124, so in bounds of 320 by 480 an alert's box stands at x =
    // 160 - 135 = 25 and y = 240 - 62 = 178.
    AlertBox out;
    Rect b = into.bounds();
    // A sheet leaves 8 at either side until it reaches 400: it is 304 wide in 320 and 400 wide in
    // 1024.
    double width = sheet ? std::min(b.width() - 16, 400.0) : 270;
    auto box = std::make_shared<View>(Rect { 0, 0, width, 10 });
    box->setName("alertBox");
    box->setBackgroundColor(Color::white(0.97));
    box->layer().setCornerRadius(13);
    double y = 20;
    if (!title.empty()) {
        auto l = std::make_shared<Label>();
        l->setName("alertTitle");
        l->setText(title);
        l->setFont(Font::boldSystem(17));
        l->setTextAlignment(TextAlignment::Center);
        l->setNumberOfLines(0);
        // The measurement and the frame must use the same width, or the height would not fit the
        // text.
        Size s = l->sizeThatFits({ width - 32, 0 });
        l->setFrame({ 16, y, width - 32, s.height });
        box->addSubview(l);
        y += s.height + 4;
    }
    if (!message.empty()) {
        auto l = std::make_shared<Label>();
        l->setName("alertMessage");
        l->setText(message);
        l->setFont(Font::system(13));
        l->setTextAlignment(TextAlignment::Center);
        l->setNumberOfLines(0);
        Size s = l->sizeThatFits({ width - 32, 0 });
        l->setFrame({ 16, y, width - 32, s.height });
        box->addSubview(l);
        y += s.height + 4;
    }
    for (auto& f : fields) {
        y += 8;
        f->setFrame({ 16, y, width - 32, 25 });
        box->addSubview(f);
        y += 25;
    }
    y += 16;
    // Two buttons share a row in an alert; in a sheet, or with another count, they are stacked 44
    // apart.
    bool sideBySide = !sheet && buttons.size() == 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto btn = std::make_shared<Button>(Rect {}, Button::Type::System);
        btn->setName("alertButton" + std::to_string(i));
        btn->setTitle(buttons[i]);
        // An index of -1 matches no button, which is how a caller asks for no bold or no red one.
        btn->titleLabel().setFont(std::int64_t(i) == boldIndex ? Font::boldSystem(17) : Font::system(17));
        if (std::int64_t(i) == redIndex)
            btn->setTitleColor(Color::rgb255(255, 59, 48));
        if (sideBySide)
            btn->setFrame({ i == 0 ? 0 : width / 2, y, width / 2, 44 });
        else
            btn->setFrame({ 0, y + 44 * double(i), width, 44 });
        // The index is copied into the closure; it is the position in the caller's list, which
        // pressButton() expects back.
        btn->addTarget(box.get(), [press, i](Control&) { press(i); }, TouchUpInside);
        box->addSubview(btn);
        out.buttons.push_back(btn);
    }
    y += sideBySide ? 44 : 44 * double(buttons.size());
    double x = b.midX() - width / 2;
    // A sheet's box ends 8 above the lower edge; an alert's is centred.
    double top = sheet ? b.maxY() - y - 8 : b.midY() - y / 2;
    box->setFrame({ x, top, width, y });
    into.addSubview(box);
    out.box = box;
    return out;
}

}

// Alert

Alert::~Alert()
{
    unregisterShown();
}

bool Alert::pressButton(std::string const& title)
{
    auto titles = buttonTitles();
    // Of two buttons with the same title the first is pressed.
    auto it = std::find(titles.begin(), titles.end(), title);
    if (it == titles.end())
        return false;
    return pressButton(std::size_t(it - titles.begin()));
}

Alert* Alert::topmost()
{
    auto& v = shown();
    return v.empty() ? nullptr : v.back();
}

std::vector<Alert*> Alert::visibleAlerts()
{
    return shown();
}

void Alert::dismissAllForTesting()
{
    // Works on a copy, since dismiss() takes entries out of the list while the loop runs.
    auto all = shown();
    for (auto* a : all) {
        if (auto* v = dynamic_cast<AlertView*>(a)) {
            // Without a delegate the closing is reported to nobody; -1 stands for no button.
            v->setDelegate(nullptr);
            v->dismiss(-1, false);
        } else if (auto* sheet = dynamic_cast<ActionSheet*>(a)) {
            sheet->setDelegate(nullptr);
            sheet->dismiss(-1, false);
        } else {
            a->unregisterShown();
        }
    }
}

void Alert::registerShown()
{
    auto& v = shown();
    // An alert registered again keeps its place; a second entry would make visibleAlerts() list it
    // twice.
    if (std::find(v.begin(), v.end(), this) == v.end())
        v.push_back(this);
}

void Alert::unregisterShown()
{
    auto& v = shown();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// AlertView

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title))
    , m_message(std::move(message))
    , m_delegate(delegate)
{
    // The cancel button comes first here, at index 0, while ActionSheet puts it behind the others.
    // Without a cancel title the other buttons start at 0.
    if (!cancelButtonTitle.empty()) {
        m_buttons.push_back(std::move(cancelButtonTitle));
        m_cancelIndex = 0;
    }
    for (auto& t : otherButtonTitles)
        m_buttons.push_back(std::move(t));
}

AlertView::~AlertView() = default;

void AlertView::setAlertViewStyle(Style s)
{
    m_style = s;
    // Setting a style drops the earlier fields with their text, so pointers from
    // textFieldAtIndex() must not be used afterwards. The box is built in show(), so the style has
    // to be set before it.
    m_fields.clear();
    auto make = [&](bool secure, std::string placeholder) {
        auto f = std::make_shared<TextField>();
        f->setSecureTextEntry(secure);
        f->setPlaceholder(std::move(placeholder));
        f->setBorderStyle(TextBorderStyle::Line);
        // The number is the count before the push: alertTextField0, then alertTextField1.
        f->setName("alertTextField" + std::to_string(m_fields.size()));
        m_fields.push_back(f);
    };
    switch (s) {
    case Style::Default: break;
    case Style::SecureTextInput: make(true, {}); break;
    case Style::PlainTextInput: make(false, {}); break;
    case Style::LoginAndPasswordInput:
        make(false, "Login");
        make(true, "Password");
        break;
    }
}

std::int64_t AlertView::addButton(std::string title)
{
    // Buttons belong before show(), which builds the box: one added later gets no view, though
    // pressButton() would take its index.
    m_buttons.push_back(std::move(title));
    return std::int64_t(m_buttons.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_buttons.size()))
        return {};
    return m_buttons[std::size_t(index)];
}

std::int64_t AlertView::firstOtherButtonIndex() const
{
    // With cancel at 0 and two more buttons the answer is 1; with cancel alone it is -1.
    for (std::int64_t i = 0; i < std::int64_t(m_buttons.size()); ++i)
        if (i != m_cancelIndex)
            return i;
    return -1;
}

TextField* AlertView::textFieldAtIndex(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_fields.size()))
        return nullptr;
    return m_fields[std::size_t(index)].get();
}

std::vector<TextField*> AlertView::alertTextFields() const
{
    std::vector<TextField*> out;
    for (auto& f : m_fields)
        out.push_back(f.get());
    return out;
}

void AlertView::rebuildButtons()
{
    // Goes over a copy, since removal changes the view's own list. Text fields from an earlier
    // showing are still held by m_fields and move into the new box.
    for (auto& s : std::vector<ViewPtr>(subviews()))
        s->removeFromSuperview();
    m_buttonViews.clear();
    m_dimming = std::make_shared<View>(bounds());
    m_dimming->setBackgroundColor(Color::white(0, 0.4));
    m_dimming->setName("alertDimming");
    addSubview(m_dimming);
    // A strong reference in the buttons' closures would make a cycle, because the alert owns the
    // buttons.
    std::weak_ptr<View> weak = weak_from_this();
    auto box = buildBox(*this, m_title, m_message, m_fields, m_buttons, m_cancelIndex, -1,
                        [weak](std::size_t i) {
                            if (auto self = std::static_pointer_cast<AlertView>(weak.lock()))
                                self->pressButton(i);
                        },
                        false);
    m_buttonViews = box.buttons;
}

void AlertView::show()
{
    if (m_visible)
        return;
    // While shown, the alert holds itself, so the caller may let go of its pointer; dismiss() ends
    // this.
    m_keepAlive = weak_from_this().lock();
    Window* w = Application::shared().keyWindow();
    // Without a key window nothing is drawn, but the alert still counts as shown and can be
    // pressed by index.
    if (w) {
        setFrame(w->bounds());
        rebuildButtons();
        w->addOverlay(m_keepAlive ? m_keepAlive : nullptr);
    }
    m_visible = true;
    registerShown();
    if (!m_fields.empty())
        m_fields.front()->becomeFirstResponder();
}

void AlertView::dismiss(std::int64_t buttonIndex, bool)
{
    if (!m_visible)
        return;
    // The alert's hold on itself moves into a local, so that it lasts until the last delegate call
    // even when removing the overlay drops the final other reference.
    auto keep = std::move(m_keepAlive);
    // The delegate hears willDismiss while the alert is still visible and listed, and didDismiss
    // after it is closed and may be shown again.
    if (m_delegate)
        m_delegate->willDismissWithButtonIndex(*this, buttonIndex);
    m_visible = false;
    unregisterShown();
    for (auto& f : m_fields)
        f->forceResignFirstResponder();
    if (auto* w = window())
        w->removeOverlay(this);
    else
        removeFromSuperview();
    if (m_delegate)
        m_delegate->didDismissWithButtonIndex(*this, buttonIndex);
}

bool AlertView::pressButton(std::size_t index)
{
    if (!m_visible || index >= m_buttons.size())
        return false;
    // The delegate may dismiss the alert during the click; this copy keeps it alive then, and the
    // dismiss() below returns at once.
    auto keep = m_keepAlive;
    if (m_delegate)
        m_delegate->clickedButtonAtIndex(*this, std::int64_t(index));
    dismiss(std::int64_t(index), true);
    return true;
}

void AlertView::layoutSubviews()
{
    // Null until a show() has found a window.
    if (m_dimming)
        m_dimming->setFrame(bounds());
}

void AlertView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["title"] = m_title;
    out["message"] = m_message;
    fnd::Array b;
    for (auto const& t : m_buttons)
        b.push_back(t);
    out["buttons"] = b;
}

// ActionSheet

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancelButtonTitle,
                         std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title))
    , m_delegate(delegate)
{
    // The order is destructive, others, cancel: "Delete", "Copy" and "Cancel" get 0, 1 and 2. A
    // button added later stands behind the cancel button, so the stored indexes stay right.
    if (!destructiveButtonTitle.empty()) {
        m_buttons.push_back(std::move(destructiveButtonTitle));
        m_destructiveIndex = 0;
    }
    for (auto& t : otherButtonTitles)
        m_buttons.push_back(std::move(t));
    if (!cancelButtonTitle.empty()) {
        m_buttons.push_back(std::move(cancelButtonTitle));
        m_cancelIndex = std::int64_t(m_buttons.size()) - 1;
    }
}

ActionSheet::~ActionSheet() = default;

std::int64_t ActionSheet::addButton(std::string title)
{
    m_buttons.push_back(std::move(title));
    return std::int64_t(m_buttons.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_buttons.size()))
        return {};
    return m_buttons[std::size_t(index)];
}

std::int64_t ActionSheet::firstOtherButtonIndex() const
{
    // For "Delete", "Copy" and "Cancel" this skips 0 and answers 1; with just a destructive and a
    // cancel button it answers -1.
    for (std::int64_t i = 0; i < std::int64_t(m_buttons.size()); ++i)
        if (i != m_cancelIndex && i != m_destructiveIndex)
            return i;
    return -1;
}

void ActionSheet::showInView(View* view)
{
    if (m_visible)
        return;
    m_keepAlive = weak_from_this().lock();
    // A null view, or one outside a window, falls back on the key window.
    Window* w = view ? view->window() : nullptr;
    if (!w)
        w = Application::shared().keyWindow();
    if (w) {
        setFrame(w->bounds());
        // A sheet shown before still has its old dimming and box, which would otherwise lie under
        // the new ones.
        for (auto& s : std::vector<ViewPtr>(subviews()))
            s->removeFromSuperview();
        auto dim = std::make_shared<View>(bounds());
        dim->setBackgroundColor(Color::white(0, 0.4));
        addSubview(dim);
        std::weak_ptr<View> weak = weak_from_this();
        auto box = buildBox(*this, m_title, {}, {}, m_buttons, m_cancelIndex, m_destructiveIndex,
                            [weak](std::size_t i) {
                                if (auto self = std::static_pointer_cast<ActionSheet>(weak.lock()))
                                    self->pressButton(i);
                            },
                            true);
        m_buttonViews = box.buttons;
        if (m_keepAlive)
            w->addOverlay(m_keepAlive);
    }
    m_visible = true;
    registerShown();
}

void ActionSheet::showFromRect(Rect, View* view, bool)
{
    showInView(view);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool)
{
    showInView(item.view());
}

void ActionSheet::dismiss(std::int64_t buttonIndex, bool)
{
    if (!m_visible)
        return;
    auto keep = std::move(m_keepAlive);
    // Closed before the delegate is told, so that it can show the same sheet again. Unlike
    // AlertView, a sheet sends no call ahead of the closing.
    m_visible = false;
    unregisterShown();
    if (auto* w = window())
        w->removeOverlay(this);
    else
        removeFromSuperview();
    if (m_delegate)
        m_delegate->didDismissWithButtonIndex(*this, buttonIndex);
}

bool ActionSheet::pressButton(std::size_t index)
{
    if (!m_visible || index >= m_buttons.size())
        return false;
    // Keeps the sheet alive if the delegate dismisses it during the click, which empties
    // m_keepAlive.
    auto keep = m_keepAlive;
    if (m_delegate)
        m_delegate->clickedButtonAtIndex(*this, std::int64_t(index));
    dismiss(std::int64_t(index), true);
    return true;
}

void ActionSheet::layoutSubviews() {}

void ActionSheet::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["title"] = m_title;
    fnd::Array b;
    for (auto const& t : m_buttons)
        b.push_back(t);
    out["buttons"] = b;
}

// AlertAction

AlertAction::AlertAction(std::string title, Style style, Handler handler)
    : m_title(std::move(title))
    , m_style(style)
    , m_handler(std::move(handler))
{
}

// AlertController

AlertController::AlertController(std::string title, std::string message, Style style)
    : m_style(style)
    , m_message(std::move(message))
{
    setTitle(std::move(title));
    // Keeps the presenting screen in sight behind the root view's half-transparent black.
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

AlertController::~AlertController() = default;

void AlertController::addAction(std::shared_ptr<AlertAction> action)
{
    // Null is dropped here, because the other methods use the entries unchecked.
    if (action)
        m_actions.push_back(std::move(action));
}

void AlertController::addTextField(std::function<void(TextField&)> configure)
{
    // An action sheet takes no fields, and configure does not run.
    if (m_style != Style::Alert)
        return;
    auto f = std::make_shared<TextField>();
    f->setBorderStyle(TextBorderStyle::Line);
    f->setName("alertTextField" + std::to_string(m_textFields.size()));
    // Runs after the border and name are set, so the caller can change both.
    if (configure)
        configure(*f);
    m_textFields.push_back(f);
}

std::vector<std::string> AlertController::buttonTitles() const
{
    std::vector<std::string> out;
    for (auto const& a : m_actions)
        out.push_back(a->title());
    return out;
}

std::vector<TextField*> AlertController::alertTextFields() const
{
    std::vector<TextField*> out;
    for (auto const& f : m_textFields)
        out.push_back(f.get());
    return out;
}

bool AlertController::isAlertVisible() const
{
    return m_shown;
}

bool AlertController::pressButton(std::size_t index)
{
    if (!m_shown || index >= m_actions.size() || !m_actions[index]->isEnabled())
        return false;
    // Holds the controller through the dismissal, which may drop the presenter's reference to it.
    auto self = shared_from_this();
    auto action = m_actions[index];
    // Cleared before the dismissal and the handler, so a second press meanwhile is refused.
    m_shown = false;
    unregisterShown();
    for (auto& f : m_textFields)
        f->forceResignFirstResponder();
    // Captures the action and not the controller, so the handler can still run when the controller
    // is gone. It is the dismissal's completion, or runs at once when nothing presents the
    // controller.
    auto finish = [action] {
        if (action->m_handler)
            action->m_handler(*action);
    };
    if (presentingViewController())
        presentingViewController()->dismiss(false, finish);
    else
        finish();
    return true;
}

void AlertController::loadView()
{
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor(Color::white(0, 0.4));
    setView(root);
}

void AlertController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    View& root = *view();
    // The box is built anew at each appearance, so actions and fields added since the last one are
    // drawn.
    for (auto& s : std::vector<ViewPtr>(root.subviews()))
        s->removeFromSuperview();
    std::int64_t bold = -1, red = -1;
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        // The preferred action wins over a cancel action wherever it stands: with cancel at 0 and
        // preferred at 1, bold goes from 0 to 1; the other way round it stays 0. Without a
        // preferred one the first cancel action is bold, and the first destructive one is red.
        if (m_actions[i] == m_preferred || (bold < 0 && m_actions[i]->style() == AlertAction::Style::Cancel))
            bold = std::int64_t(i);
        if (m_actions[i]->style() == AlertAction::Style::Destructive && red < 0)
            red = std::int64_t(i);
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto box = buildBox(root, title(), m_message, m_textFields, buttonTitles(), bold, red,
                        [weak](std::size_t i) {
                            if (auto self = std::static_pointer_cast<AlertController>(weak.lock()))
                                self->pressButton(i);
                        },
                        m_style == Style::ActionSheet);
    // Buttons and actions share their indexes. The enabled state is copied once for the views;
    // pressButton() asks the action itself again.
    for (std::size_t i = 0; i < box.buttons.size(); ++i)
        box.buttons[i]->setEnabled(m_actions[i]->isEnabled());
    m_shown = true;
    registerShown();
    if (!m_textFields.empty())
        m_textFields.front()->becomeFirstResponder();
}

void AlertController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // Covers a closing that came without a button; after pressButton() both steps change nothing.
    m_shown = false;
    unregisterShown();
}

}
