#include <limits>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

TEST_F(MainScreenTest, FreshInstallStartsWithTheDefaults)
{
    C& s = make();
    EXPECT_EQ(s.strCategoryName, fnd::localized("All"));
    EXPECT_EQ(s.eHowToSort, 1);
    EXPECT_FALSE(s.isReverseSelf);
    EXPECT_EQ(s.splitNum, 0);
    EXPECT_EQ(s.chunkSizeSplit, 1000000u);
    EXPECT_EQ(s.backTimeRecord, 10);
    EXPECT_EQ(s.selected, -1);
    EXPECT_EQ(s.expended, -1);
    EXPECT_EQ(s.playingTrackInd, -1);
    EXPECT_EQ(s.sendingIndex, -1);
    EXPECT_EQ(s.stateFileEN, -1);
    EXPECT_FALSE(s.isIcloud || s.isAppendActive || s.needToShowExtantionFile || s.isAutoDropBox);
    EXPECT_EQ(s.strFolderName, docs());
    // The cast picks the base class the audio controller refers to, so that two pointers of the
    // same type are compared. The controller is reached without an instance, and creating the
    // screen is what attaches it.
    EXPECT_EQ(C::getAudioController().viewController(), static_cast<ScreenStates*>(&s));
    EXPECT_TRUE(s.wasloaded);
}

// Each case stores one setting and checks all four values, so a setting that disturbs another one
// shows up. Out-of-range sort orders such as 0 and 6 fall back to 1, while 4 is kept.
TEST_F(MainScreenTest, RestoresFromStoredSettings)
{
    struct Case {
        char const* what;
        fnd::Dictionary stored;
        std::int32_t sort;
        std::int32_t split;
        std::uint64_t chunk;
        std::int64_t back;
    };
    // The largest possible chunk size, expected for split 5.
    std::uint64_t const all = std::numeric_limits<std::uint64_t>::max();
    // An unknown split is not the same as an unset one: 7 turns splitNum into 0 but leaves a chunk
    // of 15000000, where a fresh start has 1000000. The value -1 keeps its number and gets
    // 15000000 as well.
    for (auto const& c : std::vector<Case> {
             { "sort 0", { { "howToSort", 0 } }, 1, 0, 1000000, 10 },
             { "sort 6", { { "howToSort", 6 } }, 1, 0, 1000000, 10 },
             { "sort 4", { { "howToSort", 4 } }, 4, 0, 1000000, 10 },
             { "split 5", { { "splitNum", 5 } }, 1, 5, all, 10 },
             { "split 7", { { "splitNum", 7 } }, 1, 0, 15000000, 10 },
             { "split -1", { { "splitNum", -1 } }, 1, -1, 15000000, 10 },
             { "split 2", { { "splitNum", 2 } }, 1, 2, 10000000, 10 },
             { "back 30", { { "backTime", 30 } }, 1, 0, 1000000, 30 } }) {
        SCOPED_TRACE(c.what);
        auto& d = fnd::UserDefaults::standard();
        // Removes what the previous case and its screen stored, so each case starts from defaults
        // plus its own entry.
        for (auto const& [key, value] : d.dictionaryRepresentation())
            d.removeObject(key);
        for (auto const& [key, value] : c.stored)
            fnd::UserDefaults::standard().setObject(key, value);
        C& s = make();
        EXPECT_EQ(s.eHowToSort, c.sort);
        EXPECT_EQ(s.splitNum, c.split);
        EXPECT_EQ(s.chunkSizeSplit, c.chunk);
        EXPECT_EQ(s.backTimeRecord, c.back);
        m_screen.reset();
    }
}

// With isIcloud on but isFullIcloud missing, the screen starts in local mode and never asks for
// iCloud access. The other stored settings still have to be taken over.
TEST_F(MainScreenTest, ICloudWithoutFullICloudStartsLocalAndRewritesTheSetting)
{
    auto& d = fnd::UserDefaults::standard();
    d.setBool("isIcloud", true);
    d.setBool("isReverse", true);
    d.setString("currentCategory", "Work");
    d.setBool("needToShowExtantionFile", true);
    C& s = make();
    EXPECT_FALSE(s.isIcloud);
    EXPECT_FALSE(d.boolForKey("isIcloud"));
    // A removed setting would also read as false; a value that is not null proves that false was
    // written.
    EXPECT_FALSE(d.objectForKey("isIcloud").isNull());
    EXPECT_EQ(pending::count("initializeiCloudAccess"), 0);
    EXPECT_TRUE(s.isReverseSelf);
    EXPECT_EQ(s.strCategoryName, "Work");
    EXPECT_TRUE(s.needToShowExtantionFile);
}

TEST_F(MainScreenTest, ICloudModeHandsTheListToTheICloudStartUp)
{
    auto& d = fnd::UserDefaults::standard();
    d.setBool("isIcloud", true);
    d.setBool("isFullIcloud", true);
    writeWav("a.wav", 100);
    C& s = make();
    EXPECT_TRUE(s.isIcloud);
    EXPECT_EQ(pending::count("initializeiCloudAccess"), 1);
    // The record on disk must not appear: in this mode filling the list is left to the iCloud
    // start-up, which is only recorded here.
    EXPECT_TRUE(s.i_files.empty());
}

TEST_F(MainScreenTest, ObserversReachTheControllerOnlyWhileItLives)
{
    make();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // (The mail tests see "proceedMailSending2" reach the real mail run.)
    for (char const* name : { "conflictMessage", "startNextCommandWatch" })
        center.post(name);
    // The real import is linked (the alert router answers its question): a file of no audio format that it was
    // handed in the inbox is gone once the notification reached the controller.
    std::string const refused = writeFile("Inbox/notes.txt", "text");
    // The path travels in the notification's user info under the key "import".
    center.post("ImportFile", nullptr, fnd::Value(fnd::Dictionary { { "import", fnd::Value(refused) } }));
    settle();
    EXPECT_FALSE(fnd::FileManager::exists(refused));
    ui::Alert::dismissAllForTesting();   // "Format is not supported"
    EXPECT_EQ(pending::count("conflictMessage"), 1);
    EXPECT_EQ(pending::count("startNextCommandWatch"), 1);
    // The popover observer is the pad's only.
    m_screen.reset();
    // The stopped screen's control fades keep the controller until they end.
    fnd::RunLoop::main().runFor(1.0);
    // Nobody may be listening any more, so the count stays at the 1 reached while the screen was
    // alive.
    center.post("conflictMessage");
    EXPECT_EQ(pending::count("conflictMessage"), 1);
}

// Status 1 and 2 count as connected, 0 and an unknown 7 as not. Each connected status starts a
// sync while isAutoDropBox is on.
TEST_F(MainScreenTest, NetworkStatusChanges)
{
    C& s = make();
    s.isAutoDropBox = true;
    s.checkNetworkStatus(1);
    EXPECT_TRUE(s.internetActive);
    s.checkNetworkStatus(0);
    EXPECT_FALSE(s.internetActive);
    s.checkNetworkStatus(7);
    EXPECT_FALSE(s.internetActive);
    s.checkNetworkStatus(2);
    // One for status 1 and one for status 2; the calls with 0 and 7 added none.
    EXPECT_EQ(pending::count("syncStart2"), 2);
    s.isAutoDropBox = false;
    s.checkNetworkStatus(1);
    EXPECT_EQ(pending::count("syncStart2"), 2);
}

// The stop state is denied by either of two conditions alone, so append is switched off again
// before the record-pause playback is tried.
TEST_F(MainScreenTest, StopStateNeedsNoPauseplaybackAndNoAudioEdit)
{
    C& s = make();
    EXPECT_TRUE(s.isStopState());
    s.isAppendActive = true;
    EXPECT_FALSE(s.isStopState());
    s.isAppendActive = false;
    s.setIsPlayStateForRecordPauseActive(true);
    EXPECT_FALSE(s.isStopState());
}
