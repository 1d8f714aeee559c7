/*
 * Checks how the main screen takes over stored settings when Done is posted, and what a factory
 * reset removes, keeps and restores. A typical test makes the screen, writes to the user defaults,
 * posts the notification and then compares the screen, the audio controller, the session or the
 * alerts. Tests that loop over a table make a new screen for each row and undo the stored values
 * themselves, because the fixture cleans up once per test and not once per row.
 */
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PendingOperations.h"
#include "SettingsFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "audio/AudioSession.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using fnd::UserDefaults;

// The largest 64-bit value serves as a part size that no file reaches, so nothing is split.
constexpr std::uint64_t kNoSplit = std::numeric_limits<std::uint64_t>::max();

// Runs one row per setting: the row writes its key, Done is posted, and the check reads the value
// in force. Rows with a value out of range expect the start value from the fixture.
TEST_F(SettingsTest, DoneAppliesEachChangedKeyAndIgnoresValuesOutOfRange)
{
    struct Case {
        std::string name;
        std::function<void(UserDefaults&)> write;
        std::function<void(C&, AudioController&)> check;
        // Copied to the screen's internetActive before Done. It decides whether the auto sync rows
        // expect one queued syncStart2 or none.
        bool online = false;
    };
    // The limits show in pairs of rows. A threshold of 0.3 is taken while 0 and 1 are both
    // refused, so the ends are excluded. A gain of 5 is taken while 0.5 and 25 leave it at 1. Play
    // order 5 is taken while 6 leaves it at 3.
    std::vector<Case> cases {
        { "format", [](UserDefaults& d) { d.setString("currentFormatString", "WAV PCM 22kHz"); },
          [](C&, AudioController& a) {
              EXPECT_EQ(a.currentFormat(), "WAV PCM 22kHz");
              EXPECT_EQ(a.eRecFormat(), kRecFormatWAV);
              // The rate in the name is a rounded one: 22kHz stands for 22050 samples per second.
              EXPECT_EQ(a.mSampleRate(), 22050);
          } },
        { "threshold inside", [](UserDefaults& d) { d.setFloat("thresholdLevel", 0.3f); },
          [](C&, AudioController& a) { EXPECT_FLOAT_EQ(a.Threshold(), 0.3f); } },
        { "threshold 0", [](UserDefaults& d) { d.setFloat("thresholdLevel", 0); },
          [](C&, AudioController& a) { EXPECT_FLOAT_EQ(a.Threshold(), 0.06f); } },
        { "threshold 1", [](UserDefaults& d) { d.setFloat("thresholdLevel", 1); },
          [](C&, AudioController& a) { EXPECT_FLOAT_EQ(a.Threshold(), 0.06f); } },
        { "software gain", [](UserDefaults& d) { d.setFloat("gainLevel", 5); },
          [](C&, AudioController&) { EXPECT_FLOAT_EQ(kOEF.load(), 5); } },
        { "gain 0.5", [](UserDefaults& d) { d.setFloat("gainLevel", 0.5f); },
          [](C&, AudioController&) { EXPECT_FLOAT_EQ(kOEF.load(), 1); } },
        { "gain 25", [](UserDefaults& d) { d.setFloat("gainLevel", 25); },
          [](C&, AudioController&) { EXPECT_FLOAT_EQ(kOEF.load(), 1); } },
        { "template", [](UserDefaults& d) { d.setString("recTemplate", "Lecture"); },
          [](C&, AudioController& a) { EXPECT_EQ(a.strTemplateRecord(), "Lecture"); } },
        { "play order", [](UserDefaults& d) { d.setInteger("howToPlay", 5); },
          [](C&, AudioController& a) { EXPECT_EQ(a.eHowToPlay(), 5); } },
        { "play order 6", [](UserDefaults& d) { d.setInteger("howToPlay", 6); },
          [](C&, AudioController& a) { EXPECT_EQ(a.eHowToPlay(), 3); } },
        { "bluetooth", [](UserDefaults& d) { d.setBool("noBluetooth", true); },
          [](C&, AudioController& a) { EXPECT_TRUE(a.noBluetooth()); } },
        { "sort 6", [](UserDefaults& d) { d.setInteger("howToSort", 6); },
          [](C& s, AudioController&) { EXPECT_EQ(s.eHowToSort, 1); } },
        { "split absent", [](UserDefaults& d) { d.removeObject("splitNum"); },
          [](C& s, AudioController&) {
              // An absent key is not read as 0. It selects 2 with parts of 10000000 bytes, whereas
              // a stored 0 gives 1000000.
              EXPECT_EQ(s.splitNum, 2);
              EXPECT_EQ(s.chunkSizeSplit, 10000000u);
          } },
        { "split -1 keeps the part size", [](UserDefaults& d) { d.setInteger("splitNum", -1); },
          [](C& s, AudioController&) {
              // The number -1 is accepted but brings no part size of its own, so the 1000000 that
              // came from the stored 0 stays in force.
              EXPECT_EQ(s.splitNum, -1);
              EXPECT_EQ(s.chunkSizeSplit, 1000000u);
          } },
        { "split 5", [](UserDefaults& d) { d.setInteger("splitNum", 5); },
          [](C& s, AudioController&) {
              EXPECT_EQ(s.splitNum, 5);
              EXPECT_EQ(s.chunkSizeSplit, kNoSplit);
          } },
        { "split 7", [](UserDefaults& d) { d.setInteger("splitNum", 7); },
          [](C& s, AudioController&) {
              // 7 is out of range, so it is not taken over as 5 was. The screen ends with 0 and
              // its part size of 1000000.
              EXPECT_EQ(s.splitNum, 0);
              EXPECT_EQ(s.chunkSizeSplit, 1000000u);
          } },
        { "back time 0", [](UserDefaults& d) { d.setInteger("backTime", 0); },
          [](C& s, AudioController&) { EXPECT_EQ(s.backTimeRecord, 10); } },
        { "back time 30", [](UserDefaults& d) { d.setInteger("backTime", 30); },
          [](C& s, AudioController&) { EXPECT_EQ(s.backTimeRecord, 30); } },
        { "screen flags", [](UserDefaults& d) {
              for (char const* key : { "needToShowExtantionFile", "needToAskNameFile", "isRecordingToneOFF",
                                       "isNetworkAlert", "isAutoRecording", "isPlayOtherApps", "isSendMailAsZip",
                                       "isSendGoogleDriveAsZip", "isPlayTimerOn", "isRecordTimerOn" })
                  d.setBool(key, true);
              d.setInteger("timeForPlay", 90);
              d.setInteger("timeForRecord", 120);
          },
          [](C& s, AudioController&) {
              for (bool flag : { s.needToShowExtantionFile, s.needToAskNameFile, s.isRecordingToneOFF,
                                 s.isNetworkAlert, s.isAutoRecording, s.isPlayOtherApps(), s.isSendMailAsZip,
                                 s.isSendGoogleDriveAsZip, s.isPlayTimerOn, s.isRecordTimerOn })
                  EXPECT_TRUE(flag);
              EXPECT_EQ(s.timeForPlay, 90);
              EXPECT_EQ(s.timeForRecord, 120);
          } },
        { "screen kept on", [](UserDefaults& d) { d.setBool("screenON", true); },
          [](C& s, AudioController&) {
              EXPECT_TRUE(s.screenON);
              EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
          } },
        { "no Control Centre", [](UserDefaults& d) {
              // Receiving is switched on first, so that the check proves Done switched it off and
              // does not merely find it off from the start.
              ui::Application::shared().beginReceivingRemoteControlEvents();
              d.setBool("isNoShowInControlCentre", true);
          },
          [](C& s, AudioController&) {
              EXPECT_TRUE(s.isNoShowInControlCentre);
              EXPECT_FALSE(ui::Application::shared().isReceivingRemoteControlEvents());
          } },
        { "advanced mode", [](UserDefaults& d) { d.setBool("isAdvancedMode", true); },
          [](C& s, AudioController&) { EXPECT_TRUE(s.isAdvancedMode); } },
        { "auto sync offline", [](UserDefaults& d) { d.setBool("isAutoDropBox", true); },
          [](C& s, AudioController&) {
              EXPECT_TRUE(s.isAutoDropBox);
              // Offline the flag is still taken over, but no synchronisation is queued.
              EXPECT_EQ(pending::count("syncStart2"), 0);
          } },
        { "auto sync online", [](UserDefaults& d) { d.setBool("isAutoDropBox", true); },
          [](C& s, AudioController&) {
              EXPECT_TRUE(s.isAutoDropBox);
              EXPECT_EQ(pending::count("syncStart2"), 1);
          }, true },
    };
    // Each row starts from the same state: a new screen, split number 0, and shared values put
    // back at the end of the previous pass.
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        auto& d = UserDefaults::standard();
        // Has to be stored before make(), because the split rows compare against the part size
        // that belongs to 0.
        d.setInteger("splitNum", 0);
        C& s = make();
        s.internetActive = k.online;
        // Cleared after make(), so that work queued while the screen was being created is not
        // counted as work queued by Done.
        pending::clear();
        k.write(d);
        done();
        k.check(s, C::getAudioController());
        release();
        // Whatever the row or the screen has stored is removed, otherwise the next make() would
        // load it.
        for (auto const& [key, value] : d.dictionaryRepresentation())
            d.removeObject(key);
        // The fixture's destructor runs after the last row, so the values that rows change in the
        // shared controller are put back here.
        C::getAudioController().setCurrentFormat("MP3 128 kbps 44kHz");
        C::getAudioController().setNeededSettingsByCurrFormat("MP3 128 kbps 44kHz");
        C::getAudioController().setThreshold(0.06f);
        C::getAudioController().setEHowToPlay(3);
        C::getAudioController().setNoBluetooth(false);
        kOEF = 1;
        ui::Application::shared().setIdleTimerDisabled(false);
        pending::clear();
    }
}

// The stored number is the inverse of the skin in force: 1 gives skin 0 and 0 gives skin 1. An
// absent key and the unknown number 2 both give skin 1.
TEST_F(SettingsTest, SkinFollowsTheStoredNumber)
{
    struct Case { std::optional<int> stored; std::int32_t skin; std::string recordImage; };
    for (auto const& [stored, skin, recordImage] : std::vector<Case> {
             { std::nullopt, 1, "record1.png" }, { 1, 0, "record.png" }, { 0, 1, "record1.png" },
             { 2, 1, "record1.png" } }) {
        SCOPED_TRACE(stored.value_or(-1));
        C& s = make();
        // Starts from the opposite skin, so the expectation holds only if Done really sets the
        // number.
        skin_number = 1 - skin;
        if (stored)
            UserDefaults::standard().setInteger("skin_number", *stored);
        else
            UserDefaults::standard().removeObject("skin_number");
        done();
        EXPECT_EQ(skin_number, skin);
        EXPECT_EQ(buttonImage(*s.recordButton), recordImage);
        release();
    }
}

// Two keys change in the same Done. The stored 1 means skin 0, whose image names carry no 1, and
// voice activation then selects the smart variant. Choosing the image before the skin was switched
// would give the old skin's name.
TEST_F(SettingsTest, TheRecordButtonTakesTheNewSkinsVoiceActivationImage)
{
    C& s = make();
    auto& d = UserDefaults::standard();
    d.setInteger("skin_number", 1);
    d.setBool("isSmartPause", true);
    done();
    EXPECT_TRUE(C::getAudioController().isSmartPause());
    // The light skin's name: the skin changed at the same Done.
    EXPECT_EQ(buttonImage(*s.recordButton), "record_smart.png");
}

// Switching voice activation on must leave a closed gate closed, and switching it off must open
// it. Both halves therefore start with the gate closed, so that a Done which does the same in both
// directions fails one of them.
TEST_F(SettingsTest, VoiceActivationOffOpensTheGateAndOnLeavesItToTheMeter)
{
    C& s = make();
    auto& audio = C::getAudioController();
    audio.resetRecorder();
    auto& d = UserDefaults::standard();

    audio.setIsSmartPause(false);
    audio.recorder()->setGateClosed(true);
    d.setBool("isSmartPause", true);
    done();
    EXPECT_TRUE(audio.recorder()->gateClosed());

    d.setBool("isSmartPause", false);
    done();
    EXPECT_FALSE(audio.isSmartPause());
    EXPECT_FALSE(audio.recorder()->gateClosed());
    // With voice activation off and no stored skin number, the button returns to the plain image
    // of skin 1.
    EXPECT_EQ(buttonImage(*s.recordButton), "record1.png");
}

// The first Done has nothing new to apply, so the active session, the recorder and the order of
// the list must survive it. The second one brings a new format, which ends the session and
// replaces the recorder.
TEST_F(SettingsTest, DoneWithoutChangeLeavesFormatSessionAndOrderAlone)
{
    writeThreeRecords();
    C& s = make();
    auto& audio = C::getAudioController();
    auto& session = audio::AudioSession::shared();
    // Stores the format already in force. The key is present but equal, so Done must not treat it
    // as a change.
    UserDefaults::standard().setString("currentFormatString", audio.currentFormat());
    ASSERT_TRUE(session.setActive(true));
    audio.resetRecorder();
    // Kept to compare identity. After the format change the old recorder may be gone, so this
    // pointer is compared and not dereferenced.
    auto* recorder = audio.recorder();
    // Puts the rows in an order that no stored setting asks for. If Done sorted without a changed
    // sort setting, the list would fall back to a, b, c and give itself away.
    s.i_files.sort([](TTrackrInfo const& a, TTrackrInfo const& b) { return a.name() > b.name(); });

    done();
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(audio.recorder(), recorder);
    EXPECT_EQ(names(), (std::vector<std::string> { "c.wav", "b.wav", "a.wav" }));
    EXPECT_TRUE(visibleAlertTitles().empty());

    UserDefaults::standard().setString("currentFormatString", "WAV PCM 44kHz");
    done();
    EXPECT_FALSE(session.isActive());
    EXPECT_NE(audio.recorder(), recorder);
}

// When the session's input gain can be set, the stored level is divided by the slider's maximum of
// 20 and given to the session: 10 becomes 0.5 and is drawn as 50%.
TEST_F(SettingsTest, SettableInputGainIsSetAtEveryDone)
{
    // Comes before make(), so that the screen builds its gain slider for a device with a settable
    // gain.
    useDevice(true);
    auto& d = UserDefaults::standard();
    d.setBool("isAdvancedMode", true);
    C& s = make();
    auto& session = audio::AudioSession::shared();
    ASSERT_TRUE(session.isInputGainSettable());
    ASSERT_FLOAT_EQ(s.gainSlider->maximumValue(), 20);

    float const before = session.inputGain();
    // Both values are refused. Taken as they are they would give 0.025 and 1.25, so an unchanged
    // session gain shows that neither was applied.
    for (float stored : { 0.5f, 25.0f }) {
        d.setFloat("gainSettableLevel", stored);
        done();
        EXPECT_FLOAT_EQ(session.inputGain(), before) << stored;
    }
    d.setFloat("gainSettableLevel", 10);
    done();
    EXPECT_FLOAT_EQ(session.inputGain(), 0.5f);
    EXPECT_EQ(drawn(*s.recordGainValueLable), "50%");
    EXPECT_FLOAT_EQ(s.gainSlider->value(), 10);

    // Moved elsewhere, the session takes the stored value again at the next Done without any change.
    session.setInputGain(0.9f);
    done();
    EXPECT_FLOAT_EQ(session.inputGain(), 0.5f);
    // The software gain is not touched while the session's gain can be set.
    d.setFloat("gainLevel", 7);
    done();
    EXPECT_FLOAT_EQ(kOEF.load(), 1);
}

// A question appears only when the stored switch and the place of the library disagree. Tag 3
// belongs to turning iCloud on and tag 2 to turning it off, while the two rows in agreement expect
// no alert.
TEST_F(SettingsTest, IcloudSwitchAsksOnceAtDone)
{
    struct Case { bool libraryInIcloud; bool stored; std::vector<std::string> alerts; std::int64_t tag; };
    for (auto const& [inIcloud, stored, alerts, tag] : std::vector<Case> {
             { false, true, { "iCloud" }, 3 }, { true, false, { "You're Not Using iCloud" }, 2 },
             { true, true, {}, 0 }, { false, false, {}, 0 } }) {
        SCOPED_TRACE(std::to_string(inIcloud) + " " + std::to_string(stored));
        C& s = make();
        // Set on the screen after make(), which creates the disagreement without going through an
        // iCloud set-up.
        s.isIcloud = inIcloud;
        UserDefaults::standard().setBool("isIcloud", stored);
        done();
        EXPECT_EQ(visibleAlertTitles(), alerts);
        if (!alerts.empty()) {
            auto* alert = dynamic_cast<ui::AlertView*>(ui::Alert::topmost());
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->tag(), tag);
            EXPECT_EQ(alert->delegate(), &s);
            // The question on turning iCloud off has three buttons, the one on turning it on has
            // two.
            EXPECT_EQ(alert->buttonTitles().size(), tag == 2 ? 3u : 2u);
        }
        // The alert's delegate is this screen, so the alert has to go before the screen is
        // released.
        ui::Alert::dismissAllForTesting();
        s.isIcloud = false;
        UserDefaults::standard().setBool("isIcloud", false);
        release();
    }
}

TEST_F(SettingsTest, SortFromSettingsKeepsTheSameRecordSelected)
{
    struct Case {
        std::int64_t selectedBefore;
        std::int32_t sort;
        bool reverse;
        std::vector<std::string> order;
        std::int64_t selectedAfter;
    };
    for (auto const& k : std::vector<Case> {
             { 0, 3, false, { "b.wav", "c.wav", "a.wav" }, 2 },    // "a.wav" is now last
             { 1, 1, true, { "c.wav", "b.wav", "a.wav" }, 1 },     // "b.wav" stays in the middle
             { 2, 2, true, { "a.wav", "c.wav", "b.wav" }, 1 },     // "c.wav"
             { -1, 3, false, { "b.wav", "c.wav", "a.wav" }, 0 } })  // nothing selected: row 0
    {
        SCOPED_TRACE(k.selectedBefore);
        writeThreeRecords();
        C& s = make();
        ASSERT_EQ(names(), (std::vector<std::string> { "a.wav", "b.wav", "c.wav" }));
        s.setSelected(k.selectedBefore);
        auto& d = UserDefaults::standard();
        d.setInteger("howToSort", k.sort);
        d.setBool("isReverse", k.reverse);
        done();
        EXPECT_EQ(names(), k.order);
        EXPECT_EQ(s.selected, k.selectedAfter);
        // The table keeps a selection of its own besides the screen's number, so both are
        // compared.
        auto shown = s.listView->indexPathForSelectedRow();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->row, k.selectedAfter);
        EXPECT_TRUE(s.addBookmarkButton->isEnabled());
        release();
        // Without these removals the next make() would load this order, and the a, b, c that each
        // pass asserts first would not hold.
        d.removeObject("howToSort");
        d.removeObject("isReverse");
    }
}

// With no rows there is nothing to select, so the selection stays at -1. A list with records moves
// from -1 to row 0 instead. The sort number itself is taken over in both cases.
TEST_F(SettingsTest, SortOfAnEmptyListSelectsNothing)
{
    C& s = make();
    UserDefaults::standard().setInteger("howToSort", 4);
    done();
    EXPECT_EQ(s.eHowToSort, 4);
    EXPECT_EQ(s.selected, -1);
    EXPECT_FALSE(s.listView->indexPathForSelectedRow().has_value());
}

// Covers the three places a reset has to reach: the stored settings, the credentials in the
// keychain, and the values already loaded into the screen and the audio controller. For each of
// them the test also names what must stay.
TEST_F(SettingsTest, FactoryResetRemovesTheSettingsAndTheCredentials)
{
    auto& d = UserDefaults::standard();
    // A removed key is told from one that was never there by giving every cleared key a value
    // first.
    for (char const* key : settings::kClearedKeys)
        d.setInteger(key, 4);
    std::vector<std::string> kept { "isIcloud", "isAutoDropBox", "isOverwriteFtp", "isSettings",
                                    "nosimplePasscodeSwitch", "notUseTouchID", "currentCategory",
                                    "strLastSelected" };
    for (auto const& key : kept)
        d.setInteger(key, 1);
    // These lines replace the number 1 that the loop above has stored, so they must follow it.
    // With isIcloud false the reset raises no iCloud question, which the last check of this test
    // relies on.
    d.setBool("isIcloud", false);
    d.setString("oneDriveUserID", "someone");
    d.setString("currentCategory", "All");
    ASSERT_TRUE(sec::KeychainItem("LockPa").setData("$argon2id$hash").ok);
    ASSERT_TRUE(sec::KeychainItem("ftppassword").setData("s3cret").ok);
    ASSERT_TRUE(sec::KeychainItem("GoogleAuthorization").setData("token").ok);
    // Signed in to SoundCloud, Dropbox and OneDrive.
    for (char const* item : { "soundcloud_access_token", "dropbox_access_token", "oneDriveToken",
                              "oneDriveRefreshToken", "oneDriveExpires", "oneDriveClientID" })
        ASSERT_TRUE(sec::KeychainItem(item).setData("t").ok) << item;

    C& s = make();
    auto& audio = C::getAudioController();
    // From here on the values are changed in memory, after the screen has loaded its settings.
    // Removing the stored keys would not restore them, so the checks below prove that the reset
    // works on the live objects as well.
    audio.setCurrentFormat("WAV PCM 8kHz");
    audio.setNeededSettingsByCurrFormat("WAV PCM 8kHz");
    audio.setIsSmartPause(true);
    audio.setThreshold(0.5f);
    audio.setStrTemplateRecord("Lecture");
    audio.setEHowToPlay(5);
    kOEF = 9;
    s.timeForPlay = 5;
    s.isPlayTimerOn = true;
    s.isRecordingToneOFF = true;
    s.needToShowExtantionFile = true;
    audio::AudioSession::shared().setMode(audio::SessionMode::Measurement);
    skin_number = 0;

    factoryReset();

    // Two of the cleared keys hold a value again after the reset: the format list is filled and
    // the sample rate check is marked as done. The others must be gone.
    for (char const* key : settings::kClearedKeys) {
        SCOPED_TRACE(key);
        if (std::string(key) == "format_array")
            EXPECT_FALSE(d.arrayForKey(key).empty());
        else if (std::string(key) == "wasCheckedForSampleRates")
            EXPECT_TRUE(d.boolForKey(key));
        else
            EXPECT_TRUE(d.objectForKey(key).isNull());
    }
    for (auto const& key : kept)
        EXPECT_FALSE(d.objectForKey(key).isNull()) << key;
    EXPECT_TRUE(d.objectForKey("oneDriveUserID").isNull());
    EXPECT_FALSE(sec::KeychainItem("LockPa").hasData());
    EXPECT_FALSE(sec::KeychainItem("ftppassword").hasData());
    // Not each credential is dropped: this item survives, unlike the passcode hash and the FTP
    // password above.
    EXPECT_TRUE(sec::KeychainItem("GoogleAuthorization").hasData());
    // Signed out of SoundCloud, Dropbox and OneDrive; the OneDrive client's identifier stays.
    for (char const* item : { "soundcloud_access_token", "dropbox_access_token", "oneDriveToken",
                              "oneDriveRefreshToken", "oneDriveExpires" })
        EXPECT_FALSE(sec::KeychainItem(item).hasData()) << item;
    EXPECT_TRUE(sec::KeychainItem("oneDriveClientID").hasData());
    EXPECT_FALSE(C::getLiveConnectClient()->hasSession());

    EXPECT_EQ(audio.currentFormat(), "MP3 128 kbps 44kHz");
    EXPECT_EQ(audio.eRecFormat(), kRecFormatMP3);
    EXPECT_EQ(audio.bitrate(), 128);
    EXPECT_EQ(audio.mChannelsPerFrame(), 1u);
    EXPECT_EQ(audio.strTemplateRecord(), "Record");
    EXPECT_FALSE(audio.isSmartPause());
    EXPECT_FLOAT_EQ(audio.Threshold(), 0.06f);
    EXPECT_FLOAT_EQ(kOEF.load(), 1);
    // The play order in force stays until the next launch.
    EXPECT_EQ(audio.eHowToPlay(), 5);
    EXPECT_EQ(audio::AudioSession::shared().mode(), audio::SessionMode::Default);

    // With its key removed, the skin falls back to 1, and the button's image follows at once
    // although skin 0 was in force.
    EXPECT_EQ(skin_number, 1);
    EXPECT_EQ(buttonImage(*s.recordButton), "record1.png");
    // Both timers go back to 60 seconds, including the play timer that was set to 5 above.
    EXPECT_EQ(s.timeForPlay, 60);
    EXPECT_FALSE(s.isPlayTimerOn);
    EXPECT_EQ(s.timeForRecord, 60);
    EXPECT_FALSE(s.isRecordingToneOFF);
    EXPECT_FALSE(s.needToShowExtantionFile);
    EXPECT_TRUE(visibleAlertTitles().empty());
}

// The library is in iCloud while the stored switch is off after the reset. That is the same
// disagreement as turning the switch off by hand, so the same question appears.
TEST_F(SettingsTest, FactoryResetInIcloudAsksWhetherToStay)
{
    C& s = make();
    s.isIcloud = true;
    factoryReset();
    EXPECT_EQ(visibleAlertTitles(), (std::vector<std::string> { "You're Not Using iCloud" }));
    s.isIcloud = false;
}

}
