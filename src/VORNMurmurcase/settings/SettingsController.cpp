/*
 * Builds the advanced recording settings in code, fills the controls from the user defaults and
 * keeps the edited values in members until they are saved. Control callbacks update those members
 * and the texts beside the sliders; the processing switch also changes the audio session's mode at
 * once. Saving has two paths: leaving the screen writes the format and the bookmark interval,
 * while setSettings writes the format and the remaining values. Both read the format picker first,
 * so the row it shows decides which format is stored.
 */
#include "VORNMurmurcase/settings/SettingsController.h"

#include <cmath>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "audio/AudioSession.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"

using fnd::localized;

namespace {

constexpr float kGainMin = 1.0f;
constexpr float kGainMax = 20.0f;
constexpr float kDefaultThreshold = 0.06f;
constexpr float kStoredZeroThreshold = 0.00001f;
constexpr double kDefaultBookmarkInterval = 1800;

std::shared_ptr<ui::Label> makeLabel(std::string const& name, ui::Rect frame, std::string const& text = {})
{
    auto label = ui::make<ui::Label>(frame);
    label->setName(name);
    label->setText(text);
    label->setTextColor(skin_number != 0 ? ui::Color::lightGrayColor() : ui::Color::white(0.4));
    return label;
}

std::shared_ptr<ui::Switch> makeSwitch(std::string const& name, ui::Rect frame, std::function<void(ui::Control&)> f)
{
    auto s = ui::make<ui::Switch>(frame);
    s->setName(name);
    s->addTarget(nullptr, std::move(f), ui::ValueChanged);
    return s;
}

}

std::string SettingsController::gainText(float value, float minimum, float maximum, bool settable)
{
    // Without a settable input gain, the lowest slider position means no chosen level and is shown
    // as a word instead of a number.
    if (!settable && value == minimum)
        return localized("auto");
    // This works out to value / maximum as a whole percentage: with a maximum of 20, a gain of 10
    // gives 50 and a gain of 20 gives 100.
    return fnd::stringWithFormat("%d", int((1.0f - (maximum - value) / maximum) * 100.0f));
}

std::string SettingsController::thresholdText(float value, float maximum)
{
    // The percentage is cut off, not rounded: 0.5 of 1 shows 50, while 0.004 gives 0 and so an
    // empty text.
    int percent = int(value / maximum * 100.0f);
    return percent == 0 ? std::string() : fnd::stringWithFormat("%d", percent);
}

SettingsController::SettingsController()
    : SettingsTab(*this, { &typeid(Tab2Controller), &typeid(Tab3Controller) })
{
    setTitle(localized("Advanced settings"));
    installBarButtons(false);
    strFormat = settings::kDefaultFormat;
}

void SettingsController::loadView()
{
    auto scroll = ui::make<ui::ScrollView>(ui::Screen::main().bounds());
    scroll->setName("advancedSettingsView");
    setView(scroll);
}

void SettingsController::viewDidLoad()
{
    auto& defaults = fnd::UserDefaults::standard();
    auto& session = audio::AudioSession::shared();
    bool const dark = skin_number != 0;
    auto* root = view();
    double const width = root->bounds().width();
    applyLook();

    pickFormat = ui::make<ui::PickerView>(ui::Rect { 0, 0, width, 162 });
    pickFormat->setName("pickFormat");
    pickFormat->setBackgroundColor(dark ? ui::Color::grayColor() : ui::Color::whiteColor());
    recordGainLable = makeLabel("recordGainLable", { 20, 170, width - 80, 21 }, localized("Recording gain level"));
    gainLevelShow = makeLabel("gainLevelShow", { width - 60, 170, 40, 21 });
    gainLevel = ui::make<ui::Slider>(ui::Rect { 20, 195, width - 40, 31 });
    gainLevel->setName("gainLevel");
    gainLevel->setMinimumValue(kGainMin);
    gainLevel->setMaximumValue(kGainMax);
    gainLevel->addTarget(nullptr, [this](ui::Control& c) { gainLevelChanged(c); }, ui::ValueChanged);
    smartPauseLable = makeLabel("smartPauseLable", { 20, 235, width - 100, 31 }, localized("Threshold record activation"));
    smartPauseSwitch = makeSwitch("switchSmartPause", { width - 71, 235, 51, 31 },
                                  [this](ui::Control& c) { switchSmartPause(c); });
    thresholdLable = makeLabel("thresholdLable", { 20, 270, width - 80, 21 }, localized("Threshold record activation"));
    showThteshold = makeLabel("showThteshold", { width - 60, 270, 40, 21 });
    thresholdLevel = ui::make<ui::Slider>(ui::Rect { 20, 295, width - 40, 31 });
    thresholdLevel->setName("thresholdLevel");
    thresholdLevel->setMinimumValue(0);
    thresholdLevel->setMaximumValue(1);
    thresholdLevel->addTarget(nullptr, [this](ui::Control& c) { thresholdLevelChanged(c); }, ui::ValueChanged);
    iCloudLable = makeLabel("iCloudLable", { 20, 335, width - 100, 31 }, localized("Extended mode"));
    extendedSwitch = makeSwitch("switchIcloud", { width - 71, 335, 51, 31 }, [this](ui::Control& c) { switchIcloud(c); });
    limiterLabel = makeLabel("limiterLabel", { 20, 375, width - 100, 31 }, localized("Processing"));
    limiterSwitch = makeSwitch("limiterSwitch", { width - 71, 375, 51, 31 }, [this](ui::Control& c) { limiterAction(c); });
    bookmarkInterv = makeLabel("bookmarkInterv", { 20, 415, width - 40, 21 }, localized("Bookmark interval"));
    pickBookmark = ui::make<ui::DatePicker>(ui::Rect { 0, 440, width, 216 });
    pickBookmark->setName("pickBookmark");
    pickBookmark->setDatePickerMode(ui::DatePicker::Mode::CountDownTimer);
    pickBookmark->setBackgroundColor(dark ? ui::Color::grayColor() : ui::Color::whiteColor());
    for (ui::ViewPtr v : std::vector<ui::ViewPtr> { pickFormat, recordGainLable, gainLevelShow, gainLevel,
                                                    smartPauseLable, smartPauseSwitch, thresholdLable, showThteshold,
                                                    thresholdLevel, iCloudLable, extendedSwitch, limiterLabel,
                                                    limiterSwitch, bookmarkInterv, pickBookmark })
        root->addSubview(v);
    // The extra height makes the lower controls reachable: a view 568 high with a picker 216 high
    // gets 804 of content, enough to scroll to the picker's end at 656.
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(root))
        scroll->setContentSize({ width, root->bounds().height() + pickBookmark->frame().height() + 20 });

    double interval = double(defaults.integerForKey("bookmarkInterval"));
    // An interval of 0 or less cannot be used as a countdown, so the picker starts at 1800
    // seconds, half an hour.
    pickBookmark->setCountDownDuration(interval > 0 ? interval : kDefaultBookmarkInterval);

    strFormat = settings::kDefaultFormat;
    // The list is loaded before the picker gets its data source, because picker rows are used as
    // indexes into it. Without the flag, the list stays as it was.
    if (defaults.boolForKey("wasCheckedForSampleRates"))
        AUDIO_FORMATS = settings::storedFormats();
    pickFormat->setDataSource(this);
    pickFormat->setDelegate(this);
    auto rowOf = [&](std::string const& name) -> std::int64_t {
        for (std::size_t i = 0; i < AUDIO_FORMATS.size(); ++i)
            if (AUDIO_FORMATS[i] == name)
                return std::int64_t(i);
        return -1;
    };
    // A stored name missing from the list leaves strFormat at the default and the picker where it
    // is. The default's row is looked up when no string is stored.
    if (auto format = defaults.objectForKey("currentFormatString"); format.isString()) {
        if (auto row = rowOf(format.stringValue()); row >= 0) {
            pickFormat->selectRow(row, 0, false);
            strFormat = format.stringValue();
        }
    } else if (auto row = rowOf(settings::kDefaultFormat); row >= 0) {
        pickFormat->selectRow(row, 0, false);
    }

    isAdvancedMode = defaults.boolForKey("isAdvancedMode");
    extendedSwitch->setOn(isAdvancedMode);
    isSmartPause = defaults.boolForKey("isSmartPause");
    smartPauseSwitch->setOn(isSmartPause);
    enableVoiceControls(isSmartPause);

    float threshold = defaults.floatForKey("thresholdLevel");
    // The negated test also catches NaN, for which both comparisons are false, so NaN and 0 alike
    // start at 0.06.
    if (!(threshold > 0 && threshold < 1))
        threshold = kDefaultThreshold;
    thresholdLevel->setValue(threshold);
    Threshold = threshold;
    showThteshold->setText(thresholdText(thresholdLevel->value(), thresholdLevel->maximumValue()));

    bool const settable = session.isInputGainSettable();
    // The level is kept under separate keys for settable and non-settable input gain, so a value
    // chosen for one is not applied to the other. setSettings picks its key by the same test.
    float gain = defaults.floatForKey(settable ? "gainSettableLevel" : "gainLevel");
    if (!(gain >= kGainMin && gain <= kGainMax))
        gain = settable ? session.inputGain() * gainLevel->maximumValue() : 1.0f;
    gainLevel->setValue(gain);
    koeff = gain;
    gainLevelShow->setText(gainText(gainLevel->value(), gainLevel->minimumValue(), gainLevel->maximumValue(), settable));

    isModeMeasurement = defaults.boolForKey("isModeMeasurement");
    // The switch shows the opposite of the flag: on means the default session mode, off means
    // measurement mode.
    limiterSwitch->setOn(!isModeMeasurement);

    // Everything except the format picker is hidden. The controls are still created and filled, so
    // the methods that read them or the members behind them keep working.
    if (onlyFormats) {
        for (ui::ViewPtr v : std::vector<ui::ViewPtr> { gainLevel, thresholdLevel, gainLevelShow, showThteshold,
                                                        recordGainLable, thresholdLable, smartPauseSwitch,
                                                        smartPauseLable, extendedSwitch, iCloudLable, pickBookmark,
                                                        bookmarkInterv, limiterSwitch, limiterLabel })
            v->setHidden(true);
    }
}

// The bookmark interval follows the threshold controls: all are usable while smart pause is on.
// viewDidLoad calls this too, so the controls match the stored setting before the first flip.
void SettingsController::enableVoiceControls(bool on)
{
    thresholdLevel->setEnabled(on);
    showThteshold->setEnabled(on);
    pickBookmark->setEnabled(on);
    pickBookmark->setUserInteractionEnabled(on);
}

std::string SettingsController::titleForRow(ui::PickerView&, std::int64_t row, std::int64_t)
{
    // A row outside the list gives an empty title instead of indexing past the end of the vector.
    return row >= 0 && row < std::int64_t(AUDIO_FORMATS.size()) ? AUDIO_FORMATS[std::size_t(row)] : std::string();
}

void SettingsController::didSelectRow(ui::PickerView&, std::int64_t row, std::int64_t)
{
    if (row >= 0 && row < std::int64_t(AUDIO_FORMATS.size()))
        strFormat = AUDIO_FORMATS[std::size_t(row)];
}

void SettingsController::switchSmartPause(ui::Control&)
{
    isSmartPause = smartPauseSwitch->isOn();
    enableVoiceControls(isSmartPause);
}

void SettingsController::gainLevelChanged(ui::Control&)
{
    gainLevelShow->setText(gainText(gainLevel->value(), gainLevel->minimumValue(), gainLevel->maximumValue(),
                                    audio::AudioSession::shared().isInputGainSettable()));
    // The new level is kept in koeff until setSettings stores it; moving the slider does not
    // change the session's gain here.
    koeff = gainLevel->value();
}

void SettingsController::thresholdLevelChanged(ui::Control&)
{
    showThteshold->setText(thresholdText(thresholdLevel->value(), thresholdLevel->maximumValue()));
    Threshold = thresholdLevel->value();
}

void SettingsController::switchIcloud(ui::Control&)
{
    // The flag is flipped and the switch then set from it, so the two must agree beforehand;
    // viewDidLoad sees to that by setting the switch from the flag.
    isAdvancedMode = !isAdvancedMode;
    extendedSwitch->setOn(isAdvancedMode);
}

void SettingsController::limiterAction(ui::Control&)
{
    auto& session = audio::AudioSession::shared();
    // The session may refuse a mode, so the mode is read back after the request and the switch and
    // flag follow the result. If the switch is turned on but the session stays in measurement
    // mode, the switch goes back off and the flag stays true. A session reporting some third mode
    // leaves both as they are.
    if (limiterSwitch->isOn()) {
        session.setMode(audio::SessionMode::Default);
        if (session.mode() == audio::SessionMode::Default) {
            isModeMeasurement = false;
        } else if (session.mode() == audio::SessionMode::Measurement) {
            limiterSwitch->setOn(false);
            isModeMeasurement = true;
        }
    } else {
        session.setMode(audio::SessionMode::Measurement);
        if (session.mode() == audio::SessionMode::Measurement) {
            isModeMeasurement = true;
        } else if (session.mode() == audio::SessionMode::Default) {
            limiterSwitch->setOn(true);
            isModeMeasurement = false;
        }
    }
}

void SettingsController::backAction()
{
    if (auto* nav = navigationController())
        nav->pop(true);
}

void SettingsController::takePickedFormat()
{
    // Before viewDidLoad has run there is no picker, and strFormat keeps the value from the
    // constructor.
    if (!pickFormat)
        return;
    std::int64_t row = pickFormat->selectedRow(0);
    // With an empty list no row passes this test, so the format chosen earlier is kept.
    if (row >= 0 && row < std::int64_t(AUDIO_FORMATS.size()))
        strFormat = AUDIO_FORMATS[std::size_t(row)];
}

void SettingsController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // The interval is read straight from the picker, so nothing is saved unless the view and its
    // controls exist.
    if (!isViewLoaded() || !pickBookmark)
        return;
    auto& defaults = fnd::UserDefaults::standard();
    takePickedFormat();
    defaults.setString("currentFormatString", strFormat);
    defaults.setInteger("bookmarkInterval", std::int64_t(pickBookmark->countDownDuration()));
}

// Writes the values held in members, so it does not depend on the switches or sliders. The
// bookmark interval is not among them; viewWillDisappear stores it.
void SettingsController::setSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    takePickedFormat();
    defaults.setString("currentFormatString", strFormat);
    defaults.setBool("isSmartPause", isSmartPause);
    defaults.setBool("isAdvancedMode", isAdvancedMode);
    defaults.setFloat(audio::AudioSession::shared().isInputGainSettable() ? "gainSettableLevel" : "gainLevel", koeff);
    // viewDidLoad takes a stored 0 as no setting and would replace it with 0.06. Storing 0.00001
    // keeps the choice of zero, and it still shows as an empty text because its percentage is cut
    // to 0.
    if (Threshold == 0)
        Threshold = kStoredZeroThreshold;
    defaults.setFloat("thresholdLevel", Threshold);
    defaults.setBool("isModeMeasurement", isModeMeasurement);
}
