/*
 * Carries out the bar actions, the look and the fixed cells that the settings screens share.
 * Everything is done through the controller reference given at construction, which is the same
 * object as the tab, so buttons, alert and notifications all concern that one screen. Done first
 * has the other named tabs write their values, then this one, and announces the change before
 * closing. Set default instead waits for an alert's answer, and the actual writing is left to each
 * screen's setSettings.
 */
#include "VORNMurmurcase/settings/SettingsTab.h"

#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

using fnd::localized;

// Tabs that are not navigation controllers, or show nothing, are left out, so positions in the
// result need not match tab positions. The pointers are borrowed and own nothing.
std::vector<ui::ViewController*> visibleTabControllers(ui::TabBarController& tabBar)
{
    std::vector<ui::ViewController*> visible;
    for (auto const& tab : tabBar.viewControllers())
        if (auto* nav = dynamic_cast<ui::NavigationController*>(tab.get()))
            if (auto* top = nav->visibleViewController())
                visible.push_back(top);
    return visible;
}

// `self` is merely bound here: the derived class passes *this while it is still being constructed.
SettingsTab::SettingsTab(ui::ViewController& self, std::vector<std::type_info const*> others)
    : m_self(self), m_others(std::move(others))
{
}

SettingsTab::~SettingsTab()
{
    // The confirmation may outlive the tab (the tab bar closed under it): it must not call back.
    if (m_confirmation)
        m_confirmation->setDelegate(nullptr);
}

void SettingsTab::installBarButtons(bool cancel)
{
    auto done = std::make_shared<ui::BarButtonItem>(localized("Done"), ui::BarButtonItem::Style::Plain,
                                                    [this](ui::BarButtonItem&) { donButton(); });
    done->setName("doneButton");
    auto setDefault = std::make_shared<ui::BarButtonItem>(localized("Set default"), ui::BarButtonItem::Style::Plain,
                                                          [this](ui::BarButtonItem&) { setDefButton(); });
    setDefault->setName("setDefaultButton");
    m_self.navigationItem().setRightBarButtonItems({ done, setDefault });
    if (cancel) {
        auto item = std::make_shared<ui::BarButtonItem>(localized("Cancel"), ui::BarButtonItem::Style::Bordered,
                                                        [this](ui::BarButtonItem&) { cancelAction(); });
        item->setName("cancelButton");
        m_self.navigationItem().setLeftBarButtonItem(item);
    }
}

void SettingsTab::donButton()
{
    if (auto* tabBar = m_self.tabBarController()) {
        // The tabs drive the outer loop, so saving follows tab order; the class list just decides
        // which of them are saved.
        for (auto* visible : visibleTabControllers(*tabBar)) {
            // This screen is saved last, below, and must not be saved twice.
            if (visible == &m_self)
                continue;
            for (auto const* type : m_others) {
                if (typeid(*visible) == *type) {
                    // The controller and SettingsTab are separate bases of one object, so reaching
                    // the other needs a dynamic cast.
                    if (auto* tab = dynamic_cast<SettingsTab*>(visible))
                        tab->setSettings();
                    break;
                }
            }
        }
    }
    setSettings();
    // Posted after all the saves, so that an observer reading the settings finds the new values.
    fnd::NotificationCenter::defaultCenter().post("settingsWasChanged", &m_self);
    closeTabBar();
}

void SettingsTab::setDefButton()
{
    // Held in a member so that the destructor can still detach the delegate.
    m_confirmation = std::make_shared<ui::AlertView>(localized("Confirmation"),
                                                     localized("Delete all current settings and restore default?"),
                                                     this, localized("Cancel"),
                                                     std::vector<std::string> { localized("Ok") });
    m_confirmation->show();
}

void SettingsTab::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    // Both sides are localized from the same key, so the texts match in any language. Index 1 is
    // "Ok", the button after "Cancel" at 0.
    if (alert.message() == localized("Delete all current settings and restore default?") && index == 1)
        clearSettings();
}

void SettingsTab::clearSettings()
{
    // setSettings is not called on this way, as it would write the values still on screen back
    // over the defaults.
    fnd::NotificationCenter::defaultCenter().post("setDefaultSettings", &m_self);
    closeTabBar();
}

void SettingsTab::cancelAction()
{
    closeTabBar();
}

void SettingsTab::closeTabBar()
{
    // The tab bar, or (the alert router's two-tab bar and tests) whatever holds this screen modally.
    ui::ViewController* shown = m_self.tabBarController();
    if (!shown)
        shown = m_self.navigationController();
    if (!shown)
        shown = &m_self;
    // A screen that nobody presented stays where it is.
    if (shown->presentingViewController())
        shown->dismiss(true);
}

bool SettingsTab::isDarkLook()
{
    return skin_number != 0;
}

ui::Color SettingsTab::cellBackground()
{
    return ui::Color::white(isDarkLook() ? 0.88 : 0.9);
}

ui::Color SettingsTab::headerText()
{
    return ui::Color::white(isDarkLook() ? 0.88 : 0.4);
}

// Reads the skin at the moment of the call, so a screen already dressed keeps its look until this
// runs again.
void SettingsTab::applyLook()
{
    bool const dark = isDarkLook();
    m_self.view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    ui::Application::shared().setStatusBarStyle(dark ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
    dressPushedScreenBar(m_self, dark);
}

namespace settings {

std::shared_ptr<ui::TableViewCell> fixedCell(std::string const& name, std::string const& caption,
                                             std::shared_ptr<ui::View> accessory)
{
    auto cell = ui::make<ui::TableViewCell>(ui::CellStyle::Default, name);
    cell->setName(name);
    cell->textLabel().setText(caption);
    if (accessory) {
        cell->setAccessoryView(accessory);
        cell->setSelectionStyle(ui::CellSelectionStyle::None);
    }
    return cell;
}

std::shared_ptr<ui::Switch> namedSwitch(std::string const& name, std::function<void(bool on)> changed)
{
    auto s = ui::make<ui::Switch>();
    s->setName(name);
    s->addTarget(nullptr, [changed = std::move(changed)](ui::Control& c) {
        // The cast holds because this handler is attached to no control but the switch made above.
        changed(static_cast<ui::Switch&>(c).isOn());
    }, ui::ValueChanged);
    return s;
}

std::vector<std::string> storedFormats()
{
    std::vector<std::string> formats;
    auto list = fnd::UserDefaults::standard().objectForKey("format_array");
    // A missing or mistyped value gives an empty list, and entries that are not strings are
    // dropped.
    if (list.isArray())
        for (auto const& v : list.arrayValue())
            if (v.isString())
                formats.push_back(v.stringValue());
    return formats;
}

}
