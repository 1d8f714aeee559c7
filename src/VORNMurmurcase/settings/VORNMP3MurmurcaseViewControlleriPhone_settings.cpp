// The settings reactions of the main screen: settingsWasChanged, sortFromSettings, setDefaultSettings and
// clearSettings.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/DropboxSession.h"
#include "services/SoundCloudClient.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Values a reader takes only inside their ranges.
bool isOrderValue(std::int64_t v)
{
    return v >= 1 && v <= 5;
}

bool isGainValue(float v)
{
    // Written as two comparisons that must both hold, so a NaN is refused as well.
    return v >= 1.0f && v <= 20.0f;
}

// The gain label's alignment: centred only in the phone's landscape layout.
int gainLabelAlignment(C const& s)
{
    return s.isShowingLandscapeView && !ui::isPad() ? 0 : -1;
}

// The global skin number a stored "skin_number" selects: 0 (light) for a stored 1, 1 (dark) for anything else.
std::int32_t skinFromStore(fnd::UserDefaults const& defaults)
{
    return defaults.integerForKey("skin_number") == 1 ? 0 : 1;
}

void showIcloudOnQuestion(C& s)
{
    // Only asks: `isIcloud` is left alone here. Tag 3 sets this alert apart from the switching-off
    // question, which has tag 2 and the same delegate.
    auto message = fnd::stringWithFormat("%@\n%@", fnd::localized("It will be a good practice"),
                                         fnd::localized("iCloud turn on"));
    auto alert = std::make_shared<ui::AlertView>(fnd::localized("iCloud"), message, &s, fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("Ok") });
    alert->setTag(3);
    alert->show();
}

}

// Asks what should happen to the files before iCloud is left. Both settingsWasChanged and
// clearSettings come here, and neither changes `isIcloud` itself.
void C::showIcloudOffQuestion()
{
    auto alert = std::make_shared<ui::AlertView>(
        fnd::localized("You're Not Using iCloud"), fnd::localized("What would you like to do"), this,
        fnd::localized("Continue Using iCloud"),
        std::vector<std::string> { fnd::localized("Keep a Local Copy"), fnd::localized("Keep on iCloud Only") });
    alert->setTag(2);
    alert->show();
}

// Brings the running screen into line with the defaults after the settings were changed.
// Everything is read again, and where a change has a cost or a visible effect, such as the skin,
// audio session, sorting or Dropbox sync, the stored value is first compared with the live one so
// that an untouched setting sets nothing off.
void C::settingsWasChanged(fnd::Notification const&)
{
    auto& defaults = fnd::UserDefaults::standard();
    auto& audio = getAudioController();
    auto& session = audio::AudioSession::shared();

    // Look.
    if (std::int32_t skin = skinFromStore(defaults); skin != skin_number) {
        skin_number = skin;
        updateSkin();
    }

    // Format: only a real change touches the session and the recorder, and never under a running recording or
    // playback (one started from the watch or by auto recording while the settings were open).
    runWhenAudioStopped([] {
        // This may run long after the notification, so nothing is captured: the format is read
        // when the audio has stopped, and the latest choice counts.
        auto& audio = getAudioController();
        if (auto format = fnd::UserDefaults::standard().objectForKey("currentFormatString");
            format.isString() && format.stringValue() != audio.currentFormat()) {
            // The format and the settings that follow from it are in place before the session is
            // deactivated and the recorder is reset.
            audio.setCurrentFormat(format.stringValue());
            audio.setNeededSettingsByCurrFormat(format.stringValue());
            audio::AudioSession::shared().setActive(false);
            audio.resetRecorder();
        }
    });

    // Voice activation: switching it off lets a recording held by the gate write again at once.
    if (defaults.boolForKey("isSmartPause")) {
        if (recordButton)
            recordButton->setImage(ui::Image::named(stateImageName("record_smart")));
        audio.setIsSmartPause(true);
    } else {
        // The old state is asked for before it is cleared below. The plain image is put back only
        // when voice activation was on, so other settings changes leave the button's picture
        // alone.
        if (audio.isSmartPause() && recordButton)
            recordButton->setImage(ui::Image::named(stateImageName("record")));
        audio.setIsSmartPause(false);
        setPauseRecordingSmartState(false);
    }

    needToShowExtantionFile = defaults.boolForKey("needToShowExtantionFile");

    bool noControlCentre = defaults.boolForKey("isNoShowInControlCentre");
    if (noControlCentre != isNoShowInControlCentre) {
        isNoShowInControlCentre = noControlCentre;
        if (noControlCentre) {
            removeFromRemoteCentre();
        } else {
            ui::Application::shared().beginReceivingRemoteControlEvents();
            becomeFirstResponder();
        }
    }

    backTimeRecord = defaults.integerForKey("backTime");
    // Zero is not a usable step and becomes 10.
    if (backTimeRecord == 0)
        backTimeRecord = 10;
    needToAskNameFile = defaults.boolForKey("needToAskNameFile");

    if (bool noBluetooth = defaults.boolForKey("noBluetooth"); noBluetooth != audio.noBluetooth()) {
        audio.setNoBluetooth(noBluetooth);
        audio.playingAudioSessionDefault();
    }

    if (bool on = defaults.boolForKey("screenON"); on != screenON) {
        screenON = on;
        // Disabling the idle timer is what keeps the screen lit.
        ui::Application::shared().setIdleTimerDisabled(on);
    }

    updateAdvancedMode();

    // Both ends are excluded, so a stored 0 keeps the present threshold.
    if (float threshold = defaults.floatForKey("thresholdLevel"); threshold > 0 && threshold < 1)
        audio.setThreshold(threshold);

    // Gain: the session's input gain when it can be set, else the software gain.
    if (session.isInputGainSettable()) {
        float g = defaults.floatForKey("gainSettableLevel");
        if (isGainValue(g)) {
            float max = gainSlider ? gainSlider->maximumValue() : 20.0f;
            // The slider value becomes a fraction of its maximum: 5 on a slider up to 20 gives 1 -
            // 15/20 = 0.25, and the label reads 25%. The label cuts decimals off instead of
            // rounding.
            float gain = 1.0f - (max - g) / max;
            // Label and slider follow only when the session has accepted the gain, so they do not
            // show a value that was refused.
            if (session.setInputGain(gain)) {
                if (recordGainValueLable) {
                    auto text = fnd::stringWithFormat("%d%@", int(gain * 100), "%");
                    setMultiColorAndFontText(text, { text }, *recordGainValueLable, { "ArialRoundedMTBold" },
                                             { panel_color_ipad }, gainLabelAlignment(*this));
                }
                if (gainSlider)
                    gainSlider->setValue(g);
            }
        }
    } else if (float g = defaults.floatForKey("gainLevel"); isGainValue(g)) {
        // The software gain takes the stored value unscaled, from 1 to 20, and not as a fraction
        // like the session's gain.
        kOEF = g;
    }

    if (auto name = defaults.objectForKey("recTemplate");
        name.isString() && fnd::Locale::compare(name.stringValue(), audio.strTemplateRecord()) != 0)
        audio.setStrTemplateRecord(name.stringValue());

    if (auto order = defaults.integerForKey("howToPlay"); isOrderValue(order))
        audio.setEHowToPlay(std::int32_t(order));

    // Order and direction are handled apart, so changing both sorts twice; the second pass runs
    // with both new values and decides the result.
    if (auto sort = defaults.integerForKey("howToSort"); isOrderValue(sort) && sort != eHowToSort) {
        setEHowToSort(std::int32_t(sort));
        sortFromSettings(eHowToSort, isReverseSelf);
    }
    if (bool reverse = defaults.boolForKey("isReverse"); reverse != isReverseSelf) {
        isReverseSelf = reverse;
        sortFromSettings(eHowToSort, isReverseSelf);
    }

    // Split: an absent key is index 2; an index outside -1 to 5 is not taken.
    std::int64_t split = defaults.objectForKey("splitNum").isNull() ? 2 : defaults.integerForKey("splitNum");
    // The result does not matter here, because the index came from the defaults and need not be
    // written back.
    applySplitIndex(split);

    isRecordingToneOFF = defaults.boolForKey("isRecordingToneOFF");
    isNetworkAlert = defaults.boolForKey("isNetworkAlert");
    timeForPlay = std::int32_t(defaults.integerForKey("timeForPlay"));
    isPlayTimerOn = defaults.boolForKey("isPlayTimerOn");
    timeForRecord = std::int32_t(defaults.integerForKey("timeForRecord"));
    isRecordTimerOn = defaults.boolForKey("isRecordTimerOn");

    // The live flag and the stored switch may go on differing after this, as only a question is
    // shown. While they differ, each further settings change asks again.
    bool icloud = defaults.boolForKey("isIcloud");
    if (icloud && !isIcloud)
        showIcloudOnQuestion(*this);
    else if (!icloud && isIcloud)
        showIcloudOffQuestion();

    bool autoDropBox = defaults.boolForKey("isAutoDropBox");
    if (isAutoDropBox && !autoDropBox) {
        fnd::Analytics::logEvent("AutoDropBox OFF");
        syncStop2();
        segmentControlEnable();
        isAutoDropBox = false;
    } else if (!isAutoDropBox && autoDropBox) {
        fnd::Analytics::logEvent("AutoDropBox ON");
        // Set even without a connection; only the start of the sync depends on the network.
        isAutoDropBox = true;
        if (internetActive)
            syncStart2();
    }

    isAutoRecording = defaults.boolForKey("isAutoRecording");
    setIsPlayOtherApps(defaults.boolForKey("isPlayOtherApps"));
    isSendMailAsZip = defaults.boolForKey("isSendMailAsZip");
    isSendGoogleDriveAsZip = defaults.boolForKey("isSendGoogleDriveAsZip");
}

// Makes `index` the live split and tells whether anything changed. False means either out of
// range, such as 7, or already current; updateCloudItems uses this to decide whether to store the
// value. Writing the default is left to the caller.
bool C::applySplitIndex(std::int64_t index)
{
    if (index < -1 || index > 5 || index == splitNum)
        return false;
    // -1 switches splitting off and keeps the part size.
    if (index >= 0)
        chunkSizeSplit = chunkSizeForSplit(index);
    splitNum = std::int32_t(index);
    return true;
}

// Sorts the list again and keeps the same file selected rather than the same row. The arguments
// are not used: order and direction come from the members, which callers must set first.
void C::sortFromSettings(std::int32_t, bool)
{
    // With nothing selected the first row is chosen after sorting; an empty list ends here with
    // only the segment control refreshed.
    if (selected == -1) {
        sortBy(eHowToSort, isReverseSelf);
        if (i_files.empty()) {
            segmentControlEnable();
            return;
        }
        setSelected(0);
        selectItem(0);
    } else {
        // The path is taken before sorting, since afterwards the row number may belong to another
        // file. If the file in row 3 moves to row 0, looking up its path gives 0 and that row is
        // selected. A row that is no longer valid gives an empty path and so -1 below.
        std::string path = i_files.isValidRow(selected) ? i_files[std::size_t(selected)]->getFileName() : "";
        sortBy(eHowToSort, isReverseSelf);
        std::int64_t row = path.empty() ? -1 : getIndTrackByPath(path);
        if (row == -1) {
            segmentControlEnable();
            return;
        }
        setSelected(row);
        selectItem(row);
    }
    if (selected != -1 && addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    segmentControlEnable();
}

// Puts the app back to its factory state: clearSettings removes what is stored, and the
// assignments around it reset the live members and the audio controller, which would otherwise
// keep the old values until they are next loaded.
void C::setDefaultSettings(fnd::Notification const&)
{
    auto& audio = getAudioController();

    // Must come before clearSettings, which sets `skin_number` to 1 itself; afterwards the
    // comparison would find no difference and the old skin would stay on screen.
    if (skin_number != 1) {
        skin_number = 1;
        updateSkin();
    }
    clearSettings();

    // The format list is gone with "wasCheckedForSampleRates": probe again, once nothing records or plays (the
    // probe replaces the recorder), and only then go back to the factory format.
    runWhenAudioStopped([] {
        auto& audio = getAudioController();
        auto& defaults = fnd::UserDefaults::standard();
        audio::AudioSession::shared().setActive(false);
        audio.resetRecorder();
        audio.testForSampleRates();
        fnd::Array formats;
        for (auto const& name : audio.AUDIO_FORMATS())
            formats.push_back(name);
        // The new list is stored before the flag that marks the probe as done.
        defaults.setObject("format_array", formats);
        defaults.setBool("wasCheckedForSampleRates", true);
        // The format's name and its three values are set one by one, so another default format
        // means changing them together.
        audio.setCurrentFormat(settings::kDefaultFormat);
        audio.setERecFormat(kRecFormatMP3);
        audio.setBitrate(128);
        audio.setMChannelsPerFrame(1);
    });

    audio.setStrTemplateRecord(fnd::localized("Record"));
    audio.setIsSmartPause(false);
    // 1 is the lowest gain that isGainValue accepts.
    kOEF = 1.0f;
    audio.setThreshold(0.06f);

    // SoundCloud and Dropbox are signed out here; OneDrive is signed out in clearSettings.
    if (auto& soundCloud = svc::SoundCloudClient::shared(); soundCloud.hasAccount())
        soundCloud.removeAccess();
    if (auto& dropbox = svc::DropboxSession::shared(); dropbox.isLinked())
        dropbox.unlink();

    if (recordButton)
        recordButton->setImage(ui::Image::named(stateImageName("record")));
    audio.setIsSmartPause(false);
    setPauseRecordingSmartState(false);

    needToShowExtantionFile = false;
    updateAdvancedMode();
    needToAskNameFile = false;
    timeForPlay = 60;
    isPlayTimerOn = false;
    timeForRecord = 60;
    isRecordTimerOn = false;
    isRecordingToneOFF = false;
    isNetworkAlert = false;
}

// Removes the stored settings and credentials. Of the live settings only the skin number is reset
// here, without redrawing, so a caller that wants the screen to follow has to do the rest, as
// setDefaultSettings does.
void C::clearSettings()
{
    auto& defaults = fnd::UserDefaults::standard();
    skin_number = 1;
    for (char const* key : settings::kClearedKeys)
        defaults.removeObject(key);
    // Credentials are keychain items; earlier versions may have left them in the defaults too.
    for (char const* item : { settings::kPasscodeItem, settings::kFtpPasswordItem }) {
        sec::KeychainItem(item).reset();
        defaults.removeObject(item);
    }
    defaults.synchronize();

    audio::AudioSession::shared().setMode(audio::SessionMode::Default);

    defaults.removeObject("oneDriveUserID");
    // There may be no client at all, or one without a session; neither needs a logout.
    if (auto oneDrive = getLiveConnectClient(); oneDrive && oneDrive->hasSession())
        oneDrive->logout("logout");

    // Clearing the settings does not leave iCloud by itself, since the person first has to choose
    // what becomes of the files.
    if (isIcloud)
        showIcloudOffQuestion();
}
