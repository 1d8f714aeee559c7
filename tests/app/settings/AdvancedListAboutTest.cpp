/*
 * Opens the settings screens on chosen stored defaults, works their controls by name, and checks
 * both what the controls show and what is written when the screen is left. Done, the back button,
 * a dismissal and Cancel store different things, and the tests tell them apart through the keys
 * found in the defaults afterwards. The defaults and the key-value store are shared, so tests that
 * depend on a missing key reset the store or remove the key first. The tests for the manual's file
 * name, language and address call static functions and need no screen.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsScreensFixture.h"
#include "VORNMurmurcase/settings/AboutViewController.h"
#include "VORNMurmurcase/settings/SettingsController.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/KeyValueStore.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

using fnd::UserDefaults;

// Each case stores a value, builds a fresh screen and checks what it loaded, so the corrections
// made on loading are tested apart from those made on storing.
TEST_F(SettingsScreens, AdvancedScreenLoadsValuesByTheirRules)
{
    struct Case {
        std::string name;
        // Runs before the screen is made, while check runs on the finished screen.
        std::function<void(UserDefaults&)> stored;
        bool gainSettable;
        std::function<void(SettingsController&)> check;
    };
    // The gain has two keys: the rows write gainLevel when the session's gain can't be set and
    // gainSettableLevel when it can. The same stored 1 reads auto in the first case and 5 in the
    // second, which is 1 as a percentage of the factor 20 used below.
    std::vector<Case> cases {
        { "a stored threshold of 1 loads as 0.06", [](UserDefaults& d) { d.setFloat("thresholdLevel", 1); }, false,
          [](SettingsController& s) {
              // The label shows the threshold as a percentage, so 0.06 reads 6.
              EXPECT_FLOAT_EQ(s.Threshold, 0.06f);
              EXPECT_EQ(s.showThteshold->text(), "6");
          } },
        { "the gain at its minimum without a settable gain reads auto", [](UserDefaults& d) { d.setFloat("gainLevel", 1); },
          false, [](SettingsController& s) { EXPECT_EQ(s.gainLevelShow->text(), "auto"); } },
        { "the gain at its minimum with a settable gain reads a number",
          [](UserDefaults& d) { d.setFloat("gainSettableLevel", 1); }, true,
          [](SettingsController& s) { EXPECT_EQ(s.gainLevelShow->text(), "5"); } },
        { "a stored 25 without a settable gain loads as 1", [](UserDefaults& d) { d.setFloat("gainLevel", 25); },
          false, [](SettingsController& s) { EXPECT_FLOAT_EQ(s.koeff, 1.0f); } },
        { "a stored 25 with a settable gain loads as the session's gain on the slider",
          [](UserDefaults& d) { d.setFloat("gainSettableLevel", 25); }, true,
          [](SettingsController& s) {
              // The value comes from the session and not from the stored 25: its gain times 20 is
              // the slider position.
              EXPECT_FLOAT_EQ(s.koeff, audio::AudioSession::shared().inputGain() * 20.0f);
          } },
        { "voice activation off disables its controls", [](UserDefaults& d) { d.setBool("isSmartPause", false); },
          false,
          [](SettingsController& s) {
              EXPECT_FALSE(s.thresholdLevel->isEnabled());
              EXPECT_FALSE(s.showThteshold->isEnabled());
              EXPECT_FALSE(s.pickBookmark->isEnabled());
          } },
        { "a bookmark interval of 0 loads as 1800", [](UserDefaults& d) { d.setInteger("bookmarkInterval", 0); },
          false, [](SettingsController& s) { EXPECT_DOUBLE_EQ(s.pickBookmark->countDownDuration(), 1800); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a key stored by one case would still be there when the next screen loads.
        UserDefaults::resetStandardForTesting();
        // Has to come before the screen is made, because loading already depends on whether the
        // gain can be set.
        modeAnswer(std::nullopt, c.gainSettable);
        c.stored(UserDefaults::standard());
        auto& screen = show(ui::make<SettingsController>());
        c.check(screen);
    }
}

TEST_F(SettingsScreens, AdvancedDoneStoresEveryKeyAndTheBackButtonOnlyFormatAndInterval)
{
    auto& d = UserDefaults::standard();
    d.setBool("wasCheckedForSampleRates", true);
    d.setObject("format_array", fnd::Array { "WAV PCM 8kHz", "MP3 128 kbps 44kHz", "WAV PCM 44kHz" });
    d.setString("currentFormatString", "WAV PCM 44kHz");

    // Turning voice activation on enables its controls at once; the threshold at 0 shows nothing and stores 0.00001.
    auto& screen = show(ui::make<SettingsController>());
    tapNamed("switchSmartPause");
    EXPECT_TRUE(screen.thresholdLevel->isEnabled());
    EXPECT_TRUE(screen.pickBookmark->isEnabled());
    ASSERT_TRUE(ui::dragSlider(*screen.thresholdLevel, 0));
    EXPECT_EQ(screen.showThteshold->text(), "");
    // 25 minutes in seconds; the key read after Done must hold 1500.
    screen.pickBookmark->pickCountDownDuration(25 * 60);
    tapNamed("doneButton");
    EXPECT_TRUE(closed());
    EXPECT_FLOAT_EQ(d.floatForKey("thresholdLevel"), 0.00001f);
    EXPECT_TRUE(d.boolForKey("isSmartPause"));
    EXPECT_EQ(d.integerForKey("bookmarkInterval"), 1500);
    // The picker wasn't touched, so Done writes back the format that was loaded.
    EXPECT_EQ(d.stringForKey("currentFormatString"), "WAV PCM 44kHz");
    // Checks only that Done wrote the key, whatever its value.
    EXPECT_FALSE(d.objectForKey("isModeMeasurement").isNull());

    // Leaving by the back button keeps only the format and the interval.
    auto main = ui::make<Tab1ControllerMain>();
    // The advanced screen is pushed on top of this one, so that there is a screen to go back to.
    show(main);
    auto advanced = ui::make<SettingsController>();
    main->navigationController()->push(advanced, false);
    // Lets the loop work off what the push set going before the controls are used; the same is
    // done after the pop.
    fnd::RunLoop::main().runFor(1);
    // Row 0 of the stored list is WAV PCM 8kHz, the value expected after the pop.
    advanced->pickFormat->pick(0);
    // Done stored voice activation as on, so this tap turns it off. Finding true afterwards proves
    // that the back button didn't store the switch.
    tapNamed("switchSmartPause");
    tapNamed("switchIcloud");
    main->navigationController()->pop(false);
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(d.stringForKey("currentFormatString"), "WAV PCM 8kHz");
    EXPECT_TRUE(d.boolForKey("isSmartPause"));
    EXPECT_FALSE(d.boolForKey("isAdvancedMode"));
}

// The stored format isn't in the list in either row. A list with entries gives its first one; an
// empty list gives the fixed MP3 128 kbps 44kHz.
TEST_F(SettingsScreens, AdvancedFormatFallsBackToTheListsFirstOrTheFactoryFormat)
{
    struct Case { fnd::Array list; std::string stored; std::string left; };
    for (auto const& c : std::vector<Case> {
             { fnd::Array { "WAV PCM 8kHz", "WAV PCM 44kHz" }, "MP3 320 kbps 48kHz", "WAV PCM 8kHz" },
             { fnd::Array {}, "MP3 320 kbps 48kHz", "MP3 128 kbps 44kHz" } }) {
        SCOPED_TRACE(c.left);
        auto& d = UserDefaults::standard();
        d.setBool("wasCheckedForSampleRates", !c.list.empty());
        d.setObject("format_array", c.list);
        d.setString("currentFormatString", c.stored);
        show(ui::make<SettingsController>(), [](SettingsController& s) { s.onlyFormats = true; });
        // The screen is dismissed without Done, so the corrected format must be written on
        // leaving.
        root->dismiss(false);
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(d.stringForKey("currentFormatString"), c.left);
    }
}

// The hidden controls are still loaded, and Done stores them along with the format. The stored
// threshold and mode must therefore come through unchanged.
TEST_F(SettingsScreens, OnlyFormatsShowsThePickerAloneAndDoneStillStoresTheLoadedValues)
{
    auto& d = UserDefaults::standard();
    d.setFloat("thresholdLevel", 0.3f);
    d.setBool("isAdvancedMode", true);
    auto& screen = show(ui::make<SettingsController>(), [](SettingsController& s) { s.onlyFormats = true; });
    // The controls have different types, so the element type is spelled out to convert them all to
    // the common base pointer.
    for (ui::View* v : std::vector<ui::View*> { screen.gainLevel.get(), screen.thresholdLevel.get(),
                                                screen.smartPauseSwitch.get(), screen.extendedSwitch.get(),
                                                screen.limiterSwitch.get(), screen.pickBookmark.get(),
                                                screen.bookmarkInterv.get(), screen.recordGainLable.get() })
        EXPECT_TRUE(v->isHidden()) << v->name();
    EXPECT_FALSE(screen.pickFormat->isHidden());
    tapNamed("doneButton");
    EXPECT_FLOAT_EQ(d.floatForKey("thresholdLevel"), 0.3f);
    EXPECT_TRUE(d.boolForKey("isAdvancedMode"));
    // This test stores no gain, so the 1.0 is the loaded default that Done writes out.
    EXPECT_FLOAT_EQ(d.floatForKey("gainLevel"), 1.0f);
}

// Tapping the switch asks the session for another mode, and the screen then goes by the mode the
// session really has. An answer of nullopt lets the request through; a given mode is the one the
// session reports instead.
TEST_F(SettingsScreens, ProcessingSwitchFollowsTheModeTheSessionIsIn)
{
    struct Case { std::optional<audio::SessionMode> answer; bool switchOn; bool measurement; };
    for (auto const& c : std::vector<Case> {
             { std::nullopt, false, true },                          // accepted: processing off
             { audio::SessionMode::Default, true, false },          // refused: the switch shows the mode it is in
             { audio::SessionMode::VoiceChat, false, false } }) {   // a third mode: the switch stays, the flag too
        SCOPED_TRACE(c.switchOn);
        UserDefaults::resetStandardForTesting();
        modeAnswer(c.answer);
        auto& screen = show(ui::make<SettingsController>());
        // The switch must start on, or the tap would turn it on and the rows would test the wrong
        // direction.
        ASSERT_TRUE(screen.limiterSwitch->isOn());
        tapNamed("limiterSwitch");
        EXPECT_EQ(screen.limiterSwitch->isOn(), c.switchOn);
        EXPECT_EQ(screen.isModeMeasurement, c.measurement);
    }
    // Goes back to accepting requests, so that the last row's mode isn't left as the answer.
    modeAnswer(std::nullopt);
}

// Valid orders are 1 to 5. A missing value, 0 and 6 all load as the first sort row and the second
// play row, and the rows put 0 and 6 on both keys to try either end. The last row has valid
// values: sort 4 is row 3, and play 2 is row 2.
TEST_F(SettingsScreens, ListTabLoadsOrderValuesInRangeAndWritesThemAtDone)
{
    struct Case { fnd::Value sort, play; std::int64_t sortRow, playRow; };
    for (auto const& c : std::vector<Case> { { {}, {}, 0, 1 }, { 0, 6, 0, 1 }, { 6, 0, 0, 1 }, { 4, 2, 3, 2 } }) {
        SCOPED_TRACE(c.sort.toJson() + " " + c.play.toJson());
        auto& d = UserDefaults::standard();
        d.setObject("howToSort", c.sort);
        d.setObject("howToPlay", c.play);
        auto& tab = show(ui::make<Tab2Controller>());
        // Goes through all five rows of sections 0 and 2, so a second checkmark or one on the
        // wrong row fails as well as a missing one.
        for (std::int64_t r = 0; r < 5; ++r) {
            EXPECT_EQ(tab.cellForRow(*tab.tableView(), ui::IndexPath::make(r, 0))->accessoryType() == ui::CellAccessory::Checkmark,
                      r == c.sortRow) << "sort row " << r;
            EXPECT_EQ(tab.cellForRow(*tab.tableView(), ui::IndexPath::make(r, 2))->accessoryType() == ui::CellAccessory::Checkmark,
                      r == c.playRow) << "play row " << r;
        }
        // Section 1 holds the reverse option; unmarked here, it must be stored as false below.
        EXPECT_NE(tab.cellForRow(*tab.tableView(), ui::IndexPath::make(0, 1))->accessoryType(), ui::CellAccessory::Checkmark);
        tapNamed("doneButton");
        // Sorting is stored as the row plus one. Play rows aren't in the order of their values, so
        // they go through kPlayRowValues: row 2 stores 2, not 3.
        EXPECT_EQ(d.integerForKey("howToSort"), c.sortRow + 1);
        EXPECT_EQ(d.integerForKey("howToPlay"), Tab2Controller::kPlayRowValues[c.playRow]);
        EXPECT_FALSE(d.boolForKey("isReverse"));
    }
}

// The same two taps run with the mode off and on. The defaults are written both times; the
// key-value store must stay empty when the mode is off.
TEST_F(SettingsScreens, ListTabPushesItsKeysIntoTheKeyValueStoreOnlyInIcloudMode)
{
    for (bool icloud : { false, true }) {
        SCOPED_TRACE(icloud);
        fnd::KeyValueStore::resetDefaultForTesting();
        // The reverse option has to start unmarked, because the tap below flips it.
        UserDefaults::standard().removeObject("isReverse");
        UserDefaults::standard().setBool("isIcloud", icloud);
        auto& tab = show(ui::make<Tab2Controller>());
        // The third play row, then the reverse row.
        for (auto path : { ui::IndexPath::make(2, 2), ui::IndexPath::make(0, 1) }) {
            // A row outside the visible part may have no cell to tap, so it is scrolled into view
            // and laid out first.
            tab.tableView()->scrollToRow(path, ui::ScrollPosition::Middle, false);
            tab.tableView()->layoutIfNeeded();
            ASSERT_TRUE(ui::tapRow(*tab.tableView(), path));
        }
        tapNamed("doneButton");
        auto& store = fnd::KeyValueStore::defaultStore();
        EXPECT_EQ(UserDefaults::standard().integerForKey("howToPlay"), 2) << "the third play row is Track loop";
        if (icloud) {
            EXPECT_EQ(store.objectForKey("howToPlay").intValue(), 2);
            // The sort section wasn't tapped, yet its key is pushed too, with 1 for the first row.
            EXPECT_EQ(store.objectForKey("howToSort").intValue(), 1);
            EXPECT_TRUE(store.objectForKey("isReverse").boolValue());
        } else {
            EXPECT_TRUE(store.dictionaryRepresentation().empty()) << fnd::Value(store.dictionaryRepresentation()).toJson();
        }
    }
}

// The language picks an entry from a fixed table and doesn't become part of the name. pt-PT finds
// pt, and the two Chinese scripts have separate files. Text that matches nothing, including one
// with path characters, gets the general file.
TEST(AboutManual, FileComesFromTheTableOnly)
{
    struct Case { std::string language; std::string file; };
    for (auto const& c : std::vector<Case> {
             { "de", "VORN_Murmurcase_for_iOS_de.pdf" }, { "en-US", "VORN_Murmurcase_for_iOS.pdf" },
             { "pt-PT", "VORN_Murmurcase_for_iOS_pt.pdf" }, { "zh-Hans-CN", "VORN_Murmurcase_for_iOS_chs.pdf" },
             { "zh-Hant-TW", "VORN_Murmurcase_for_iOS_cht.pdf" }, { "xx", "VORN_Murmurcase_for_iOS.pdf" },
             { "../../x?y#z", "VORN_Murmurcase_for_iOS.pdf" } }) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(AboutViewController::manualFileName(c.language), c.file);
    }
}

// LANGUAGE comes before LANG, and its first entry counts, so de:fr gives de. LC_MESSAGES also
// comes before LANG. The encoding is cut off and the underscore becomes a hyphen: pt_PT.UTF-8
// gives pt-PT. C, POSIX and an empty environment give en.
TEST(AboutManual, LanguageComesFromTheEnvironmentInOrder)
{
    struct Case { std::vector<std::pair<char const*, char const*>> env; std::string language; };
    std::vector<char const*> const names { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // The values are copied into strings, because a pointer from getenv may not survive the setenv
    // and unsetenv calls below. A variable that wasn't set is kept as nullopt.
    for (auto* n : names)
        saved.emplace_back(n, std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
    for (auto const& c : std::vector<Case> {
             { { { "LANG", "pt_PT.UTF-8" } }, "pt-PT" },
             { { { "LANGUAGE", "de:fr" }, { "LANG", "pt_PT.UTF-8" } }, "de" },
             { { { "LC_MESSAGES", "ja_JP.UTF-8" }, { "LANG", "de_DE" } }, "ja-JP" },
             { { { "LANG", "C" } }, "en" }, { { { "LC_ALL", "POSIX" } }, "en" }, { {}, "en" } }) {
        // All four are cleared for each row, so neither the machine's settings nor the previous
        // row can decide the result.
        for (auto* n : names)
            ::unsetenv(n);
        for (auto const& [n, v] : c.env)
            ::setenv(n, v, 1);
        EXPECT_EQ(AboutViewController::preferredLanguage(), c.language);
    }
    // A variable that was absent is removed again and not set to an empty text.
    for (auto const& [n, v] : saved)
        v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
}

// 83 and 84 are the two sides of the boundary. From 84 on, the product folder and the version go
// into the path; before that, the file lies directly under downloads.
TEST(AboutManual, BuildsFrom84OnUseAFolderPerVersion)
{
    EXPECT_EQ(AboutViewController::manualURL("https://h.example", "2.5", "83", "m.pdf"), "https://h.example/downloads/m.pdf");
    EXPECT_EQ(AboutViewController::manualURL("https://h.example", "2.5", "84", "m.pdf"),
              "https://h.example/downloads/VORNMurmurcase/2.5/m.pdf");
}

TEST_F(SettingsScreens, AboutShowsTheVersionAndOpensMailAndManualAndCancelSavesNothing)
{
    std::vector<std::string> opened;
    // Takes the place of opening the address: it keeps the text and answers true, as for a
    // success. The taps run in order, so mail is entry 0 and the manual entry 1.
    ui::Application::shared().setURLOpener([&](std::string const& url) {
        opened.push_back(url);
        return true;
    });
    ::setenv("LANGUAGE", "de", 1);
    auto& about = show(ui::make<AboutViewController>());
    EXPECT_EQ(about.navigationItem().title(), "version " + about::shortVersion() + "(" + about::buildNumber() + ")");
    EXPECT_FALSE(about::shortVersion().empty());
    EXPECT_FALSE(about::buildNumber().empty());
    tapNamed("emailButton");
    tapNamed("visitButton");
    ::unsetenv("LANGUAGE");
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "mailto:" + about::supportAddress());
    // rfind with a start of 0 can match only at the beginning, so 0 means that the address starts
    // with the server.
    EXPECT_EQ(opened[1].rfind(about::manualServer(), 0), 0u);
    EXPECT_NE(opened[1].find("VORN_Murmurcase_for_iOS_de.pdf"), std::string::npos);

    // With the key gone first, anything Cancel stored under it would show up in the last check.
    UserDefaults::standard().removeObject("howToPlay");
    tapNamed("cancelButton");
    EXPECT_TRUE(closed());
    EXPECT_TRUE(UserDefaults::standard().objectForKey("howToPlay").isNull());
}

}
