#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/settings/SettingsTab.h"
#include "ui/UI.h"

class MainViewController;

// The Main settings tab: quality presets, the name template, the start tone (extended mode), the ways into the
// advanced screen, file extensions, the save dialog, the play and record timers, the lock settings, Bluetooth,
// keeping the screen on, Control Centre, the back time, auto recording, recording beside other apps, the skins and
// the network alert. It keeps what is edited in its fields and writes them only at Done. While its view exists
// "isSettings" is YES. Main thread.
class Tab1ControllerMain : public ui::TableViewController, public SettingsTab, public ui::TextFieldDelegate {
public:
    // What a section of the table is; its index depends on extended mode (the tone section is then section 2).
    enum class Section {
        Quality, Template, Tone, Advanced, ShowExtension, SaveDialog, PlayTimer, RecordTimer, Lock, Bluetooth,
        ScreenOn, ControlCentre, BackTime, AutoRecording, OtherApps, Skins, Other,
    };
    static std::vector<Section> sections(bool extended);

    static constexpr char lowFormat[] = "MP3 64 kbps 22kHz";
    static constexpr char normalFormat[] = "MP3 128 kbps 44kHz";
    static constexpr char highFormat[] = "MP3 320 kbps 48kHz";

    // A timer row: "%02d:%02d" of hours and minutes when on, else "OFF".
    static std::string timerText(bool on, std::int32_t seconds);

    Tab1ControllerMain();
    ~Tab1ControllerMain() override;
    char const* className() const override { return "Tab1ControllerMain"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }

    std::int64_t numberOfSections(ui::TableView&) override;
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::string titleForHeader(ui::TableView&, std::int64_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    void setSettings() override;

    // The timer picker's way back into the tab.
    void setTimer(bool forPlay, std::int32_t seconds, bool on);
    void setTimerOn(bool forPlay, bool on);
    std::int32_t timerValue(bool forPlay) const { return forPlay ? playTimerValue : recordTimerValue; }
    bool timerOn(bool forPlay) const { return forPlay ? isPlayTimerOn : isRecordTimerOn; }

    // The edited values.
    std::string strTemplate;
    std::string strFormat = normalFormat;
    std::vector<std::string> AUDIO_FORMATS;
    bool isRecordingToneOFF = false;
    bool isNetworkAlert = false;
    bool needToShowExtantionFile = false;
    bool needToAskNameFile = false;
    bool noBluetooth = false;
    bool screenON = false;
    bool isPlayTimerOn = false;
    bool isRecordTimerOn = false;
    std::int32_t playTimerValue = 0;
    std::int32_t recordTimerValue = 0;
    bool showInControlCentre = true;
    std::int64_t backTime = 10;
    bool isAutoRecording = false;
    bool isPlayOtherApps = false;
    bool no_BEEP_OFF = true;
    std::int32_t number_skin_choosen = 0;
    std::shared_ptr<MainViewController> mainViewController;

private:
    void makeCells();
    void renderTimers();
    void checkQuality(std::string const& format);
    void backTimeAction(ui::Control& sender);
    Section sectionAt(std::int64_t section) const;

    bool m_formatsMade = false;
    bool m_extended = false;
    std::shared_ptr<ui::TableViewCell> recordTemplateCell, recorderToneCell, lowQualityCell, normalQualityCell,
        highQualityCell, advancedQualityCell, adancedSettinsCell, showExtensionCell, showSaveDialogCell,
        playTimerCell, recordTimerCell, lockCell, bluetoothCell, screenONCell, showInControlCentreCell, backtimeCell,
        autoRecordingCell, PlayOtherAppsCell, skin1Cell, skin2Cell, networkCell;
    std::shared_ptr<ui::TextField> recordTemplate;
    std::shared_ptr<ui::Switch> tonePlaySwitch, showExtensionSwitch, showDSwitch, switchBluetooth, switchscreenON,
        showInControlCentreSwitch, autoRecordingSwitch, PlayOtherAppsSwitch, networkSwitch;
    // The back time's value label is the slider cell's own text.
    std::shared_ptr<ui::Slider> backTimeSlider;
};

// The count-down picker of the play or the record timer, pushed by the Main tab. It writes into the tab's fields
// (the switch at once, the time when it goes), never into the settings. Main thread.
class PlayTimePickerViewControler : public ui::ViewController {
public:
    PlayTimePickerViewControler(Tab1ControllerMain& tab, bool forPlay);
    char const* className() const override { return "PlayTimePickerViewControler"; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void switchAction(ui::Control& sender);

    bool isForPlayCell;
    std::int32_t timeForPlay = 0, timeForRecord = 0;
    bool isPlayTimerOn = false, isRecordTimerOn = false;
    std::shared_ptr<ui::DatePicker> timePlayPicker;
    std::shared_ptr<ui::Switch> switchOFFON;
    std::shared_ptr<ui::Label> switchLabel;

private:
    std::weak_ptr<ui::ViewController> pTab1ControllerMain;   // not owned
};
