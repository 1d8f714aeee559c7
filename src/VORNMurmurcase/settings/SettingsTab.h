#pragma once
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ui/UI.h"

// What the settings tabs and the advanced screen share: the bar's Done, Set default and Cancel. Done saves the
// visible root of each other settings tab that is exactly of one of the classes the screen names (a pushed screen
// is not a root and is not saved), then the screen itself, posts "settingsWasChanged" and closes the tab bar. Set
// default asks first and then posts "setDefaultSettings". Cancel closes the tab bar writing nothing. Main thread.
class SettingsTab : public ui::AlertViewDelegate {
public:
    ~SettingsTab() override;

    // Writes the screen's values to the settings (and, in iCloud mode, its shared keys to the key-value store).
    virtual void setSettings() = 0;

    void donButton();
    void setDefButton();
    // After the confirmation: posts "setDefaultSettings" and closes the tab bar.
    void clearSettings();
    void cancelAction();

    void clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index) override;

protected:
    // `self` is the controller that is this tab; `others` the classes whose visible roots Done saves, in order.
    SettingsTab(ui::ViewController& self, std::vector<std::type_info const*> others);
    // "Done" (outermost) and "Set default" on the right; with `cancel`, a bordered "Cancel" on the left.
    void installBarButtons(bool cancel);
    // Closes the tab bar this screen is in (or what presented it), animated.
    void closeTabBar();
    // The tab bar's look by the skin: the background, the bars and the cells' and headers' greys.
    static bool isDarkLook();
    static ui::Color cellBackground();
    static ui::Color headerText();
    void applyLook();

private:
    ui::ViewController& m_self;
    std::vector<std::type_info const*> m_others;
    std::shared_ptr<ui::AlertView> m_confirmation;
};

// The visible controller of each navigation controller in `tabBar`, in tab order.
std::vector<ui::ViewController*> visibleTabControllers(ui::TabBarController& tabBar);

// The settings screens' fixed cells and their controls, named for the automation channel.
namespace settings {
// A cell named `name` with `caption`; with an accessory control the row itself takes no selection.
std::shared_ptr<ui::TableViewCell> fixedCell(std::string const& name, std::string const& caption,
                                             std::shared_ptr<ui::View> accessory = nullptr);
// A switch named `name` that hands each flip to `changed`.
std::shared_ptr<ui::Switch> namedSwitch(std::string const& name, std::function<void(bool on)> changed);
// The device's format names as the sample-rate probe stored them ("format_array"); empty when it never ran.
std::vector<std::string> storedFormats();
}
