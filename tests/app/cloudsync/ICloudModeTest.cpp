// The main screen in iCloud mode over the iCloud stand-in: what an update pass does while recording, and the
// outcomes of switching iCloud on.
#include <gtest/gtest.h>

#include <chrono>

#include "../mainscreen/MainScreenFixture.h"
#include "../mainscreen/PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"
#include "support/AudioBytes.h"
#include "support/OtherDevice.h"
#include "ui/Alert.h"

// This program runs the app's own iCloud operations, not the recording doubles of the main screen's tests; the
// fixture still clears what those doubles would have recorded.
namespace pending {
// One function-local list serves calls() and clear() alike, so a reference taken from calls()
// stays valid for the whole run, also across a clear().
std::vector<std::string>& calls()
{
    static std::vector<std::string> none;
    return none;
}
void clear() { calls().clear(); }
}

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

class ICloudModeTest : public MainScreenTest {
protected:
    // The base fixture is built before device, so icloudRoot() is read only once MainScreenTest's
    // constructor has run. Signing in comes before a test body makes its screen.
    ICloudModeTest() : device(fnd::Locations::icloudRoot()) { icloud::setSignedInForTesting(true); }
    // The audio controller is reached through a static call, so a recording state left behind
    // would carry over into the next test; it is put back before the base fixture goes down.
    ~ICloudModeTest() override
    {
        C::getAudioController().setEAudioState(kAudioStopped);
        icloud::setSignedInForTesting(std::nullopt);
    }

    // The file system's events, the query's half second, and the pass that follows.
    void passTime()
    {
        // Runs the main loop until a deadline instead of a fixed number of turns: a turn that
        // returns early then does not shorten the 300 ms. The steady clock keeps a change of the
        // system time out of it.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            fnd::RunLoop::main().runOnce(0.02);
        // Slightly more than the half second of the query, so its notice falls within this wait;
        // settle() then lets the pass it starts come to an end.
        fnd::RunLoop::main().runFor(0.6);
        settle();
    }

    // Writes into the same container the screen looks at. Its paths are relative to the
    // container's root, hence the "Documents/" in front of each name.
    testing_support::OtherDevice device;
};

// Checks both the rows and iCloudFiles behind them, since a pass during recording may touch
// neither.
TEST_F(ICloudModeTest, AnUpdateWhileRecordingIsDroppedAndTheNextOneAfterTheStopCatchesUp)
{
    device.add("Documents/first.wav", testing_support::silentWavBytes(500));
    // Both settings are in place before make(), so the screen comes up in iCloud mode and lists
    // first.wav with no switching on.
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    fnd::UserDefaults::standard().setBool("isFullIcloud", true);
    C& screen = make();
    settle();
    ASSERT_EQ(names(), std::vector<std::string> { "first.wav" });

    // Only the state is set, no sound is taken in; the state alone has to hold the update back.
    C::getAudioController().setEAudioState(kAudioRecording);
    device.add("Documents/second.wav", testing_support::silentWavBytes(500));
    passTime();
    EXPECT_EQ(names(), std::vector<std::string> { "first.wav" });
    // An ASSERT, because the next line looks inside iCloudFiles.
    ASSERT_TRUE(screen.iCloudFiles);
    EXPECT_EQ(screen.iCloudFiles->size(), 1u) << "the lists stay as they were";

    C::getAudioController().setEAudioState(kAudioStopped);
    // The dropped update is not replayed by the stop in this test; a new file brings the next
    // pass. That pass has to list second.wav too, so it must work from all the container holds and
    // not just from the latest change.
    device.add("Documents/third.wav", testing_support::silentWavBytes(500));
    passTime();
    EXPECT_EQ(names(), (std::vector<std::string> { "first.wav", "second.wav", "third.wav" }));
}

// The local record is there to show that a failed switch leaves the library alone, both on screen
// and on disk.
TEST_F(ICloudModeTest, SwitchingOnWhileSignedOutSaysSoAndLeavesTheSettingOff)
{
    writeWav("local.wav", 500);
    C& screen = make();
    // Signed out before anything asks for iCloud, so the attempt below finds no account.
    icloud::setSignedInForTesting(false);
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    // The flag and the stored setting are both true before the attempt, so the two false values
    // checked at the end can only come from the failed switch being taken back.
    screen.setIsIcloud(true);
    screen.switchOnToinitializeiCloudAccess();
    settle();
    auto* alert = dynamic_cast<ui::AlertView*>(ui::Alert::topmost());
    // Guards the use of the pointer below: it is null when no alert is up or when the topmost one
    // is of another kind.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "iCloud not available");
    EXPECT_TRUE(ui::pressAlertButton("Ok"));
    EXPECT_FALSE(screen.isIcloud);
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey("isIcloud"));
    EXPECT_EQ(names(), std::vector<std::string> { "local.wav" }) << "nothing moved, the local list stays";
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/local.wav"));
}

}

namespace {

// Adds a start directly in iCloud mode; the signed-in account, the other device and the clean-up
// come from ICloudModeTest.
class ICloudListsOnScreenTest : public ICloudModeTest {
protected:
    // Files put on device before this call are already listed when it returns, so tests prepare
    // the container first and need no passTime().
    C& startInICloud()
    {
        fnd::UserDefaults::standard().setBool("isIcloud", true);
        fnd::UserDefaults::standard().setBool("isFullIcloud", true);
        C& screen = make();
        settle();
        return screen;
    }
};

// A rebuild lists a record that is not on the device with size 0 and no date; an empty category gives no rows and
// the record button back.
TEST_F(ICloudListsOnScreenTest, TheRebuildListsWhatIsThereAndWhatIsNotYetDownloaded)
{
    device.add("Documents/here.wav", testing_support::silentWavBytes(500));
    device.add("Documents/away.wav", testing_support::silentWavBytes(500));
    device.evict("Documents/away.wav");
    // Set before the screen is made and far longer than the test runs, so that away.wav cannot
    // arrive meanwhile and show a real size.
    icloud::setDownloadDelayForTesting(60);
    C& screen = startInICloud();
    ASSERT_EQ(names(), (std::vector<std::string> { "away.wav", "here.wav" }));
    // i_files follows the order of the rows: index 0 is away.wav, without content, and index 1 is
    // here.wav.
    EXPECT_EQ(screen.i_files[0]->size(), 0);
    EXPECT_GT(screen.i_files[1]->size(), 0);
    EXPECT_GT(screen.i_files[1]->duration(), 0);

    screen.updateTrackListiCloud(screen.strFolderName, "No such category");
    settle();
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(screen.recordButton->isEnabled());
    // The fixture's destructor does not reset the delay, so the test does it for those that
    // follow.
    icloud::setDownloadDelayForTesting(0);
}

TEST_F(ICloudListsOnScreenTest, ARenameKeepsTheDownloadStateAndSizeAndClearsTheConflict)
{
    device.add("Documents/old.wav", testing_support::silentWavBytes(500));
    device.conflict("Documents/old.wav", "theirs");
    C& screen = startInICloud();
    ASSERT_EQ(screen.iCloudFiles->size(), 1u);
    // A copy, not a reference: the rename changes the list, and the checks below need the values
    // from before it.
    auto const before = screen.iCloudFiles->front();
    ASSERT_TRUE(before.isConflict());

    screen.replaceTrackFromiCloudListAndUpdate("old.wav", "new.wav");
    settle();
    ASSERT_EQ(screen.iCloudFiles->size(), 1u);
    auto const& after = screen.iCloudFiles->front();
    EXPECT_EQ(after.nameOfFile(), "new.wav");
    EXPECT_EQ(after.fileDownloaded(), before.fileDownloaded());
    EXPECT_EQ(after.sizeFile(), before.sizeFile());
    EXPECT_FALSE(after.isConflict());
    EXPECT_FALSE(after.wasConflict());
    EXPECT_EQ(names(), std::vector<std::string> { "new.wav" });

    // No record has this name, so neither the old entry may change nor a new one appear at the
    // front.
    screen.replaceTrackFromiCloudListAndUpdate("missing.wav", "other.wav");
    settle();
    EXPECT_EQ(screen.iCloudFiles->front().nameOfFile(), "new.wav") << "an unknown name changes nothing";
}

// A record deleted in edit mode leaves its row and its check mark; with no mark left, select-all turns off.
TEST_F(ICloudListsOnScreenTest, ARemovedRecordTakesItsRowAndCheckMarkWithIt)
{
    device.add("Documents/a.wav", testing_support::silentWavBytes(500));
    device.add("Documents/b.wav", testing_support::silentWavBytes(500));
    C& screen = startInICloud();
    ASSERT_EQ(names(), (std::vector<std::string> { "a.wav", "b.wav" }));
    screen.editMode = true;
    // One entry per row, in row order: "NO" belongs to a.wav and "YES" to b.wav. Removing b.wav
    // has to take the second entry, which leaves { "NO" } and no mark.
    screen.checksArray = { "NO", "YES" };
    screen.isCheckbox_button_ON = true;
    // The test keeps its own pointer to the button, so the image can be read after the removal.
    auto selectAll = std::make_shared<ui::BarButtonItem>(ui::Image::named("checkbox_on.png"), ui::BarButtonItem::Style::Plain);
    screen.navigationItem().setRightBarButtonItem(selectAll);

    screen.removeTrackFromiCloudListAndUpdate("b.wav");
    settle();
    EXPECT_EQ(names(), std::vector<std::string> { "a.wav" });
    EXPECT_EQ(screen.checksArray, std::vector<std::string> { "NO" });
    EXPECT_FALSE(screen.isCheckbox_button_ON);
    // The name of the unchecked image depends on the skin in use.
    EXPECT_EQ(selectAll->image().name(), skin_number == 1 ? "checkbox_off1.png" : "checkbox_off.png");
    ASSERT_EQ(screen.iCloudFiles->size(), 1u);
    EXPECT_EQ(screen.iCloudFiles->front().nameOfFile(), "a.wav");
}

}
