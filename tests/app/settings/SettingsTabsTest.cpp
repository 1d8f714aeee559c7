/*
 * Drives the real settings tabs as a person would: the Settings button opens the tab bar over the
 * main screen, rows and switches are tapped, and Done, Cancel or Set default closes it. The tests
 * follow a value from the control to the tab, from there to the user defaults at Done, and in some
 * cases on to the iCloud store. They also fix which tabs a Done saves. The last test covers moving
 * old credentials from the settings into the keychain and uses no tabs.
 */
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "VORNMurmurcase/settings/AboutViewController.h"
#include "VORNMurmurcase/settings/LegacyCredentials.h"
#include "VORNMurmurcase/settings/LkPasscodeView/MainViewController.h"
#include "VORNMurmurcase/settings/SettingsController.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "ui/Alert.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using fnd::UserDefaults;
using S = Tab1ControllerMain::Section;

// The main screen in its window; the Settings button opens the real tab bar over it.
class SettingsTabs : public SettingsTest {
public:
    // The window holds the main screen through its navigation controller, so it goes before the
    // base class lets the screen go. The loop then runs what is left of the transitions.
    ~SettingsTabs() override
    {
        window.reset();
        fnd::RunLoop::main().runFor(1);
    }

    // The screen and window are built on the first call and reused by later ones, so a test can
    // open the tabs again after Done. Settings written between two calls are then read by newly
    // opened tabs over the same main screen.
    void open()
    {
        if (!window) {
            make();
            window = ui::make<ui::Window>();
            window->setRootViewController(ui::make<ui::NavigationController>(m_screen));
            window->makeKeyAndVisible();
        }
        m_screen->settingsButton();
        fnd::RunLoop::main().runFor(1);
        ASSERT_NE(bar(), nullptr);
    }

    // Gives null before the screen exists and when nothing is presented, because a cast of null
    // stays null. Tests therefore also use it to see that the tabs have closed.
    ui::TabBarController* bar() const
    {
        auto* nav = m_screen ? m_screen->navigationController() : nullptr;
        return nav ? dynamic_cast<ui::TabBarController*>(nav->presentedViewController()) : nullptr;
    }

    // Needs open tabs, since bar() is dereferenced unchecked. An index past the last tab throws.
    ui::NavigationController& tab(std::size_t i) const
    {
        return static_cast<ui::NavigationController&>(*bar()->viewControllers().at(i));
    }

    // Takes the bottom screen of the tab, also while another one is pushed over it. A root of a
    // different class makes the reference cast throw.
    template <typename T> T& root(std::size_t i) const
    {
        return dynamic_cast<T&>(*tab(i).viewControllers().front());
    }

    Tab1ControllerMain& mainTab() const { return root<Tab1ControllerMain>(0); }
    Tab2Controller& listTab() const { return root<Tab2Controller>(1); }

    // A tab by its item, as a person taps it.
    void select(std::string const& item)
    {
        ASSERT_TRUE(ui::tap(*window->viewNamed(item))) << item;
        fnd::RunLoop::main().runFor(1);
    }

    // Does not scroll. A control inside a table section has to be brought into sight first, which
    // tapInSection() does.
    void tapNamed(std::string const& name)
    {
        auto* view = window->viewNamed(name);
        ASSERT_NE(view, nullptr) << name;
        ASSERT_TRUE(ui::tap(*view)) << name;
        fnd::RunLoop::main().runFor(1);
    }

    // The parameters are section and then row, while IndexPath::make() takes the row first. The
    // table is scrolled and laid out at once, so that the cell is in place when it is tapped.
    void row(ui::TableViewController& screen, std::int64_t section, std::int64_t r)
    {
        auto* table = screen.tableView();
        table->scrollToRow(ui::IndexPath::make(r, section), ui::ScrollPosition::Middle, false);
        table->layoutIfNeeded();
        ASSERT_TRUE(ui::tapRow(*table, ui::IndexPath::make(r, section))) << section << ":" << r;
        fnd::RunLoop::main().runFor(1);
    }

    // The section's first row scrolled into sight.
    void reveal(S section)
    {
        auto* table = mainTab().tableView();
        table->scrollToRow(ui::IndexPath::make(0, sectionOf(section)), ui::ScrollPosition::Middle, false);
        table->layoutIfNeeded();
    }

    void tapInSection(S section, std::string const& name)
    {
        reveal(section);
        tapNamed(name);
    }

    // Depends on the stored mode: Skins is section 14 normally and 15 in advanced mode. An
    // advanced switch that is not saved yet has no effect here. A section that the mode lacks
    // gives the size of the list, one past the last index.
    std::int64_t sectionOf(S section) const
    {
        auto list = Tab1ControllerMain::sections(UserDefaults::standard().boolForKey("isAdvancedMode"));
        return std::find(list.begin(), list.end(), section) - list.begin();
    }

    std::shared_ptr<ui::Window> window;
};

// Advanced mode inserts Tone at index 2 and so moves the sections after it by one: Advanced goes
// from 2 to 3, Lock from 7 to 8 and Skins from 14 to 15.
TEST(MainTabSections, EachModeHasItsSectionsInOrder)
{
    struct Case { bool extended; std::size_t count; std::vector<std::pair<std::size_t, S>> at; };
    for (auto const& c : std::vector<Case> {
             { false, 16, { { 0, S::Quality }, { 1, S::Template }, { 2, S::Advanced }, { 7, S::Lock },
                            { 14, S::Skins }, { 15, S::Other } } },
             { true, 17, { { 0, S::Quality }, { 1, S::Template }, { 2, S::Tone }, { 3, S::Advanced },
                           { 8, S::Lock }, { 15, S::Skins }, { 16, S::Other } } } }) {
        SCOPED_TRACE(c.extended);
        auto list = Tab1ControllerMain::sections(c.extended);
        EXPECT_EQ(list.size(), c.count);
        for (auto const& [index, section] : c.at)
            EXPECT_EQ(list.at(index), section) << index;
    }
}

// Seconds are cut off and not rounded: 3700 is one hour, one minute and 40 seconds and shows
// 01:01, and 59 shows 00:00. A timer that is off shows OFF whatever its time.
TEST(MainTabTimers, RowTextShowsHoursAndMinutesOrOff)
{
    struct Case { bool on; std::int32_t seconds; std::string text; };
    for (auto const& c : std::vector<Case> { { true, 3700, "01:01" }, { true, 600, "00:10" }, { true, 59, "00:00" },
                                             { true, 0, "00:00" }, { false, 3700, "OFF" } }) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Tab1ControllerMain::timerText(c.on, c.seconds), c.text);
    }
}

// In append mode the button leads to the Trim question and no tabs open. Once that mode is off,
// the same button opens four tabs with Main selected.
TEST_F(SettingsTabs, SettingsButtonOpensTheTabsOnTheMainOneAndAppendModeAsksForTheTrimInstead)
{
    make();
    m_screen->isAppendActive = true;
    // The window is built by hand here because open() asserts that the tab bar appears, which
    // append mode prevents. The later open() finds this window and reuses it.
    window = ui::make<ui::Window>();
    window->setRootViewController(ui::make<ui::NavigationController>(m_screen));
    window->makeKeyAndVisible();
    m_screen->settingsButton();
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(bar(), nullptr);
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "Trim");
    ui::Alert::dismissAllForTesting();

    m_screen->isAppendActive = false;
    open();
    std::vector<std::string> titles;
    for (auto const& item : bar()->tabBar().items())
        titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Main", "List", "Send", "About" }));
    EXPECT_EQ(bar()->selectedIndex(), 0);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("isSettings"));
    EXPECT_EQ(mainTab().tableView()->numberOfSections(), 16);

    tapNamed("cancelButton");
    EXPECT_EQ(bar(), nullptr);
    // The bar is dismissed already, but isSettings is cleared only when the tab bar object itself
    // goes away, so the loop gets another second.
    fnd::RunLoop::main().runFor(1);
    EXPECT_FALSE(UserDefaults::standard().boolForKey("isSettings")) << "NO once the tab bar is let go";
}

// The shorter tab bar has Send as its first tab, so the Done tapped here is that tab's own.
TEST_F(SettingsTabs, TheAlertRoutersSettingsShowTheSendAndAboutTabs)
{
    open();
    // Closes the full set of tabs first. What the test needs from open() is the main screen in its
    // window.
    tapNamed("cancelButton");
    m_screen->showSendSettingsTabs();
    fnd::RunLoop::main().runFor(1);
    ASSERT_NE(bar(), nullptr);
    std::vector<std::string> titles;
    for (auto const& item : bar()->tabBar().items())
        titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Send", "About" }));
    tapNamed("doneButton");
    EXPECT_EQ(bar(), nullptr);
    // Nothing stored a split number before, so the 2 is the tab's own default. It agrees with what
    // the main screen uses when the key is absent.
    EXPECT_EQ(UserDefaults::standard().integerForKey("splitNum"), 2) << "the Send tab's Done saved it";
}

// Each row acts on a control, the test sees that the settings are still untouched, and the row's
// check reads what Done has stored. Some switches are stored inverted: Bluetooth off becomes
// noBluetooth true, and skin row 0 stores 1 while row 1 stores 0.
TEST_F(SettingsTabs, MainTabValuesReachTheSettingsOnlyAtDone)
{
    struct Case {
        std::string name;
        std::function<void(SettingsTabs&)> act;
        std::function<void(UserDefaults&)> check;
    };
    std::vector<Case> cases {
        { "High without the format in the device list",
          [](SettingsTabs& t) { t.row(t.mainTab(), 0, 2); },
          [](UserDefaults& d) { EXPECT_EQ(d.stringForKey("currentFormatString"), "MP3 320 kbps 48kHz"); } },
        { "Skin1 stores 1", [](SettingsTabs& t) { t.row(t.mainTab(), t.sectionOf(S::Skins), 0); },
          [](UserDefaults& d) { EXPECT_EQ(d.integerForKey("skin_number"), 1); } },
        { "Skin2 stores 0", [](SettingsTabs& t) { t.row(t.mainTab(), t.sectionOf(S::Skins), 1); },
          [](UserDefaults& d) { EXPECT_EQ(d.integerForKey("skin_number"), 0); } },
        { "Bluetooth off stores noBluetooth", [](SettingsTabs& t) { t.tapInSection(S::Bluetooth, "switchBluetooth"); },
          [](UserDefaults& d) { EXPECT_TRUE(d.boolForKey("noBluetooth")); } },
        { "Control Centre off stores the inverse", [](SettingsTabs& t) { t.tapInSection(S::ControlCentre, "showInControlCentreSwitch"); },
          [](UserDefaults& d) { EXPECT_TRUE(d.boolForKey("isNoShowInControlCentre")); } },
        { "back time 7.8 stores 7",
          [](SettingsTabs& t) {
              t.reveal(S::BackTime);
              auto* slider = t.window->viewNamedAs<ui::Slider>("backTimeSlider");
              ASSERT_NE(slider, nullptr);
              // The fraction is dropped, not rounded: 7.8 becomes 7 and not 8. The slider itself
              // jumps to the whole number, so it shows what will be stored.
              ASSERT_TRUE(ui::dragSlider(*slider, 7.8f));
              EXPECT_FLOAT_EQ(slider->value(), 7.0f) << "snapped to whole seconds";
          },
          [](UserDefaults& d) { EXPECT_EQ(d.integerForKey("backTime"), 7); } },
        { "a template with a slash is not stored",
          [](SettingsTabs& t) { t.window->viewNamedAs<ui::TextField>("recordTemplate")->setText("Talk/1"); },
          [](UserDefaults& d) { EXPECT_EQ(d.stringForKey("recTemplate"), "Lecture"); } },
        { "an emptied template keeps the last one",
          [](SettingsTabs& t) { t.window->viewNamedAs<ui::TextField>("recordTemplate")->setText(""); },
          [](UserDefaults& d) { EXPECT_EQ(d.stringForKey("recTemplate"), "Lecture"); } },
        { "a plain template is stored",
          [](SettingsTabs& t) { t.window->viewNamedAs<ui::TextField>("recordTemplate")->setText("Talk 1"); },
          [](UserDefaults& d) { EXPECT_EQ(d.stringForKey("recTemplate"), "Talk 1"); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto& d = UserDefaults::standard();
        // The tabs load their controls from these keys, so a value from the row before would
        // change where a tap starts from.
        for (char const* key : { "currentFormatString", "skin_number", "noBluetooth", "backTime" })
            d.removeObject(key);
        // A known earlier template, so that the rows with a slash or an empty text can show that
        // the old one is kept.
        d.setString("recTemplate", "Lecture");
        open();
        c.act(*this);
        // This key stands for the whole tab. The Bluetooth row has already flipped its switch
        // here, yet the key must still be absent.
        EXPECT_TRUE(d.objectForKey("noBluetooth").isNull()) << "nothing is written before Done";
        tapNamed("doneButton");
        EXPECT_EQ(bar(), nullptr);
        c.check(d);
    }
}

// The stored format is missing from the three in the list, so no row gets a mark. Done then has no
// chosen row to save and stores MP3 128 kbps 44kHz in place of the unknown name.
TEST_F(SettingsTabs, StoredFormatOutsideTheListChecksNoRowAndDoneStoresNormal)
{
    auto& d = UserDefaults::standard();
    d.setBool("wasCheckedForSampleRates", true);
    d.setObject("format_array", fnd::Array { "MP3 64 kbps 22kHz", "MP3 128 kbps 44kHz", "WAV PCM 44kHz" });
    d.setString("currentFormatString", "WAV PCM 8kHz");
    open();
    for (std::int64_t r = 0; r < 3; ++r)
        EXPECT_EQ(mainTab().tableView()->cellForRow(ui::IndexPath::make(r, 0))->accessoryType(),
                  ui::CellAccessory::None) << r;
    tapNamed("doneButton");
    EXPECT_EQ(d.stringForKey("currentFormatString"), "MP3 128 kbps 44kHz");
}

// The picker's values travel in three steps: the switch reaches the Main tab at once, the time is
// checked in the tab after the picker is popped, and the settings get both at Done.
TEST_F(SettingsTabs, TimerPickerOfAnUnsetTimerStartsAtTenMinutesAndWritesIntoTheTab)
{
    open();
    row(mainTab(), sectionOf(S::PlayTimer), 0);
    auto* picker = dynamic_cast<PlayTimePickerViewControler*>(tab(0).topViewController());
    ASSERT_NE(picker, nullptr);
    // No time is stored, so the picker proposes 600 seconds, which the row later shows as 00:10.
    EXPECT_DOUBLE_EQ(picker->timePlayPicker->countDownDuration(), 600);
    tapNamed("switchOFFON");
    EXPECT_TRUE(mainTab().isPlayTimerOn) << "the switch reaches the tab at once";
    EXPECT_FALSE(UserDefaults::standard().boolForKey("isPlayTimerOn")) << "but not the settings";
    tab(0).pop(false);
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(mainTab().playTimerValue, 600);
    EXPECT_EQ(mainTab().tableView()->cellForRow(ui::IndexPath::make(0, sectionOf(S::PlayTimer)))->textLabel().text(),
              "00:10");
    tapNamed("doneButton");
    EXPECT_EQ(UserDefaults::standard().integerForKey("timeForPlay"), 600);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("isPlayTimerOn"));
}

// Three rounds show which tabs one Done saves. The tab it is tapped in is saved, and another tab
// is saved only while its own root screen is on top, even if that tab was never opened. A screen
// pushed over the Main tab therefore keeps the Main tab from being saved.
TEST_F(SettingsTabs, DoneSavesOnlyTheOtherTabsWhoseVisibleRootIsExactlyTheirClass)
{
    auto& d = UserDefaults::standard();
    // The Main tab's Done saves the List tab, never shown, with its loaded values.
    d.setInteger("howToPlay", 5);
    open();
    tapNamed("doneButton");
    EXPECT_EQ(d.integerForKey("howToPlay"), 5);
    // This key was never stored, so the 1 is the List tab's default, written along with the play
    // order.
    EXPECT_EQ(d.integerForKey("howToSort"), 1);

    // The List tab's Done while the Main tab shows the advanced screen saves neither the Main tab's fields nor the
    // advanced screen's other controls.
    d.removeObject("skin_number");
    open();
    // The Main tab's rows have to be tapped before the advanced screen is pushed over its table.
    row(mainTab(), 0, 1);
    row(mainTab(), sectionOf(S::Skins), 0);
    row(mainTab(), sectionOf(S::Advanced), 0);
    ASSERT_NE(dynamic_cast<SettingsController*>(tab(0).topViewController()), nullptr);
    // Set on the screen object without a tap. It stays false in the settings because the List
    // tab's Done does not save the advanced screen's controls.
    dynamic_cast<SettingsController&>(*tab(0).topViewController()).isAdvancedMode = true;
    select("listTab");
    // Rows count from 0, so the third one stores 2 and replaces the 5 from the first round.
    row(listTab(), 2, 2);
    tapNamed("doneButton");
    EXPECT_EQ(d.integerForKey("howToPlay"), 2) << "the third play row";
    EXPECT_TRUE(d.objectForKey("skin_number").isNull()) << "the Main tab under a pushed screen is not saved";
    EXPECT_FALSE(d.boolForKey("isAdvancedMode"));
    EXPECT_EQ(d.stringForKey("currentFormatString"), "MP3 128 kbps 44kHz") << "the advanced screen's leaving";

    // The advanced screen's own Done saves it and the List tab, not the Main tab under it.
    open();
    row(mainTab(), sectionOf(S::Skins), 0);
    row(mainTab(), sectionOf(S::Advanced), 0);
    select("listTab");
    row(listTab(), 1, 0);
    // The advanced screen is still pushed in this tab, so coming back shows it again and the next
    // Done is the advanced screen's own.
    select("mainTab");
    tapNamed("doneButton");
    EXPECT_TRUE(d.boolForKey("isReverse"));
    EXPECT_TRUE(d.objectForKey("skin_number").isNull());
}

// Two things are watched separately. The counter shows whether the reset was announced, and the
// stored template shows whether the main screen acted on it. After Cancel neither may change, and
// after Ok the announcement must come exactly once.
TEST_F(SettingsTabs, SetDefaultAsksAndCancelKeepsEverythingWhileOkResets)
{
    auto& d = UserDefaults::standard();
    d.setString("recTemplate", "Lecture");
    int resets = 0;
    // The callback refers to a local counter, so the observer is removed at the end of the test,
    // before that counter goes out of scope.
    fnd::NotificationCenter::defaultCenter().addObserver(this, "setDefaultSettings",
                                                         [&](fnd::Notification const&) { ++resets; });
    open();
    tapNamed("setDefaultButton");
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Delete all current settings and restore default?");
    ASSERT_TRUE(ui::pressAlertButton("Cancel"));
    fnd::RunLoop::main().runFor(1);
    EXPECT_NE(bar(), nullptr) << "the tab bar stays open";
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(d.stringForKey("recTemplate"), "Lecture");

    tapNamed("setDefaultButton");
    ASSERT_TRUE(ui::pressAlertButton("Ok"));
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(bar(), nullptr);
    EXPECT_TRUE(d.objectForKey("recTemplate").isNull()) << "the main screen's reset removed the settings";
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// The same Done runs once without and once with iCloud mode. The shared keys must appear in the
// key-value store only the second time.
TEST_F(SettingsTabs, MainTabPushesTheIcloudSharedKeysOnlyInIcloudMode)
{
    for (bool icloud : { false, true }) {
        SCOPED_TRACE(icloud);
        // Empties the store for each pass, so a key found below was written by this pass's Done.
        fnd::KeyValueStore::resetDefaultForTesting();
        UserDefaults::standard().setBool("isIcloud", icloud);
        open();
        window->viewNamedAs<ui::TextField>("recordTemplate")->setText("Talk");
        tapNamed("doneButton");
        auto& store = fnd::KeyValueStore::defaultStore();
        EXPECT_EQ(store.objectForKey("recTemplate").isString(), icloud);
        // This switch was not touched in the test. It is pushed all the same, so the tab sends its
        // shared keys and not just the changed ones.
        EXPECT_EQ(store.objectForKey("isRecordingToneOFF").isNull(), !icloud);
        // With the mode stored as on and the library not in iCloud, Done can raise the iCloud
        // question, which would stay over the main screen.
        ui::Alert::dismissAllForTesting();
    }
}

// A value already in the keychain wins over the legacy one, and the copy in the settings is
// removed in that case too. When the keychain cannot be written, the settings keep their copy,
// because removing it would lose the credential.
TEST_F(SettingsTest, LegacyCredentialsMoveIntoTheKeychainOnceAndNeverStayInTheSettings)
{
    auto& d = UserDefaults::standard();
    struct Case { std::string key; bool keychainHeld; bool writeFails; bool keyGone; std::string inKeychain; };
    for (auto const& c : std::vector<Case> {
             { "ftppassword", false, false, true, "legacy" },
             { "oneDriveToken", false, false, true, "legacy" },
             { "ftppassword", true, false, true, "kept" },
             { "oneDriveToken", false, true, false, "" } }) {
        SCOPED_TRACE(c.key + (c.keychainHeld ? " held" : "") + (c.writeFails ? " failing" : ""));
        sec::KeychainItem item(c.key);
        item.reset();
        if (c.keychainHeld) {
            ASSERT_TRUE(item.setData("kept").ok);
        }
        d.setString(c.key, "legacy");
        // A keychain whose file cannot be read is never written: every write fails.
        if (c.writeFails) {
            fnd::FileManager::remove(sec::KeychainItem::storePath());
            // A directory now stands where the keychain expects its file, so the file cannot be
            // read.
            ASSERT_TRUE(fnd::FileManager::createDirectory(sec::KeychainItem::storePath() + "/in-the-way").ok);
        }
        settings::moveLegacyCredentials();
        // The obstacle is removed before the item is read below. The empty value then shows that
        // nothing was written, not that reading was still blocked.
        if (c.writeFails)
            fnd::FileManager::remove(sec::KeychainItem::storePath());
        EXPECT_EQ(d.objectForKey(c.key).isNull(), c.keyGone);
        EXPECT_EQ(item.data(), c.inKeychain);
        d.removeObject(c.key);
        item.reset();
    }
}

}

