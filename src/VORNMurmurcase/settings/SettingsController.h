#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/settings/SettingsTab.h"
#include "ui/UI.h"

// The advanced recording settings, pushed by the Main tab: the format picker alone (`onlyFormats`) or with the
// recording gain, voice activation and its threshold, the bookmark interval of voice-activated recordings, extended
// mode and "Processing". The format and the bookmark interval are written whenever the screen goes; the rest only
// by its own Done. "Processing" changes the live audio session at once. Main thread.
class SettingsController : public ui::ViewController,
                           public SettingsTab,
                           public ui::PickerViewDataSource,
                           public ui::PickerViewDelegate {
public:
    SettingsController();
    char const* className() const override { return "SettingsController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }

    std::int64_t numberOfComponents(ui::PickerView&) override { return 1; }
    std::int64_t numberOfRows(ui::PickerView&, std::int64_t) override { return std::int64_t(AUDIO_FORMATS.size()); }
    std::string titleForRow(ui::PickerView&, std::int64_t row, std::int64_t component) override;
    void didSelectRow(ui::PickerView&, std::int64_t row, std::int64_t component) override;

    void switchSmartPause(ui::Control& sender);
    void gainLevelChanged(ui::Control& sender);
    void thresholdLevelChanged(ui::Control& sender);
    void switchIcloud(ui::Control& sender);   // the "Extended mode" switch
    void limiterAction(ui::Control& sender);  // "Processing"
    // The back button's way.
    void backAction();

    void setSettings() override;

    // The value label texts: the gain as a percentage of the slider ("auto" at the minimum when the session's gain
    // cannot be set), the threshold as a percentage of its maximum ("" for 0).
    static std::string gainText(float value, float minimum, float maximum, bool settable);
    static std::string thresholdText(float value, float maximum);

    std::vector<std::string> AUDIO_FORMATS;
    std::string strFormat;
    bool isSmartPause = false;
    float Threshold = 0.06f;
    float koeff = 1.0f;
    bool isAdvancedMode = false;
    bool isModeMeasurement = false;
    bool onlyFormats = false;

    std::shared_ptr<ui::PickerView> pickFormat;
    std::shared_ptr<ui::Slider> gainLevel, thresholdLevel;
    std::shared_ptr<ui::Label> gainLevelShow, showThteshold, recordGainLable, thresholdLable;
    // Outlets "switchSmartPause" and "switchIcloud" (the "Extended mode" switch) by their view names.
    std::shared_ptr<ui::Switch> smartPauseSwitch, extendedSwitch, limiterSwitch;
    std::shared_ptr<ui::Label> smartPauseLable, iCloudLable, bookmarkInterv, limiterLabel;
    std::shared_ptr<ui::DatePicker> pickBookmark;

private:
    void enableVoiceControls(bool on);
    // The picker's name when its row is inside the list.
    void takePickedFormat();
};
