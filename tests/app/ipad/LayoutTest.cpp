/*
 * Checks the tablet screen's frames against fixed numbers in both orientations, with the bars
 * shown and hidden and in plain and advanced mode. The first two tests set the state and call
 * resize() themselves; the later ones let bar changes and device turns trigger the layout through
 * the main loop. Frames are relative to the controller's view, which moves down by 64 when the
 * navigation bar is shown, so the same place on the screen has two different y values.
 */
#include "IpadFixture.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/UserDefaults.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace {

using P = VORNMP3MurmurcaseViewControlleriPad;

// Adds the view's own top to the frame, which is right only for direct subviews of the
// controller's view. With the bar shown a button at 565 is at 565 + 64 = 629 on the screen.
ui::Rect onScreen(P& s, ui::View& v)
{
    ui::Rect f = v.frame();
    return { f.x(), f.y() + s.view()->frame().y(), f.width(), f.height() };
}

TEST_F(IpadTest, LayoutMatchesTheWorkedNumbers)
{
    struct Case {
        char const* name;
        bool landscape, statusBar, playing, advanced;
        double buttonsY;
        ui::Rect progress, song, clock;
        double indicatorX;
        ui::Rect meter;
        double listHeight;
    };
    // Within an orientation the y values of the controls differ by one offset D: 20 with the
    // status bar alone, -44 with the navigation bar shown, 0 with neither. In landscape the
    // buttons are at 609 + D, giving 629, 565 and 609; in portrait at 866 + D, giving 886 and 822.
    std::vector<Case> cases {
        { "landscape, status bar, bar hidden", true, true, true, false, 629,
          { 8, 738, 690, 30 }, { 10, 565, 685, 34 }, { 717, 565, 299, 34 }, 926, { 726, 674, 290, 30 }, 514 },
        { "landscape, status bar, bar shown", true, true, false, false, 565,
          { 8, 674, 690, 30 }, { 10, 501, 685, 34 }, { 717, 501, 299, 34 }, 946, { 726, 610, 290, 30 }, 514 },
        { "landscape, no status bar", true, false, true, true, 609,
          { 8, 718, 690, 30 }, { 10, 545, 685, 34 }, { 717, 545, 299, 34 }, 926, { 726, 654, 290, 30 }, 514 },
        { "portrait, status bar, bar hidden", false, true, true, true, 886,
          { 8, 994, 752, 30 }, { 14, 752, 300, 34 }, { 450, 752, 307, 34 }, 390, { 14, 803, 356, 30 }, 698 },
        { "portrait, status bar, bar shown", false, true, false, false, 822,
          { 8, 930, 752, 30 }, { 14, 688, 300, 34 }, { 450, 688, 307, 34 }, 390, { 14, 739, 356, 30 }, 654 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before make() so that the controller is built with this mode.
        fnd::UserDefaults::standard().setBool("isAdvancedMode", c.advanced);
        auto& s = make(c.landscape);
        ui::Application::shared().setStatusBarHidden(!c.statusBar);
        P::getAudioController().setEAudioState(c.playing ? 1 : 0);
        setBarShown(!c.playing);
        // The state and bars were changed after make() had laid the screen out, so the layout is
        // redone for them.
        s.resize();

        EXPECT_EQ(s.isShowingLandscapeView, c.landscape);
        // The five places are 147 apart in landscape and 165 in portrait: 4 + 4 * 147 = 592 and 4
        // + 4 * 165 = 664.
        double const x[] = { 4., c.landscape ? 151. : 169., c.landscape ? 298. : 334.,
                             c.landscape ? 445. : 499., c.landscape ? 592. : 664. };
        // Buttons in one row of this table share a place on the screen. Shorter rows are filled
        // with null, which the loop skips.
        ui::Button* slots[][3] = { { s.prevButton.get() }, { s.playButton.get(), s.pausePlayButton.get() },
                                   { s.recordButton.get(), s.speedButton.get(), s.pauseRecordButton.get() },
                                   { s.stopButton.get() }, { s.nextButton.get() } };
        for (int i = 0; i < 5; ++i)
            for (ui::Button* b : slots[i])
                if (b) {
                    EXPECT_EQ(b->frame(), (ui::Rect { x[i], c.buttonsY, 100, 100 })) << b->name();
                }
        EXPECT_EQ(s.progressBar2->frame(), c.progress);
        EXPECT_EQ(s.songLable->frame(), c.song);
        EXPECT_EQ(s.currentTime->frame(), c.clock);
        EXPECT_EQ(s.playRecPauseInd->frame().x(), c.indicatorX);
        EXPECT_EQ(s.indHowToPlay->frame().x(), c.indicatorX + (c.landscape ? 36 : 30));
        EXPECT_EQ(s.levelPlay->frame(), c.meter);
        EXPECT_EQ(s.levelRecord->frame(), c.meter);
        EXPECT_EQ(s.listView->frame().height(), c.listHeight);
        // The transport and the bar lie inside the screen.
        ui::Rect screen = ui::Screen::main().bounds();
        // The bar may touch the edge: 738 + 30 = 768 is exactly the landscape height, hence less
        // than or equal.
        EXPECT_LE(onScreen(s, *s.progressBar2).maxY(), screen.height());
        EXPECT_LE(onScreen(s, *s.nextButton).maxX(), screen.width());
        // Each case builds its own screen, so the old one is taken down here, window first.
        // Resetting the application also brings back the status bar that the third case hides.
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
        ui::Application::resetForTesting();
    }
}

TEST_F(IpadTest, LevelControlsFollowTheAdvancedMode)
{
    struct Case { bool landscape, advanced; };
    for (auto const& [landscape, advanced] : std::vector<Case> { { true, true }, { true, false }, { false, true },
                                                                 { false, false } }) {
        SCOPED_TRACE(testing::Message() << "landscape " << landscape << " advanced " << advanced);
        fnd::UserDefaults::standard().setBool("isAdvancedMode", advanced);
        auto& s = make(landscape);
        P::getAudioController().setEAudioState(1);
        setBarShown(false);
        // A frame that no layout produces: a control still holding it after resize() was left
        // alone.
        ui::Rect const somewhere { 1, 2, 3, 4 };
        for (auto* v : std::initializer_list<ui::View*> { s.volumeSlider.get(), s.panSlider.get(),
                                                          s.gainSlider.get(), s.volumeValueLable.get() })
            v->setFrame(somewhere);
        // The layout sets only the switch's origin, so its size is read beforehand and expected
        // unchanged.
        ui::Size switchSize = s.thresholdSwitch->frame().size;
        s.resize();

        // The navigation bar is hidden and the status bar is shown, so the offset is 20 and the
        // landscape volume slider is at 20 + 718 = 738.
        double D = 20;
        if (landscape) {
            // The volume and pan sliders are placed in either mode (the set-up hides them when plain).
            EXPECT_EQ(s.volumeSlider->frame(), (ui::Rect { 802, D + 718, 220, 30 }));
            EXPECT_EQ(s.panSlider->frame(), (ui::Rect { 802, D + 688, 220, 30 }));
        }
        if (advanced) {
            // In advanced mode the gain and volume sliders get the same frame, in either
            // orientation.
            ui::Rect gain = landscape ? ui::Rect { 802, D + 718, 220, 30 } : ui::Rect { 545, D + 823, 220, 30 };
            EXPECT_EQ(s.gainSlider->frame(), gain);
            EXPECT_EQ(s.volumeSlider->frame(), gain);
            EXPECT_EQ(s.volumeValueLable->frame(),
                      landscape ? (ui::Rect { 720, D + 584, 40, 21 }) : (ui::Rect { 545, D + 766, 40, 21 }));
            EXPECT_EQ(s.thresholdSwitch->frame(), (ui::Rect { landscape ? 738. : 486., D + (landscape ? 704 : 808),
                                                              switchSize.width, switchSize.height }));
        } else {
            EXPECT_EQ(s.gainSlider->frame(), somewhere);
            EXPECT_EQ(s.volumeValueLable->frame(), somewhere);
            // Only portrait leaves the volume and pan sliders untouched in plain mode; landscape
            // has already been checked above.
            if (!landscape) {
                EXPECT_EQ(s.volumeSlider->frame(), somewhere);
                EXPECT_EQ(s.panSlider->frame(), somewhere);
            }
        }
        for (auto* v : std::initializer_list<ui::View*> { s.volumeSlider.get(), s.gainSlider.get(), s.volumeIcon.get() })
            EXPECT_EQ(v->isHidden(), !advanced) << v->name();
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

// Playback hides the navigation bar a moment after it starts and stopping shows it again; the transport stays
// where it is on the screen.
TEST_F(IpadTest, TheTransportKeepsItsPlaceWhileTheNavigationBarComesAndGoes)
{
    auto& s = make(true);
    fnd::RunLoop::main().runFor(1);   // the stopped screen's own bar call
    settle();
    ASSERT_FALSE(m_nav->isNavigationBarHidden());
    ASSERT_EQ(onScreen(s, *s.prevButton).y(), 629);
    struct Step { std::int32_t state; bool barHidden; };
    // States 1 and 4 both go with a hidden bar, and each is followed by a return to 0, so hiding
    // and showing are both tried twice.
    for (auto const& [state, barHidden] : std::vector<Step> { { 1, true }, { 0, false }, { 4, true }, { 0, false } }) {
        SCOPED_TRACE(state);
        P::getAudioController().setEAudioState(state);
        if (barHidden)
            s.hiddenBarYES();
        else
            s.hiddenBarNo();
        // The bar changes after a delay, so the loop has to run on before the frames are read.
        fnd::RunLoop::main().runFor(0.5);
        settle();
        EXPECT_EQ(m_nav->isNavigationBarHidden(), barHidden);
        // With the bar hidden this is 629 + 0, with it shown 565 + 64. A layout that missed the
        // bar change would be off by 64.
        EXPECT_EQ(onScreen(s, *s.prevButton).y(), 629);
        EXPECT_EQ(onScreen(s, *s.progressBar2).y(), 738);
    }
}

// A portrait layout redone for landscape would move the previous button from 822 to 565, so equal
// frames show that edit mode held the layout back. The extra second catches a layout that comes
// only after the turn.
TEST_F(IpadTest, EditModeKeepsEveryFrameThroughARotation)
{
    auto& s = make(false);
    s.editMode = true;
    ui::Rect prev = s.prevButton->frame(), progress = s.progressBar2->frame(), song = s.songLable->frame();
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    settle();
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(s.prevButton->frame(), prev);
    EXPECT_EQ(s.progressBar2->frame(), progress);
    EXPECT_EQ(s.songLable->frame(), song);
}

// Turning the device turns the interface; the screen lays itself out again and keeps the landscape flag with the
// status bar. Face up and face down change nothing.
TEST_F(IpadTest, TurningTheDeviceRedoesTheLayoutAndFollowsTheStatusBar)
{
    auto& s = make(false);
    ASSERT_TRUE(s.isTopWindow);
    struct Step { ui::DeviceOrientation turn; bool landscape; double buttonsY; };
    // Stopped: the navigation bar is shown (D = -44).
    for (auto const& [turn, landscape, buttonsY] : std::vector<Step> {
             { ui::DeviceOrientation::LandscapeLeft, true, 565 },
             { ui::DeviceOrientation::LandscapeRight, true, 565 },
             { ui::DeviceOrientation::FaceUp, true, 565 },
             { ui::DeviceOrientation::PortraitUpsideDown, false, 822 },
             { ui::DeviceOrientation::FaceDown, false, 822 },
             { ui::DeviceOrientation::Portrait, false, 822 } }) {
        SCOPED_TRACE(int(turn));
        ui::Device::current().setOrientation(turn);
        settle();
        EXPECT_EQ(s.isShowingLandscapeView, landscape);
        EXPECT_EQ(ui::Screen::main().isLandscape(), landscape);
        EXPECT_EQ(s.prevButton->frame().y(), buttonsY);
    }
}

TEST_F(IpadTest, ARotationScrollsTheSelectedRowBackIntoView)
{
    // Numbers from 100 to 129 have equal length, so sorting by name or by number gives the same
    // order.
    for (int i = 0; i < 30; ++i)
        writeWav("Take " + std::to_string(100 + i) + ".wav", 100);
    auto& s = make(false);
    ASSERT_EQ(s.i_files.size(), 30u);
    // Setting the index directly does not scroll, so row 29, the last one, starts below the
    // visible part of the list.
    s.selected = 29;
    s.listView->setContentOffset({ 0, 0 });
    settle();
    auto visible = [&] {
        auto rows = s.listView->indexPathsForVisibleRows();
        return std::find(rows.begin(), rows.end(), ui::IndexPath::make(29)) != rows.end();
    };
    ASSERT_FALSE(visible());
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    settle();
    EXPECT_FALSE(visible()) << "only once the turn has ended";
    // Runs just past the end of the transition, since the scroll is expected only then.
    fnd::RunLoop::main().runFor(ui::kTransitionDuration + 0.1);
    settle();
    EXPECT_TRUE(visible());
}

}
