/*
 * Checks the frames that resize() gives the main screen's buttons, list, meters and sliders, and
 * how list rows and the navigation bar follow. A typical layout test stores the mode, calls
 * make(), sets the audio state and the bar, and only then calls resize(), which lays out for the
 * conditions it finds. Frames are relative to the screen's view, whose top moves when the bar
 * appears, so onScreen() turns them into positions that can be compared across both states. The
 * last two tests run the main loop instead of calling resize().
 */
#include "DesignFixture.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "support/AudioBytes.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Shifts by the view's top edge only, so v has to be a direct subview of the screen's view, and
// that view has to start at x 0, as setBarShown() leaves it. With the bar shown, y 269 becomes 269
// + 64 = 333.
ui::Rect onScreen(C& s, ui::View& v)
{
    ui::Rect f = v.frame();
    return { f.x(), f.y() + s.view()->frame().y(), f.width(), f.height() };
}

TEST_F(DesignTest, PlainPortraitMatchesTheWorkedNumbers)
{
    auto& s = make();
    C::getAudioController().setEAudioState(1);   // the navigation bar is hidden while playing
    setBarShown(false);
    s.resize();
    EXPECT_EQ(s.prevButton->frame(), (ui::Rect { 3, 333, 55, 55 }));
    // Left margin 3, previous button 55 wide, gap 6: play starts at 64. The right end mirrors the
    // margin, so the next button starts at 320 - 3 - 55 = 262.
    EXPECT_EQ(s.playButton->frame().x(), 3 + 6 + 55);
    // Centred on the screen: (320 - 70) / 2 = 125. Record and Pause recording share this slot,
    // hence the equal frames.
    EXPECT_EQ(s.recordButton->frame(), (ui::Rect { 125, 329, 70, 70 }));
    EXPECT_EQ(s.pauseRecordButton->frame(), s.recordButton->frame());
    EXPECT_EQ(s.nextButton->frame().x(), 262);
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 20, 320, 264 }));
    EXPECT_EQ(s.levelPlay->frame(), (ui::Rect { 3, 450, 314, 20 }));
    ui::Rect prev = onScreen(s, *s.prevButton), record = onScreen(s, *s.recordButton),
             level = onScreen(s, *s.levelRecord);

    // Stopped, the bars shown above the view: 64 points higher in the view, the same place on the screen.
    C::getAudioController().setEAudioState(0);
    setBarShown(true);
    s.resize();
    EXPECT_EQ(s.prevButton->frame().y(), 333 - 64);
    EXPECT_EQ(onScreen(s, *s.prevButton), prev);
    EXPECT_EQ(onScreen(s, *s.recordButton), record);
    EXPECT_EQ(onScreen(s, *s.levelRecord), level);
    EXPECT_EQ(s.listView->frame().y() + s.listView->frame().height(), s.songLable->frame().y() - 12);
}

TEST_F(DesignTest, EveryLayoutFitsTheScreenSizes)
{
    struct Case { ui::DeviceModel model; bool landscape; bool advanced; };
    for (auto const& [model, landscape, advanced] : std::vector<Case> {
             { ui::DeviceModel::Phone320x480, false, false }, { ui::DeviceModel::Phone320x480, true, false },
             { ui::DeviceModel::Phone320x480, false, true }, { ui::DeviceModel::Phone320x480, true, true },
             { ui::DeviceModel::Phone375x667, false, false }, { ui::DeviceModel::Phone375x667, true, false },
             { ui::DeviceModel::Phone375x667, false, true }, { ui::DeviceModel::Phone375x667, true, true } }) {
        SCOPED_TRACE(testing::Message() << int(model) << " landscape " << landscape << " advanced " << advanced);
        // Written in each round, since the settings store keeps the previous value and the screen
        // has to find the mode when it is built.
        fnd::UserDefaults::standard().setBool("isAdvancedMode", advanced);
        auto& s = make(model, landscape);
        C::getAudioController().setEAudioState(1);
        setBarShown(false);
        s.resize();
        ui::Rect screen = ui::Screen::main().bounds();
        // The five slots lie left to right without overlap, inside the screen, on one row.
        std::vector<ui::Button*> row { s.prevButton.get(), s.playButton.get(), s.recordButton.get(),
                                       s.stopButton.get(), s.nextButton.get() };
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            EXPECT_LE(row[i]->frame().x() + row[i]->frame().width(), row[i + 1]->frame().x());
        EXPECT_GE(row.front()->frame().x(), 0);
        double rowRight = row.back()->frame().x() + row.back()->frame().width();
        // In advanced landscape the meters and sliders stand to the right of the list, so the
        // buttons have to end with the list and not with the screen.
        EXPECT_LE(rowRight, advanced && landscape ? s.listView->frame().width() : screen.width());
        for (auto* b : row) {
            // The list's y is relative to the view and the button's to the screen; the two agree
            // here because the hidden bar puts the view's top at 0.
            EXPECT_GE(onScreen(s, *b).y(), s.listView->frame().y() + 0.0);
            EXPECT_LE(onScreen(s, *b).y() + b->frame().height(), screen.height());
        }
        // The list ends above the record name, the name above the buttons.
        EXPECT_LE(s.listView->frame().y() + s.listView->frame().height(), s.songLable->frame().y() + 0.5);
        EXPECT_LT(s.songLable->frame().y(), s.prevButton->frame().y());
        EXPECT_LE(s.levelRecord->frame().x() + s.levelRecord->frame().width(), screen.width());
        // Only advanced mode ties this flag to the orientation; in plain mode either value passes.
        EXPECT_EQ(s.isShowingLandscapeView, advanced ? landscape : s.isShowingLandscapeView);
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(DesignTest, ExtendedLandscapeIsWideFrom500Points)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    struct Case { ui::DeviceModel model; bool sideBySide; };
    for (auto const& [model, sideBySide] : std::vector<Case> {
             { ui::DeviceModel::Phone320x480, false }, { ui::DeviceModel::Phone375x667, true } }) {
        SCOPED_TRACE(int(model));
        auto& s = make(model, true);
        C::getAudioController().setEAudioState(1);
        setBarShown(false);
        s.resize();
        double L = s.listView->frame().width();
        // The right column takes 129 points: a view 667 wide leaves a list of 538, and half of
        // that, 269, goes to the name when the time stands beside it.
        EXPECT_EQ(L, s.view()->frame().width() - 129);
        if (sideBySide) {
            EXPECT_EQ(s.currentTime->frame().y(), s.songLable->frame().y());
            EXPECT_EQ(s.songLable->frame().width(), L / 2);
        } else {
            EXPECT_GT(s.currentTime->frame().y(), s.songLable->frame().y());
            EXPECT_EQ(s.songLable->frame().width(), L - 8);
        }
        // Vertical meters and sliders in the right column; labels above, icons below their sliders.
        EXPECT_GT(s.levelPlay->frame().x(), L);
        EXPECT_GT(s.volumeSlider->frame().x(), s.panSlider->frame().x());
        EXPECT_EQ(s.panValueLable->frame().y(), s.panSlider->frame().y() - 23);
        EXPECT_EQ(s.panIcon->frame().y(), s.panSlider->frame().y() + s.panSlider->frame().height() + 2);
        // An icon's left edge lies 12 points left of the middle of its slider.
        EXPECT_DOUBLE_EQ(s.panIcon->frame().x() + 12, s.panSlider->frame().x() + s.panSlider->frame().width() / 2);
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(DesignTest, EditModeKeepsEveryFrame)
{
    auto& s = make();
    setBarShown(true);
    s.resize();
    ui::Rect prev = s.prevButton->frame(), list = s.listView->frame();
    s.editMode = true;
    // Turning the screen gives resize() a reason to move things, so unchanged frames show that
    // edit mode held them.
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    s.resize();
    EXPECT_EQ(s.prevButton->frame(), prev);
    EXPECT_EQ(s.listView->frame(), list);
}

TEST_F(DesignTest, FormatLineAfterRecordingAndAfterPlayback)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    auto& s = make();
    auto& audio = C::getAudioController();
    audio.setERecFormat(3);
    audio.setMSampleRate(44100);
    struct Case { int previous; int bitrate; unsigned channels; std::string line; };
    // After state 4 the bit rate counts in thousands, after 1 and 3 in single bits, and both read
    // 128 kbps. A sample rate of 44100 is shown as 44 kHz. Six channels have no word of their own,
    // so that line ends after the sample rate.
    for (auto const& [previous, bitrate, channels, line] : std::vector<Case> {
             { 4, 128, 1, "128 kbps 44 kHz mono mp3" }, { 1, 128000, 1, "128 kbps 44 kHz mono mp3" },
             { 3, 128000, 2, "128 kbps 44 kHz stereo mp3" }, { 4, 64, 6, "64 kbps 44 kHz" } }) {
        SCOPED_TRACE(line);
        audio.setEPreviousAudioState(previous);
        audio.setBitrate(bitrate);
        audio.setMChannelsPerFrame(channels);
        s.resize();
        EXPECT_EQ(drawnText(*s.infoTrack), line);
    }
    // After a stop from nothing the line is left alone.
    s.setMultiColorAndFontText("kept", { "kept" }, *s.infoTrack, { "" }, { ui::Color::redColor() }, -1);
    // The marker text drawn above would be replaced if a previous state of 0 still wrote the line.
    audio.setEPreviousAudioState(0);
    s.resize();
    EXPECT_EQ(drawnText(*s.infoTrack), "kept");
}

}

namespace {

TEST_F(DesignTest, TurnedSlidersStandInTheRightColumn)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    auto& s = make(ui::DeviceModel::Phone375x667, true);
    C::getAudioController().setEAudioState(1);
    setBarShown(false);
    s.resize();
    double VW = s.view()->frame().width(), VH = s.view()->frame().height();
    ui::Rect pan = s.panSlider->frame(), volume = s.volumeSlider->frame();
    // The frame is the upright box around a turned slider, so rounding in the turn calls for a
    // small tolerance. On a view 667 wide, pan covers x 593 to 623 and volume starts at 633.
    EXPECT_NEAR(pan.x(), VW - 74, 1e-9);
    EXPECT_NEAR(pan.y(), VH - 218, 1e-9);
    EXPECT_NEAR(pan.width(), 30, 1e-9);
    EXPECT_NEAR(pan.height(), 156, 1e-9);
    EXPECT_NEAR(volume.x(), VW - 34, 1e-9);
    EXPECT_NEAR(s.volumeIcon->frame().y(), VH - 218 + 156 + 2, 1e-9);
    // Back in portrait the sliders lie flat again at their own length.
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    s.resize();
    // A leftover turn would swap the sides of the frame, so the transform is checked along with
    // the width.
    EXPECT_TRUE(s.panSlider->transform().isIdentity());
    EXPECT_EQ(s.panSlider->frame().width(), 190);
}

}

// A phone row is as wide as the list: the duration keeps to the right edge, the name takes the rest.
TEST_F(DesignTest, RowsSpanTheListInEitherOrientation)
{
    // This one record gives the list the row 0 read below; it stays in the sandbox for both
    // rounds.
    fnd::FileManager::writeAtomically(fnd::Locations::documents() + "/Interview with the dean.wav",
                                      testing_support::silentWavBytes(700));
    for (bool landscape : { false, true }) {
        SCOPED_TRACE(landscape);
        auto& s = make(ui::DeviceModel::Phone375x667, landscape);
        s.listView->reloadData();
        fnd::RunLoop::main().runFor(1);
        s.listView->layoutIfNeeded();
        auto* cell = dynamic_cast<ViewCelliPadMain*>(s.listView->cellForRow(ui::IndexPath::make(0)));
        ASSERT_NE(cell, nullptr);
        double const width = s.listView->frame().width();
        // Wider than the smaller phone's 320, so a row kept at a fixed 320 could not pass the next
        // check.
        ASSERT_GT(width, 320);
        EXPECT_EQ(cell->frame().width(), width);
        // At a width of 375 the duration ends at 367, and the name stops 20 points before the
        // duration starts.
        EXPECT_EQ(cell->timeLabel().frame().maxX(), width - 8);
        EXPECT_EQ(cell->trackName().frame().maxX(), cell->timeLabel().frame().x() - 20);
        EXPECT_GT(cell->recordingIndicator().frame().x(), width / 2) << "clear of the row number";
        EXPECT_LE(cell->recordingIndicator().frame().maxX(), cell->bookmarkButton().frame().x());
        m_nav.reset();
        m_screen.reset();
    }
}

// The last record restored paused at start: the stopped screen set before it must not bring the bar back over the
// paused screen, whose layout counts on the bar being hidden.
TEST_F(DesignTest, TheRecordRestoredPausedAtStartKeepsTheBarHidden)
{
    std::string const path = fnd::Locations::documents() + "/Lecture.wav";
    fnd::FileManager::writeAtomically(path, testing_support::silentWavBytes(2000));
    auto& defaults = fnd::UserDefaults::standard();
    // Stored before make(), because the screen takes the record and its position from the settings
    // at start.
    defaults.setString("strLastSelected", path);
    defaults.setFloat("timeLastSelected", 1.0f);
    auto& s = make(ui::DeviceModel::Phone375x667, false);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(m_nav);
    window->makeKeyAndVisible();
    fnd::RunLoop::main().runFor(1);
    window->layoutTree();
    ASSERT_EQ(s.eAudioState(), kAudioPlaybackPaused);
    EXPECT_TRUE(m_nav->isNavigationBarHidden());
    EXPECT_LE(onScreen(s, *s.progressBar2).maxY(), 667);

    // Stopped: the bar comes back and the controls move up with the smaller view, the slider still on screen.
    double const playTop = onScreen(s, *s.playButton).y();
    s.stopButtonAction();
    fnd::RunLoop::main().runFor(1);
    window->layoutTree();
    ASSERT_EQ(s.eAudioState(), kAudioStopped);
    EXPECT_FALSE(m_nav->isNavigationBarHidden());
    // The view's top moved down by the height of the bars, and the button moved up inside it by
    // the same amount.
    EXPECT_EQ(onScreen(s, *s.playButton).y(), playTop);
    EXPECT_LE(onScreen(s, *s.progressBar2).maxY(), 667);
    // Takes the navigation controller out of the window before the fixture drops its own pointers.
    window->setRootViewController(nullptr);
}
