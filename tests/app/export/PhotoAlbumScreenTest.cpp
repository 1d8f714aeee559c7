/*
 * Runs the main screen's photo album export from queue to saved video, with a folder in the test's
 * own directory as the library. start() fills the queue and launches the run, settle() comes
 * before the results are read, and expectRunEnded() checks that success, refusal and cancel all
 * leave the same resting state.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"
#include "services/PhotoLibrary.h"
#include "ui/Alert.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

class PhotoAlbumScreenTest : public MainScreenTest {
protected:
    PhotoAlbumScreenTest()
    {
        // Alerts outlive a screen, so they are cleared before and after each test; one test relies
        // on finding none.
        ui::Alert::dismissAllForTesting();
        fnd::UserDefaults::standard().setString(svc::PhotoLibrary::kFolderKey, library());
    }
    ~PhotoAlbumScreenTest() override { ui::Alert::dismissAllForTesting(); }

    // Skin 1 puts a "1" before the extension: "send_tool" becomes "send_tool1.png", and with other
    // skins "send_tool.png".
    static std::string skinned(std::string const& base) { return base + (skin_number == 1 ? "1" : "") + ".png"; }
    std::string library() const { return m_dir.path() + "/Videos"; }
    std::vector<std::string> videos() const
    {
        // A library folder that was never made counts as empty. The names are sorted so that they
        // can be compared with a fixed list.
        auto names = fnd::FileManager::contentsOfDirectory(library()).value_or(std::vector<std::string> {});
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> workFiles() const
    {
        return fnd::FileManager::contentsOfDirectory(fnd::Locations::tmp() + "/PhotoAlbum")
            .value_or(std::vector<std::string> {});
    }

    C& start(std::vector<std::string> const& names)
    {
        C& s = make();
        // Replaces whatever the new screen had queued, and sets the counters to match, since
        // sendPhotoAlbum() is called directly here.
        s.mainArr.clear();
        for (auto const& n : names)
            s.mainArr.push_back(docs() + "/" + n);
        s.countToSendInit = std::int64_t(names.size());
        s.currentSendingInit = 0;
        s.sendPhotoAlbum();
        return s;
    }

    // The run is back at rest: no transfer, an empty queue and the plain send image.
    void expectRunEnded(C& s)
    {
        EXPECT_FALSE(s.isSendigToPhotoAlbum);
        EXPECT_FALSE(s.assetExport);
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_EQ(s.countToSendInit, 0);
        EXPECT_EQ(s.sendingIndex, -1);
        ASSERT_TRUE(s.sendButtonTool);
        EXPECT_EQ(s.sendButtonTool->image().name(), skinned("send_tool"));
        EXPECT_TRUE(workFiles().empty());
    }
};

TEST_F(PhotoAlbumScreenTest, EachRecordBecomesAVideoOneAfterTheOther)
{
    writeWav("Talk.wav", 1200);
    writeWav("Walk.wav", 800);
    C& s = start({ "Talk.wav", "Walk.wav" });
    // Read before settle(), while the run is still going; afterwards the flag and the image are
    // back at rest.
    EXPECT_TRUE(s.isSendigToPhotoAlbum);
    ASSERT_TRUE(s.sendButtonTool);
    EXPECT_EQ(s.sendButtonTool->image().name(), skinned("stop_send_photoalbum"));
    settle();
    EXPECT_EQ(videos(), (std::vector<std::string> { "Talk.mp4", "Walk.mp4" }));
    for (auto const& v : videos())
        EXPECT_TRUE(svc::PhotoLibrary::isVideoCompatibleWithSavedPhotosAlbum(library() + "/" + v)) << v;
    expectRunEnded(s);
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Sending files to Photo album completed successfully");
}

TEST_F(PhotoAlbumScreenTest, AnAlbumThatRefusesEndsTheRunWithItsReason)
{
    writeWav("Talk.wav", 500);
    // The folder cannot be made: a file stands where it would go (refused even for a super-user).
    fnd::UserDefaults::standard().setString(svc::PhotoLibrary::kFolderKey,
                                            m_dir.write("blocked", "x") + "/Videos");
    // With two entries queued, the refusal has to leave nothing of the second one behind either.
    C& s = start({ "Talk.wav", "Talk.wav" });
    settle();
    expectRunEnded(s);
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "");
    EXPECT_FALSE(ui::Alert::topmost()->alertMessage().empty());
    EXPECT_EQ(ui::Alert::topmost()->buttonTitles(), std::vector<std::string> { "Cancel" });
}

TEST_F(PhotoAlbumScreenTest, AQueueEntryWithoutARecordEndsTheRun)
{
    C& s = start({ "gone.wav" });
    settle();
    expectRunEnded(s);
    EXPECT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_TRUE(videos().empty());
}

TEST_F(PhotoAlbumScreenTest, CancelAtAnyStepSavesNothingAndSaysNothing)
{
    writeWav("Short.wav", 500);
    // A length of 5 * 60 * 1000 = 300000 keeps the audio step busy long enough to be cancelled in
    // the middle.
    writeWav("Long.wav", 5 * 60 * 1000);
    {
        SCOPED_TRACE("while the picture's video is written");
        C& s = start({ "Short.wav" });
        // No turn of the run loop lies between start and stop, so the run is still at its first
        // step.
        s.stopSendingPhotoAlbum();
        settle();
        expectRunEnded(s);
    }
    {
        SCOPED_TRACE("while the audio is laid under it");
        C& s = start({ "Long.wav" });
        auto const finalVideo = fnd::Locations::tmp() + "/PhotoAlbum/final_video.mp4";
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The output file appearing marks the start of the audio step. The run loop is turned in
        // each pass so the run can move on from the first step, and the deadline keeps a stuck run
        // from hanging the test.
        while (!fnd::FileManager::exists(finalVideo) && std::chrono::steady_clock::now() < deadline) {
            fnd::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(fnd::FileManager::exists(finalVideo));
        s.stopSendingPhotoAlbum();
        settle();
        expectRunEnded(s);
    }
    EXPECT_TRUE(videos().empty());
    EXPECT_EQ(ui::Alert::topmost(), nullptr);

    // A run after two cancelled ones has to succeed, so no cancel may linger.
    C& s = start({ "Short.wav" });
    settle();
    EXPECT_EQ(videos(), std::vector<std::string> { "Short.mp4" });
    expectRunEnded(s);
}

}
