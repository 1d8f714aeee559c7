/*
 * Runs the main settings table and the timer picker it pushes. Loading the view copies the stored
 * settings into members and controls; switches, slider and rows then change the members, and
 * setSettings writes those back. Cells are built once and kept, and a list of sections, longer by
 * one in extended mode, translates table positions into them. Pushed screens report back in two
 * ways: a format is read again from the settings when the table reappears, while the timer picker
 * hands its values straight to the tab through a weak pointer.
 */
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"

#include <algorithm>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/settings/LkPasscodeView/MainViewController.h"
#include "VORNMurmurcase/settings/SettingsController.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

using fnd::localized;
using S = Tab1ControllerMain::Section;

namespace {

bool contains(std::vector<std::string> const& list, std::string const& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

}

std::vector<S> Tab1ControllerMain::sections(bool extended)
{
    // Quality has to stay first: numberOfRows gives section 0 its four rows by position, not by
    // name.
    std::vector<S> list { S::Quality, S::Template, S::Advanced, S::ShowExtension, S::SaveDialog, S::PlayTimer,
                          S::RecordTimer, S::Lock, S::Bluetooth, S::ScreenOn, S::ControlCentre, S::BackTime,
                          S::AutoRecording, S::OtherApps, S::Skins, S::Other };
    // Tone lands at index 2, between Template and Advanced, and moves each later section down by
    // one. Advanced, for example, is section 2 normally and 3 in extended mode, which is why
    // positions are translated through sectionAt.
    if (extended)
        list.insert(list.begin() + 2, S::Tone);
    return list;
}

std::string Tab1ControllerMain::timerText(bool on, std::int32_t seconds)
{
    if (!on)
        return localized("OFF");
    // Hours and minutes, with the odd seconds dropped: 5400 gives "01:30" and 59 gives "00:00".
    return fnd::stringWithFormat("%02d:%02d", seconds / 3600, (seconds % 3600) / 60);
}

Tab1ControllerMain::Tab1ControllerMain()
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      SettingsTab(*this, { &typeid(Tab3Controller), &typeid(Tab2Controller) })
{
    // The tab bar shows its items before a tab's view is loaded, so icon and title are set at
    // construction rather than in viewDidLoad.
    tabBarItem().image = ui::Image::named(skin_number == 1 ? "main_tab1.png" : "main_tab.png");
    tabBarItem().title = localized("Main");
    tabBarItem().name = "mainTab";
    setTitle(localized("Main"));
    installBarButtons(true);
    number_skin_choosen = skin_number;
}

Tab1ControllerMain::~Tab1ControllerMain()
{
    // viewDidLoad raises this flag, so a tab whose view never loaded has nothing to take back and
    // leaves it alone.
    if (isViewLoaded())
        fnd::UserDefaults::standard().setBool("isSettings", false);
}

S Tab1ControllerMain::sectionAt(std::int64_t section) const
{
    auto list = sections(m_extended);
    // A position outside the list gives Other instead of reading past the end. Callers that must
    // tell the two apart, such as cellForRow, check the range themselves first.
    return section >= 0 && section < std::int64_t(list.size()) ? list[std::size_t(section)] : S::Other;
}

// Must run before any value is put into a control or a cell is ticked. The cells live in members
// and are not recycled, so the controls inside them keep their state while scrolled out of sight.
void Tab1ControllerMain::makeCells()
{
    recordTemplate = ui::make<ui::TextField>(ui::Rect { 0, 0, 280, 31 });
    recordTemplate->setName("recordTemplate");
    recordTemplate->setDelegate(this);
    recordTemplate->setReturnKeyType(ui::ReturnKeyType::Done);
    recordTemplateCell = settings::fixedCell("recordTemplateCell", "", recordTemplate);

    // The switch says "tone on" while the setting says "tone off", so the value is inverted here
    // and again when viewDidLoad sets the switch.
    tonePlaySwitch = settings::namedSwitch("tonePlaySwitch", [this](bool on) { isRecordingToneOFF = !on; });
    recorderToneCell = settings::fixedCell("recorderToneCell", localized("start rec tone"), tonePlaySwitch);
    lowQualityCell = settings::fixedCell("lowQualityCell", localized("Low"));
    normalQualityCell = settings::fixedCell("normalQualityCell", localized("Normal"));
    highQualityCell = settings::fixedCell("highQualityCell", localized("High"));
    advancedQualityCell = settings::fixedCell("advancedQualityCell", localized("Advanced"));
    advancedQualityCell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    adancedSettinsCell = settings::fixedCell("adancedSettinsCell", localized("Go to advanced settings"));
    adancedSettinsCell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    showExtensionSwitch = settings::namedSwitch("showExtensionSwitch", [this](bool on) { needToShowExtantionFile = on; });
    showExtensionCell = settings::fixedCell("showExtensionCell", localized("Show"), showExtensionSwitch);
    showDSwitch = settings::namedSwitch("showDSwitch", [this](bool on) { needToAskNameFile = on; });
    showSaveDialogCell = settings::fixedCell("showSaveDialogCell", localized("Show dialog"), showDSwitch);
    playTimerCell = settings::fixedCell("playTimerCell", "");
    playTimerCell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    recordTimerCell = settings::fixedCell("recordTimerCell", "");
    recordTimerCell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    lockCell = settings::fixedCell("lockCell", localized("Lock screen"));
    lockCell->setAccessoryType(ui::CellAccessory::DisclosureIndicator);
    // Inverted like the tone: the switch shows Bluetooth allowed, the member holds it forbidden.
    switchBluetooth = settings::namedSwitch("switchBluetooth", [this](bool on) { noBluetooth = !on; });
    bluetoothCell = settings::fixedCell("bluetoothCell", localized("Bluetooth"), switchBluetooth);
    switchscreenON = settings::namedSwitch("switchscreenON", [this](bool on) { screenON = on; });
    screenONCell = settings::fixedCell("screenONCell", localized("Screen ON"), switchscreenON);
    // Here the member has the same sense as the switch; the inversion happens where the
    // "isNoShowInControlCentre" setting is read and written.
    showInControlCentreSwitch =
        settings::namedSwitch("showInControlCentreSwitch", [this](bool on) { showInControlCentre = on; });
    showInControlCentreCell = settings::fixedCell("showInControlCentreCell", localized("Show"), showInControlCentreSwitch);

    backTimeSlider = ui::make<ui::Slider>(ui::Rect { 0, 0, 200, 31 });
    backTimeSlider->setName("backTimeSlider");
    // The range starts at 1, which leaves 0 free to mean "never set" in viewDidLoad.
    backTimeSlider->setMinimumValue(1);
    backTimeSlider->setMaximumValue(60);
    backTimeSlider->addTarget(nullptr, [this](ui::Control& c) { backTimeAction(c); }, ui::ValueChanged);
    backtimeCell = settings::fixedCell("backtimeCell", "", backTimeSlider);
    backtimeCell->textLabel().setName("backTimeLabel");

    autoRecordingSwitch = settings::namedSwitch("autoRecordingSwitch", [this](bool on) { isAutoRecording = on; });
    autoRecordingCell = settings::fixedCell("autoRecordingCell", localized("Auto Recording"), autoRecordingSwitch);
    PlayOtherAppsSwitch = settings::namedSwitch("PlayOtherAppsSwitch", [this](bool on) { isPlayOtherApps = on; });
    PlayOtherAppsCell = settings::fixedCell("PlayOtherAppsCell", localized("Allow record others"), PlayOtherAppsSwitch);
    skin1Cell = settings::fixedCell("skin1Cell", localized("Skin1"));
    skin2Cell = settings::fixedCell("skin2Cell", localized("Skin2"));
    networkSwitch = settings::namedSwitch("networkSwitch", [this](bool on) { isNetworkAlert = on; });
    networkCell = settings::fixedCell("networkCell", localized("Show alert that Network is present"), networkSwitch);

    // Goes over the addresses of the members, so each cell is coloured in place. A new cell has to
    // be added here too, or it keeps the table's own background.
    for (auto* cell : { &recordTemplateCell, &recorderToneCell, &lowQualityCell, &normalQualityCell,
                        &highQualityCell, &advancedQualityCell, &adancedSettinsCell, &showExtensionCell,
                        &showSaveDialogCell, &playTimerCell, &recordTimerCell, &lockCell, &bluetoothCell,
                        &screenONCell, &showInControlCentreCell, &backtimeCell, &autoRecordingCell,
                        &PlayOtherAppsCell, &skin1Cell, &skin2Cell, &networkCell }) {
        (*cell)->setBackgroundColor(cellBackground());
        (*cell)->setOpaque(true);
    }
}

void Tab1ControllerMain::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool("isSettings", true);
    // Read when the view loads and then used for every section count and lookup, so that positions
    // keep their meaning while the table is up.
    m_extended = defaults.boolForKey("isAdvancedMode");
    no_BEEP_OFF = !m_extended;
    tableView()->setName("mainSettingsTable");
    applyLook();
    // From here on the controls exist; the lines below use them without checking for null.
    makeCells();

    auto name = defaults.objectForKey("recTemplate");
    // Without a stored string the template starts as the localized word for "Record".
    strTemplate = name.isString() ? name.stringValue() : localized("Record");
    recordTemplate->setText(strTemplate);

    // Each value goes into a member as well as its control. setSettings writes the members, so a
    // control set alone would show a value that is not saved.
    isRecordingToneOFF = defaults.boolForKey("isRecordingToneOFF");
    tonePlaySwitch->setOn(!isRecordingToneOFF);
    isNetworkAlert = defaults.boolForKey("isNetworkAlert");
    networkSwitch->setOn(isNetworkAlert);
    showInControlCentre = !defaults.boolForKey("isNoShowInControlCentre");
    showInControlCentreSwitch->setOn(showInControlCentre);
    playTimerValue = std::int32_t(defaults.integerForKey("timeForPlay"));
    isPlayTimerOn = defaults.boolForKey("isPlayTimerOn");
    recordTimerValue = std::int32_t(defaults.integerForKey("timeForRecord"));
    isRecordTimerOn = defaults.boolForKey("isRecordTimerOn");
    needToAskNameFile = defaults.boolForKey("needToAskNameFile");
    showDSwitch->setOn(needToAskNameFile);
    noBluetooth = defaults.boolForKey("noBluetooth");
    switchBluetooth->setOn(!noBluetooth);
    screenON = defaults.boolForKey("screenON");
    switchscreenON->setOn(screenON);
    backTime = defaults.integerForKey("backTime");
    // A missing key also reads as 0, so an unset back time becomes 10, which lies inside the
    // slider's range of 1 to 60.
    if (backTime == 0)
        backTime = 10;
    backTimeSlider->setValue(float(backTime));
    backtimeCell->textLabel().setText(fnd::stringWithFormat("%ld", backTime));
    needToShowExtantionFile = defaults.boolForKey("needToShowExtantionFile");
    showExtensionSwitch->setOn(needToShowExtantionFile);
    isAutoRecording = defaults.boolForKey("isAutoRecording");
    autoRecordingSwitch->setOn(isAutoRecording);
    isPlayOtherApps = defaults.boolForKey("isPlayOtherApps");
    PlayOtherAppsSwitch->setOn(isPlayOtherApps);
    renderTimers();

    // The normal preset stands until a stored format that the device list contains replaces it.
    strFormat = normalFormat;
    // Until the formats have been probed there is no list to check against, so no quality row is
    // ticked here and viewWillAppear fetches the list instead.
    if (defaults.boolForKey("wasCheckedForSampleRates")) {
        AUDIO_FORMATS = settings::storedFormats();
        m_formatsMade = true;
        auto format = defaults.objectForKey("currentFormatString");
        // No stored choice ticks the normal preset. A stored name is ticked when the device list
        // has it and it equals one of the three presets.
        if (!format.isString()) {
            checkQuality(normalFormat);
        } else if (contains(AUDIO_FORMATS, format.stringValue())) {
            strFormat = format.stringValue();
            checkQuality(strFormat);
        }
    }

    (number_skin_choosen == 1 ? skin2Cell : skin1Cell)->setAccessoryType(ui::CellAccessory::Checkmark);
}

// Also runs on the way back from a pushed screen, which is how a format picked there and newly set
// timers reach the rows.
void Tab1ControllerMain::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    auto& defaults = fnd::UserDefaults::standard();
    // Fetches the list when viewDidLoad did not; the flag keeps later appearances from reading it
    // again.
    if (!m_formatsMade) {
        AUDIO_FORMATS = settings::storedFormats();
        m_formatsMade = true;
    }
    if (auto format = defaults.objectForKey("currentFormatString"); format.isString()) {
        if (contains(AUDIO_FORMATS, format.stringValue()))
            strFormat = format.stringValue();
        // The empty string clears the ticks of a format the device list lacks. A listed format
        // that is none of the presets leaves all three rows unticked as well.
        checkQuality(contains(AUDIO_FORMATS, format.stringValue()) ? format.stringValue() : std::string());
    }
    renderTimers();
}

void Tab1ControllerMain::checkQuality(std::string const& format)
{
    // The cells are made together in makeCells, so one null check stands for all three.
    if (!lowQualityCell)
        return;
    // All three rows are set on each call, so the tick of the earlier choice goes without being
    // remembered.
    lowQualityCell->setAccessoryType(format == lowFormat ? ui::CellAccessory::Checkmark : ui::CellAccessory::None);
    normalQualityCell->setAccessoryType(format == normalFormat ? ui::CellAccessory::Checkmark
                                                               : ui::CellAccessory::None);
    highQualityCell->setAccessoryType(format == highFormat ? ui::CellAccessory::Checkmark : ui::CellAccessory::None);
}

void Tab1ControllerMain::renderTimers()
{
    // Leaves quietly before the cells exist; the text is then filled in by viewDidLoad.
    if (!playTimerCell)
        return;
    playTimerCell->textLabel().setText(timerText(isPlayTimerOn, playTimerValue));
    recordTimerCell->textLabel().setText(timerText(isRecordTimerOn, recordTimerValue));
}

std::int64_t Tab1ControllerMain::numberOfSections(ui::TableView&)
{
    return std::int64_t(sections(m_extended).size());
}

std::int64_t Tab1ControllerMain::numberOfRows(ui::TableView&, std::int64_t section)
{
    // Three presets and the "Advanced" row, matching the array in cellForRow.
    if (section == 0)
        return 4;
    return sectionAt(section) == S::Skins ? 2 : 1;
}

std::string Tab1ControllerMain::titleForHeader(ui::TableView&, std::int64_t section)
{
    switch (sectionAt(section)) {
    case S::Quality: return localized("Recording quality");
    case S::Template:
        // The caption alone is put in capitals; the description after it keeps its case.
        return fnd::Locale::uppercase(localized("Recording template")) + localized("Description of format template name");
    case S::Tone: return localized("Sound recording tone");
    case S::Advanced: return localized("Advanced settings");
    case S::ShowExtension: return localized("Show file extension");
    case S::SaveDialog: return localized("Show save dialog");
    case S::PlayTimer: return localized("Play timer");
    case S::RecordTimer: return localized("Record timer");
    case S::Lock: return localized("Lock screen settings");
    case S::Bluetooth: return localized("Bluetooth settings");
    case S::ScreenOn: return localized("Keep Screen ON");
    case S::ControlCentre: return localized("Show in Control Centre");
    case S::BackTime: return localized("Recording back time");
    case S::AutoRecording: return localized("Auto Recording description");
    case S::OtherApps: return localized("Record sound from other apps");
    case S::Skins: return localized("Skins");
    case S::Other: return localized("Other");
    }
    // Reached by no named section, since each returns above; it gives the function a value on
    // every path.
    return {};
}

void Tab1ControllerMain::willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t)
{
    // The table makes the header views itself from the title strings, so their colour is set as
    // they are about to show. A view of another class is left as it is.
    if (auto* h = dynamic_cast<ui::TableViewHeaderFooterView*>(&header))
        h->textLabel().setTextColor(headerText());
}

std::shared_ptr<ui::TableViewCell> Tab1ControllerMain::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto plain = [&] {
        auto cell = table.dequeueReusableCell("Cell");
        return cell ? cell : ui::make<ui::TableViewCell>(ui::CellStyle::Default, "Cell");
    };
    // The range is checked before the switch because the Quality rows are read from a plain array
    // by row number. A bad position gets an empty cell, since the table needs one in any case.
    if (indexPath.section < 0 || indexPath.section >= numberOfSections(table) || indexPath.row < 0
        || indexPath.row >= numberOfRows(table, indexPath.section))
        return plain();
    switch (sectionAt(indexPath.section)) {
    case S::Quality: {
        // The first three must keep the order of the presets in didSelectRow, or a tap would tick
        // a different row from the one touched.
        std::shared_ptr<ui::TableViewCell> rows[] = { lowQualityCell, normalQualityCell, highQualityCell,
                                                      advancedQualityCell };
        return rows[indexPath.row];
    }
    case S::Template: return recordTemplateCell;
    case S::Tone: return recorderToneCell;
    case S::Advanced: return adancedSettinsCell;
    case S::ShowExtension: return showExtensionCell;
    case S::SaveDialog: return showSaveDialogCell;
    case S::PlayTimer: return playTimerCell;
    case S::RecordTimer: return recordTimerCell;
    case S::Lock: return lockCell;
    case S::Bluetooth: return bluetoothCell;
    case S::ScreenOn: return screenONCell;
    case S::ControlCentre: return showInControlCentreCell;
    case S::BackTime: return backtimeCell;
    case S::AutoRecording: return autoRecordingCell;
    case S::OtherApps: return PlayOtherAppsCell;
    case S::Skins: return indexPath.row == 0 ? skin1Cell : skin2Cell;
    case S::Other: return networkCell;
    }
    return plain();
}

void Tab1ControllerMain::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    // The highlight is removed at once; the lasting sign of a choice is the checkmark.
    table.deselectRow(indexPath, true);
    switch (sectionAt(indexPath.section)) {
    case S::Quality:
        // Rows 0 to 2 are the presets, and the choice stays in strFormat until setSettings stores
        // it. Row 3 opens the format picker.
        if (indexPath.row < 3) {
            char const* presets[] = { lowFormat, normalFormat, highFormat };
            strFormat = presets[indexPath.row];
            checkQuality(strFormat);
        } else if (auto* nav = navigationController()) {
            auto advanced = ui::make<SettingsController>();
            // Set before the push, so that the flag is in place when the pushed screen loads its
            // view.
            advanced->onlyFormats = true;
            nav->push(advanced, true);
        }
        break;
    case S::Advanced:
        // The same screen as the "Advanced" quality row opens, but with `onlyFormats` left false
        // it offers all its settings.
        if (auto* nav = navigationController())
            nav->push(ui::make<SettingsController>(), true);
        break;
    case S::PlayTimer:
    case S::RecordTimer:
        // Both timers share one picker class; the flag tells it which pair of values to edit.
        if (auto* nav = navigationController())
            nav->push(ui::make<PlayTimePickerViewControler>(*this, sectionAt(indexPath.section) == S::PlayTimer),
                      true);
        break;
    case S::Lock:
        mainViewController = ui::make<MainViewController>(ui::TableViewStyle::Grouped);
        if (auto* nav = navigationController())
            nav->push(mainViewController, true);
        break;
    case S::Skins:
        skin1Cell->setAccessoryType(indexPath.row == 0 ? ui::CellAccessory::Checkmark : ui::CellAccessory::None);
        skin2Cell->setAccessoryType(indexPath.row == 1 ? ui::CellAccessory::Checkmark : ui::CellAccessory::None);
        // The row number is just noted here. The look is drawn from skin_number, which does not
        // change with this tap.
        number_skin_choosen = std::int32_t(indexPath.row);
        break;
    default: break;
    }
}

void Tab1ControllerMain::textFieldDidEndEditing(ui::TextField& field)
{
    // Clearing the field does not clear the name: the last text that was not empty stays in
    // strTemplate.
    if (!field.text().empty())
        strTemplate = field.text();
}

bool Tab1ControllerMain::textFieldShouldReturn(ui::TextField& field)
{
    // Giving up the focus ends the editing, and textFieldDidEndEditing then takes the text.
    field.resignFirstResponder();
    return true;
}

void Tab1ControllerMain::backTimeAction(ui::Control&)
{
    // The fraction is cut off, not rounded: 12.7 becomes 12. Setting the slider to the whole
    // number again makes the knob agree with the label and with what is saved.
    backTime = std::int64_t(backTimeSlider->value());
    backTimeSlider->setValue(float(backTime), true);
    backtimeCell->textLabel().setText(fnd::stringWithFormat("%ld", backTime));
}

// Stores the values without touching the rows, which are drawn again when the table reappears.
void Tab1ControllerMain::setTimer(bool forPlay, std::int32_t seconds, bool on)
{
    (forPlay ? playTimerValue : recordTimerValue) = seconds;
    setTimerOn(forPlay, on);
}

// Kept apart from the seconds so that a flip of the picker's switch can be passed on at once,
// while the duration follows when that screen goes.
void Tab1ControllerMain::setTimerOn(bool forPlay, bool on)
{
    (forPlay ? isPlayTimerOn : isRecordTimerOn) = on;
}

// May be called by another tab's Done as well as this one's, so it works from the members and does
// not rely on the table being in front.
void Tab1ControllerMain::setSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    // Done can be tapped while the field is still being edited, so its text is taken here too. The
    // field is null until the view has loaded.
    if (recordTemplate && !recordTemplate->text().empty())
        strTemplate = recordTemplate->text();
    // Record names are made from the template: one that is no plain file name is not taken, without a message.
    bool const templateStored = !strTemplate.empty() && fnd::isSafeFileName(strTemplate);
    // A refused name leaves the template stored earlier in force.
    if (templateStored)
        defaults.setString("recTemplate", strTemplate);

    defaults.setBool("isRecordingToneOFF", isRecordingToneOFF);
    defaults.setBool("isNetworkAlert", isNetworkAlert);
    defaults.setBool("needToShowExtantionFile", needToShowExtantionFile);
    defaults.setBool("needToAskNameFile", needToAskNameFile);
    defaults.setBool("noBluetooth", noBluetooth);
    defaults.setBool("screenON", screenON);
    defaults.setBool("isPlayTimerOn", isPlayTimerOn);
    defaults.setInteger("timeForPlay", playTimerValue);
    defaults.setBool("isRecordTimerOn", isRecordTimerOn);
    defaults.setInteger("timeForRecord", recordTimerValue);
    defaults.setBool("isNoShowInControlCentre", !showInControlCentre);
    defaults.setInteger("backTime", backTime);

    // Only a preset is written. Any other format in strFormat was itself read from this setting,
    // so there is nothing new to store.
    if (strFormat == lowFormat || strFormat == normalFormat || strFormat == highFormat)
        defaults.setString("currentFormatString", strFormat);

    // With iCloud on, this tab shares just the template and the tone flag; its other values stay
    // on the device. The template passes the same test as above, so a refused name does not spread
    // to other devices.
    if (defaults.boolForKey("isIcloud")) {
        auto& store = fnd::KeyValueStore::defaultStore();
        if (templateStored)
            store.setObject("recTemplate", strTemplate);
        store.setObject("isRecordingToneOFF", isRecordingToneOFF);
    }

    defaults.setBool("isAutoRecording", isAutoRecording);
    defaults.setBool("isPlayOtherApps", isPlayOtherApps);
    defaults.setInteger("skin_number", 1 - number_skin_choosen);
}

// Copies the current values of the chosen timer and leaves the other pair alone. The tab must
// already be owned by a shared pointer, otherwise the weak pointer is empty and changes made here
// reach nobody. Holding it weakly keeps this screen from prolonging the tab's life.
PlayTimePickerViewControler::PlayTimePickerViewControler(Tab1ControllerMain& tab, bool forPlay)
    : isForPlayCell(forPlay), pTab1ControllerMain(tab.weak_from_this())
{
    (forPlay ? timeForPlay : timeForRecord) = tab.timerValue(forPlay);
    (forPlay ? isPlayTimerOn : isRecordTimerOn) = tab.timerOn(forPlay);
    setTitle(localized(forPlay ? "Play timer" : "Record timer"));
}

void PlayTimePickerViewControler::viewDidLoad()
{
    bool const dark = skin_number != 0;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    // The positions are worked out once from the width at loading. At 320 the label spans 20 to
    // 230 and the switch 249 to 300, which leaves a margin of 20 on the right.
    double const width = view()->bounds().width();
    switchLabel = ui::make<ui::Label>(ui::Rect { 20, 30, width - 110, 31 });
    switchLabel->setName("switchLabel");
    switchLabel->setText(localized("Switch of the timer"));
    switchLabel->setTextColor(dark ? ui::Color::white(0.88) : ui::Color::white(0.4));
    switchOFFON = ui::make<ui::Switch>(ui::Rect { width - 71, 30, 51, 31 });
    switchOFFON->setName("switchOFFON");
    switchOFFON->setOn(isForPlayCell ? isPlayTimerOn : isRecordTimerOn);
    switchOFFON->addTarget(nullptr, [this](ui::Control& c) { switchAction(c); }, ui::ValueChanged);
    timePlayPicker = ui::make<ui::DatePicker>(ui::Rect { 0, 80, width, 216 });
    timePlayPicker->setName("timePlayPicker");
    timePlayPicker->setDatePickerMode(ui::DatePicker::Mode::CountDownTimer);
    timePlayPicker->setBackgroundColor(dark ? ui::Color::grayColor() : ui::Color::whiteColor());
    std::int32_t value = isForPlayCell ? timeForPlay : timeForRecord;
    // Zero stands for a timer not set yet and opens the picker at 600 seconds, ten minutes.
    timePlayPicker->setCountDownDuration(value == 0 ? 600 : value);
    view()->addSubview(switchLabel);
    view()->addSubview(switchOFFON);
    view()->addSubview(timePlayPicker);
}

void PlayTimePickerViewControler::switchAction(ui::Control&)
{
    (isForPlayCell ? isPlayTimerOn : isRecordTimerOn) = switchOFFON->isOn();
    // The lock gives null once the tab is gone, and the flip is then kept in this screen alone.
    // The cast is needed because the weak pointer is of a base type.
    if (auto tab = std::dynamic_pointer_cast<Tab1ControllerMain>(pTab1ControllerMain.lock()))
        tab->setTimerOn(isForPlayCell, switchOFFON->isOn());
}

void PlayTimePickerViewControler::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // The picker and the switch are made together in viewDidLoad, so this one check covers both.
    if (!timePlayPicker)
        return;
    // The duration is read when the screen goes, not while the wheels turn. It is passed on even
    // if untouched, so a timer that was unset comes back as the 600 seconds shown.
    auto seconds = std::int32_t(timePlayPicker->countDownDuration());
    bool on = switchOFFON->isOn();
    if (auto tab = std::dynamic_pointer_cast<Tab1ControllerMain>(pTab1ControllerMain.lock()))
        tab->setTimer(isForPlayCell, seconds, on);
    fnd::Analytics::logEvent(fnd::stringWithFormat("%@=%d", isForPlayCell ? "PlayTimer" : "RecordTimer", int(on)));
}
