/*
 * Drives the main screen through the places a bookmark can come from: the add button, the
 * "addSpecialBookmark" notification and the "bookmarkSaved" notification that follows an edit. The
 * audio controller's state number decides which record and time are used, so the tests either
 * reach a state by playing and recording or set the number directly. The audio controller is
 * reached through a static call and not through the fixture, which is why it is put back to state
 * 0 at the end of each test.
 */
#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class AddBookmarkScreen : public MainScreenTest {
protected:
    AddBookmarkScreen()
    {
        audio::DeviceChoice choice;
        choice.backend = audio::Backend::Synthetic;
        choice.synthetic = audio::SyntheticConfig::forever(audio::SyntheticSignal {});
        audio::Device::configure(choice);
        audio::AudioSession::resetSharedForTesting();
    }
    // Stops the audio and drains the main loop while the base fixture still exists, as its
    // destructor runs after this one.
    ~AddBookmarkScreen() override
    {
        auto& audio = Screen::getAudioController();
        audio.stop();
        audio.setEAudioState(0);
        fnd::RunLoop::main().runUntilIdle();
    }

    // Advances the main loop in slices of 0.1 s and lets the dispatch queues finish after each, so
    // that work passed between the two keeps up with the clock. The slices add up in floating
    // point: ten of them come to just under 1.0, so runFor(1.0) takes an eleventh.
    void runFor(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.1) {
            fnd::RunLoop::main().runFor(0.1);
            fnd::waitUntilIdle();
        }
    }

    // The record's extension stays in the name: a.wav has its bookmarks in a.wav.bm.
    std::string bookmarkFile(std::string const& record) const { return docs() + "/Bookmarks/" + record + ".bm"; }

    // Counts the event's name in the text of the events file; a file that cannot be read counts as
    // 0. Compare the counts before and after an action, not the total.
    int addBkEvents() const
    {
        auto text = fnd::FileManager::readFile(fnd::Analytics::eventsFile()).value_or("");
        int n = 0;
        for (std::size_t at = 0; (at = text.find("\"Add bk\"", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
};

}

TEST_F(AddBookmarkScreen, TheAudioStateChoosesTimeDurationAndFile)
{
    writeWav("a.wav", 20000);
    writeWav("b.wav", 60000);
    auto& s = make();
    auto nav = std::make_shared<ui::NavigationController>(m_screen);
    nav->view();
    auto& audio = Screen::getAudioController();

    // Stopped: the selected record from its start; without one the table's selected row; without that nothing.
    s.selected = 1;
    auto place = s.placeForNewBookmark();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->timeMs, 0);
    EXPECT_EQ(place->durationMs, 60000);
    EXPECT_EQ(place->bookmarkFile, bookmarkFile("b.wav"));
    s.selected = -1;
    // The table's row has to go as well, because it is the fallback when selected is -1.
    s.listView->deselectRow(ui::IndexPath::make(1), false);
    EXPECT_FALSE(s.placeForNewBookmark());
    int before = addBkEvents();
    s.addBookmark(0);
    // The event is logged even though there is no place for a bookmark and no tabs open.
    EXPECT_EQ(addBkEvents(), before + 1);
    EXPECT_FALSE(s.bookmarksTabBarController.lock());
    s.listView->selectRow(ui::IndexPath::make(0), false, ui::ScrollPosition::None);
    place = s.placeForNewBookmark();
    ASSERT_TRUE(place);
    // The lookup has a side effect: the table's row it fell back to becomes the selected record.
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(place->bookmarkFile, bookmarkFile("a.wav"));

    // Playing: the player's position in the playing record.
    s.selected = 1;
    s.listView->selectRow(ui::IndexPath::make(1), false, ui::ScrollPosition::None);
    s.playButtonAction();
    ASSERT_EQ(audio.eAudioState(), 1);
    fnd::RunLoop::main().runFor(3.0);
    place = s.placeForNewBookmark();
    ASSERT_TRUE(place);
    // The play position is in seconds and the place in milliseconds. The loop does not run between
    // the two reads, so 1 ms is enough for rounding.
    EXPECT_NEAR(place->timeMs, audio.getCurrentPlayDuration() * 1000, 1);
    EXPECT_GT(place->timeMs, 2000);
    EXPECT_EQ(place->durationMs, 60000);
    EXPECT_EQ(place->bookmarkFile, bookmarkFile("b.wav"));
    s.stopButtonAction();
    fnd::RunLoop::main().runFor(1.0);

    // Recording: the record time twice, the file of the record being made.
    s.isRecordingToneOFF = true;
    s.recordButtonAction();
    ASSERT_EQ(audio.eAudioState(), 4);
    runFor(2.0);
    place = s.placeForNewBookmark();
    ASSERT_TRUE(place);
    EXPECT_GT(place->timeMs, 1500);
    EXPECT_NEAR(place->durationMs, place->timeMs, 50);
    EXPECT_EQ(place->bookmarkFile, bookmarkFile(fnd::path::lastPathComponent(s.strRecordingPathName())));
    s.stopButtonAction();
    runFor(1.0);
    // Paused recording closed: the slider's right value; the file even when the record is not listed.
    audio.setEAudioState(5);
    s.setStrRecordingPathName(docs() + "/elsewhere.wav");
    s.progressBar2->setLeftAndRight(0, 1234);
    place = s.placeForNewBookmark();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->timeMs, 1234);
    EXPECT_EQ(place->bookmarkFile, bookmarkFile("elsewhere.wav"));
    audio.setEAudioState(6);
    // State 6 offers no place at all, even with the path and slider still set.
    EXPECT_FALSE(s.placeForNewBookmark());
    audio.setEAudioState(0);

    // The row buttons open the tabs without the selection test; the add button needs a selection.
    s.selected = -1;
    s.addBookmarkButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_FALSE(s.bookmarksTabBarController.lock());
    s.selected = 0;
    s.addBookmarkButton->sendActionsForControlEvents(ui::TouchUpInside);
    // The screen holds the tabs weakly; this lock keeps them alive for the checks below.
    auto editor = s.bookmarksTabBarController.lock();
    ASSERT_TRUE(editor);
    EXPECT_EQ(nav->topViewController(), editor.get());
    EXPECT_TRUE(editor->isForNewBookmark);
    EXPECT_FALSE(editor->isStartedFromBookmarkController);
    EXPECT_EQ(editor->selectedIndex(), 0u) << "the Time tab";
    ASSERT_EQ(editor->viewControllers().size(), 3u) << "Time, Photo and Note";
    // The Time tab's screen sits inside a navigation controller of its own, so it takes two casts
    // to reach it.
    auto* timeNav = dynamic_cast<ui::NavigationController*>(editor->viewControllers()[0].get());
    ASSERT_NE(timeNav, nullptr);
    auto* time = dynamic_cast<EditTimesViewController*>(timeNav->topViewController());
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->isForBookmark);
    EXPECT_EQ(time->bookmarkTime(), 0);
    // Read from the list and not written as a.wav's values, since the recording made above may
    // have changed which record is in row 0.
    EXPECT_EQ(time->durationTime(), s.i_files[0]->duration());
    EXPECT_EQ(time->bookmarkFilePath(), bookmarkFile(s.i_files[0]->name()));
}

TEST_F(AddBookmarkScreen, SpecialBookmarkMarksTheRecordBeingMade)
{
    writeWav("a.wav", 20000);
    auto& s = make();
    auto& audio = Screen::getAudioController();
    s.isRecordingToneOFF = true;
    s.recordButtonAction();
    ASSERT_EQ(audio.eAudioState(), 4);
    runFor(2.0);
    auto record = fnd::path::lastPathComponent(s.strRecordingPathName());
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto keep = s.selected;
    // Without a selection the notification must write nothing, even while a recording runs. The
    // single bookmark counted at the end confirms it.
    s.selected = -1;
    center.post("addSpecialBookmark");
    EXPECT_FALSE(fnd::FileManager::exists(bookmarkFile(record)));
    s.selected = keep == -1 ? 0 : keep;
    // Taken just before the post, with no run of the loop between, so the bookmark gets the same
    // time. The record time is in milliseconds, and the stored position drops the fraction: 2000.7
    // would become 2000.
    float at = float(audio.getCurrentRecordTime());
    center.post("addSpecialBookmark");
    ASSERT_TRUE(s.findTrackByPath(s.strRecordingPathName())) << s.strRecordingPathName();
    // The file is already there while the recording goes on, before the stop below.
    EXPECT_TRUE(fnd::FileManager::exists(bookmarkFile(record))) << bookmarkFile(record);
    s.stopButtonAction();
    runFor(1.0);
    Bookmarks list(bookmarkFile(record));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get_bookmark(0).position, std::int32_t(at));
    EXPECT_GT(at, 1500);
    auto name = Bookmarks::StringWToNSString(list.get_bookmark(0).name);
    // "yyyy-MM-dd-HH:mm"
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(name[4], '-');
    EXPECT_EQ(name[10], '-');
    EXPECT_EQ(name[13], ':');
}

TEST_F(AddBookmarkScreen, BookmarkSavedReselectsTheRowOfTheState)
{
    writeWav("a.wav", 20000);
    writeWav("b.wav", 20000);
    writeWav("c.wav", 20000);
    auto& s = make();
    auto& audio = Screen::getAudioController();
    // Answers -1 when no row is selected, which no case expects, so a lost selection fails the
    // test.
    auto selectedRow = [&] {
        auto row = s.listView->indexPathForSelectedRow();
        return row ? row->row : -1;
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    struct Case {
        std::int32_t state;
        std::int64_t selected;
        std::int32_t playing;
        std::string recording;
        std::int64_t reselected;   // -1: the table's selection left as it was (row 0)
    };
    // The three files fill rows 0 to 2 in name order. Where several sources are set they point to
    // different rows, so the result tells which one was used: state 1 has 2 selected and 1 playing
    // and must end on 1, and state 4 has 0 selected but must end on 2, the row of c.wav.
    for (auto const& c : std::vector<Case> {
             { 0, 2, -1, "", 2 },
             { 0, 7, -1, "", -1 },          // outside the list
             { 1, 2, 1, "", 1 },
             { 3, 2, -1, "", 2 },           // no playing row: the selected one
             { 4, 0, -1, "c.wav", 2 },
             { 2, 0, -1, "gone.wav", -1 },
             { 5, 2, 1, "c.wav", -1 } }) {
        SCOPED_TRACE(c.state);
        // Each case starts from row 0, so a selection that is left alone reads as 0.
        s.listView->selectRow(ui::IndexPath::make(0), false, ui::ScrollPosition::None);
        audio.setEAudioState(c.state);
        s.selected = c.selected;
        s.playingTrackInd = c.playing;
        // An empty name stays an empty path; joined to the folder it would name the folder itself.
        s.setStrRecordingPathName(c.recording.empty() ? "" : docs() + "/" + c.recording);
        center.post("bookmarkSaved");
        // Gives work put off to the main loop time to finish before the row is read.
        fnd::RunLoop::main().runFor(0.5);
        EXPECT_EQ(selectedRow(), c.reselected == -1 ? 0 : c.reselected);
    }
    audio.setEAudioState(0);
    s.playingTrackInd = -1;
}
