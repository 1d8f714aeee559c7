/*
 * Builds three rows of a label and a switch and ties each switch to one boolean in the standard
 * defaults. Values are read into the switches on activation and written back by the switch
 * actions, so the defaults hold the state and the controller keeps no copy beyond the switches
 * themselves.
 */
#include "watch/SettingsInterfaceController.h"

#include "foundation/UserDefaults.h"

namespace watch {

namespace {

std::shared_ptr<wk::InterfaceLabel> rowLabel(ui::View& group, char const* name, std::string const& text, double y)
{
    auto l = wk::addLabel(group, name, { 4, y, 94, 44 }, ui::Font::system(13));
    l->setText(text);
    l->setNumberOfLines(2);
    return l;
}

std::shared_ptr<wk::InterfaceSwitch> rowSwitch(ui::View& group, char const* name, double y,
                                               std::function<void(bool)> action)
{
    auto s = ui::make<wk::InterfaceSwitch>();
    s->setName(name);
    // The label is 44 high and the switch 31, so an offset of 6 roughly centres the switch in its
    // row.
    s->setFrame({ 101, y + 6, 51, 31 });
    s->setAction(std::move(action));
    group.addSubview(s);
    return s;
}

}

SettingsInterfaceController::SettingsInterfaceController()
{
    ui::View& g = group();
    textTitle = rowLabel(g, "textTitle", "Record on watch", 4);
    // The actions capture this controller by plain pointer, so a switch must not fire after the
    // controller is gone.
    switchOrderRecord = rowSwitch(g, "switchOrderRecord", 4, [this](bool v) { actionOrderRecord(v); });
    localRecordingsLabel = rowLabel(g, "localRecordingsLabel", "Work on watch only", 60);
    localRecordingsSwitch = rowSwitch(g, "localRecordingsSwitch", 60, [this](bool v) { localRecordingsAction(v); });
    autoSendLabel = rowLabel(g, "autoSendLabel", "Send to phone automatically", 116);
    autoSendSwitch = rowSwitch(g, "autoSendSwitch", 116, [this](bool v) { autoSwitchAction(v); });
}

// Reads the stored values at each activation, so changes made elsewhere meanwhile show up.
void SettingsInterfaceController::willActivate()
{
    auto& defaults = fnd::UserDefaults::standard();
    switchOrderRecord->setOn(defaults.boolForKey("recByAppleWatch"));
    autoSendSwitch->setOn(!defaults.boolForKey("noAutoSend"));
    localRecordingsSwitch->setOn(defaults.boolForKey("localOnly"));
}

void SettingsInterfaceController::actionOrderRecord(bool value)
{
    fnd::UserDefaults::standard().setBool("recByAppleWatch", value);
}

void SettingsInterfaceController::localRecordingsAction(bool value)
{
    fnd::UserDefaults::standard().setBool("localOnly", value);
}

// Stores the opposite of what the switch shows, matching the negation in willActivate; the two
// must change together.
void SettingsInterfaceController::autoSwitchAction(bool value)
{
    fnd::UserDefaults::standard().setBool("noAutoSend", !value);
}

}
