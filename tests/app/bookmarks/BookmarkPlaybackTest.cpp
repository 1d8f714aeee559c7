// The bookmarks screen's states, layout and route playback, through the real player into the null output under
// the manual clock.
#include <cmath>
#include <cstdlib>
#include <map>

#include "BookmarkScreenFixture.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "graphics/Renderer.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace {

using B = BookmarkViewController;

// Reads what a label shows when its text sits in a text layer of its own: the first such sublayer
// wins, and a label without one gives its plain text.
std::string drawnText(ui::Label& label)
{
    for (auto const& layer : label.layer().sublayers())
        if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
            return text->attributedString().text;
    return label.text();
}

class BookmarkPlayback : public BookmarkScreen {
protected:
    // The player belongs to the main screen's class, not to one screen object, so speed, state and
    // position outlive a closed screen.
    AudioController& audio() { return VORNMP3MurmurcaseViewControlleriPhone::getAudioController(); }
    float positionMs() { return audio().getCurrentPlayDuration() * 1000; }
    // Counted up by `play()` and not cleared there, so a test sets it to 0 before the stretch it
    // wants to judge.
    int misplacedLeftEnds = 0;

    // Ticks or unticks a row's box as a person does.
    void tick(B& screen, std::int64_t row, bool on)
    {
        auto* cell = screen.listView->cellForRow(ui::IndexPath::make(row));
        ASSERT_NE(cell, nullptr);
        auto* box = cell->contentView().viewWithTagAs<ui::Switch>(4);
        ASSERT_NE(box, nullptr);
        box->setOn(on);
        // The action is sent explicitly, so that the screen handles the new value as it would a
        // person's touch.
        box->sendActionsForControlEvents(ui::ValueChanged);
    }

    void tapRow(B& screen, std::int64_t row)
    {
        screen.listView->tapRow(ui::IndexPath::make(row));
        settle();
    }

    void tap(std::shared_ptr<ui::Button> const& button)
    {
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::TouchUpInside);
        settle();
    }

    // The stretches played over `seconds`: each a start and an end position (ms), a new one at every jump.
    std::vector<std::pair<float, float>> play(double seconds)
    {
        // Samples the position every 10 ms of the manual clock and extends the current stretch
        // until a jump. It ends early once the player has stopped, before a position read after
        // the stop could add a false stretch.
        std::vector<std::pair<float, float>> out;
        float last = -1;
        for (double t = 0; t < seconds; t += 0.01) {
            fnd::RunLoop::main().runFor(0.01);
            if (audio().eAudioState() == kAudioStopped)
                break;
            float p = positionMs();
            // A shown stretch begins where the record plays, also in the tick of a jump.
            auto* screen = dynamic_cast<B*>(m_nav->topViewController());
            if (screen && screen->progressBar2->modeDisp() == 2 && std::abs(screen->progressBar2->leftValue() - p) > 15)
                ++misplacedLeftEnds;
            // A normal step moves about 10 ms, so falling back by more than 1 ms or leaping by
            // more than 150 ms is a jump. Going from 5000 to 9000 closes one stretch and opens the
            // next.
            if (out.empty() || p < last - 1 || p > last + 150)
                out.emplace_back(p, p);
            out.back().second = p;
            last = p;
        }
        return out;
    }
};

struct Stretch {
    float from, to;
};

// Compares the wanted stretches with the first ones played, within 25 ms at both ends. Extra
// stretches at the end are accepted, so a test that cares about them has to choose its playing
// time to fit.
void expectStretches(std::vector<std::pair<float, float>> const& got, std::vector<Stretch> const& want)
{
    std::string played;
    for (auto const& [a, b] : got)
        played += std::to_string(int(a)) + "-" + std::to_string(int(b)) + " ";
    SCOPED_TRACE("played " + played);
    // Has to stop here on a shortfall, because the loop indexes `got` up to the size of `want`.
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].first, want[i].from, 25);
        EXPECT_NEAR(got[i].second, want[i].to, 25);
    }
}

}

// Rows A 0-5000 (ticked), B 5000-9000, C 9000-12000 (ticked) of a 12 s record, in that display order.
TEST_F(BookmarkPlayback, TickedRowsPlayTheirStretchesInDisplayOrderUntilStopped)
{
    struct Case {
        char const* name;
        bool moveCUp;          // rows in the order C, A, B
        std::int64_t from;     // the row played
        double seconds;
        std::vector<Stretch> stretches;
        bool stops;            // the record's end stops the engine
    };
    // The route holds the ticked rows from the played one downwards and then repeats. From A it is
    // A, C, A, C; from C, with nothing ticked below it, C again and again. The last stretch is
    // left at 11900, 100 ms before the record's end, so the player does not run into it. For "from
    // A", 5000 + 2900 + 5000 + 1600 gives the 14.5 s played. An unticked row has no route and runs
    // to the end.
    for (auto const& c : std::vector<Case> {
             { "from A", false, 0, 14.5, { { 0, 5000 }, { 9000, 11900 }, { 0, 5000 }, { 9000, 10600 } }, false },
             { "from C", false, 2, 6.5, { { 9000, 11900 }, { 9000, 11900 }, { 9000, 9700 } }, false },
             { "from B", false, 1, 8, { { 5000, 12000 } }, true },
             { "order C, A, B from C", true, 0, 11, { { 9000, 11900 }, { 0, 5000 }, { 9000, 11900 }, { 0, 200 } }, false },
         }) {
        SCOPED_TRACE(c.name);
        writeRecordWith(12000, { 0, 5000, 9000 }, {});
        auto* screen = open();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(starts(*screen), (std::vector<float> { 0, 5000, 9000 }));
        tick(*screen, 0, true);
        tick(*screen, 2, true);
        if (c.moveCUp) {
            screen->moveRow(*screen->listView, ui::IndexPath::make(2), ui::IndexPath::make(0));
            // The move is made on the screen's data, so the table has to load its rows again
            // before one is tapped by index.
            screen->listView->reloadData();
        }
        tapRow(*screen, c.from);
        tap(screen->playButton);
        ASSERT_EQ(audio().eAudioState(), kAudioPlaying);
        misplacedLeftEnds = 0;
        auto got = play(c.seconds);
        expectStretches(got, c.stretches);
        EXPECT_EQ(misplacedLeftEnds, 0);
        if (c.stops) {
            EXPECT_EQ(audio().eAudioState(), kAudioStopped);
            // The stop shows the selected row again: its start as the progress.
            settle();
            EXPECT_EQ(screen->progressBar2->modeDisp(), 0);
            EXPECT_EQ(screen->progressBar2->currentProgressValue(), 5000);
        } else {
            EXPECT_EQ(audio().eAudioState(), kAudioPlaying);
            tap(screen->stopButton);
            EXPECT_EQ(audio().eAudioState(), kAudioStopped);
        }
        // A stop drops the route, whether it came from the button or from the end of the record.
        EXPECT_EQ(screen->startPlayRoute, -1);
        EXPECT_EQ(screen->bookmarks, nullptr);
        // The next case writes the record anew and opens it on a fresh screen, so the old one is
        // taken down completely.
        leave();
        m_nav.reset();
        m_window.reset();
        m_screen.reset();
    }
}

TEST_F(BookmarkPlayback, RouteFollowsTicksPausesAndTheSlider)
{
    // The last list names the ticked bookmarks in display order, and the others follow. { 0, 2 }
    // therefore shows 0, 9000, 5000, which makes row 1 C and row 2 B.
    writeRecordWith(12000, { 0, 5000, 9000 }, { 0, 2 });
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(starts(*screen), (std::vector<float> { 0, 9000, 5000 }));
    auto& slider = *screen->progressBar2;

    // The selected ticked row shows its stretch (mode 2) and the time label both ends.
    tapRow(*screen, 1);
    EXPECT_EQ(slider.modeDisp(), 2);
    EXPECT_EQ(screen->currentTime->text(), "0:09,00-0:12,00");
    tap(screen->playButton);
    play(1);
    EXPECT_EQ(slider.modeDisp(), 2);
    EXPECT_NEAR(slider.leftValue(), positionMs(), 20) << "the range shrinks from the left";
    // The slider is no seek control on a stretch.
    slider.setCurrentProgressValue(1000);
    // One second into C the position is 10000. Letting go of the slider at 1000 must leave it
    // there.
    screen->sliderUp(&slider);
    EXPECT_NEAR(positionMs(), 10000, 30);
    tap(screen->stopButton);

    // Unticking A while its stretch plays: no jump at 5000, the record plays to its end and stops.
    tapRow(*screen, 0);
    tap(screen->playButton);
    play(2);
    tick(*screen, 0, false);
    EXPECT_FALSE(screen->i_bookmarks[0].needToPlay) << "unticked";
    // Eleven seconds are more than the 10 s left after 2000, so the record reaches its end and
    // stops by itself.
    auto got = play(11);
    expectStretches(got, { { 2000, 12000 } });
    EXPECT_EQ(audio().eAudioState(), kAudioStopped);

    // An unticked row plays in mode 0, and the slider seeks there.
    tick(*screen, 0, true);
    tapRow(*screen, 2);
    EXPECT_EQ(slider.modeDisp(), 0);
    EXPECT_EQ(screen->currentTime->text(), "0:05,00");
    tap(screen->playButton);
    play(0.5);
    screen->sliderDown(&slider);
    slider.setCurrentProgressValue(7000);
    screen->sliderUp(&slider);
    EXPECT_NEAR(positionMs(), 7000, 30);
    // Releasing the slider has to leave its updates switched on, or it would no longer follow the
    // playback.
    EXPECT_TRUE(screen->needUpdateSlider);
    tap(screen->stopButton);

    // Pause and play again: the record goes on from where it was, and the route from the selected row.
    tapRow(*screen, 0);
    tap(screen->playButton);
    play(2);
    tap(screen->pausePlayButton);
    ASSERT_EQ(audio().eAudioState(), kAudioPlaybackPaused);
    // About 2000, after two seconds of A.
    float paused = positionMs();
    fnd::RunLoop::main().runFor(1);
    EXPECT_NEAR(positionMs(), paused, 1);
    tap(screen->playButton);
    got = play(4);
    // The 4 s are split over two stretches: 5000 - 2000 = 3000 ms finish A, and the remaining 1000
    // ms play C from 9000 to 10000.
    expectStretches(got, { { paused, 5000 }, { 9000, 9000 + 4000 - (5000 - paused) } });
    tap(screen->stopButton);
}

TEST_F(BookmarkPlayback, EndOfTheRecordWithATickedRowNeverStopsTheRoute)
{
    // A ticked last stretch under 100 ms is left again at the first tick after the jump to it.
    writeRecordWith(12000, { 0, 11950 }, { 0, 1 });
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    tapRow(*screen, 0);
    tap(screen->playButton);
    // 11950 ms of A and 550 ms of its repeat make up the 12.5 s, so the short stretch takes no
    // noticeable time.
    auto got = play(12.5);
    // The seek to the short stretch's start leaves the position where it is; the next tick goes back to A.
    expectStretches(got, { { 0, 11950 }, { 0, 550 } });
    tap(screen->stopButton);
    leave();
    m_nav.reset();
    m_window.reset();
    m_screen.reset();

    // The main loop stalled across the 100 ms window: the end of the file makes the jump the tick would have made.
    writeRecordWith(12000, { 0, 5000, 9000 }, { 2, 0 });
    screen = open();
    ASSERT_NE(screen, nullptr);
    tapRow(*screen, 0);   // C
    tap(screen->playButton);
    // C starts at 9000, so this stops at 11700, just before the 11900 at which the timer would
    // make the jump.
    play(2.7);
    // Without the progress timer nothing leaves the stretch early, and the next 0.3 s carry the
    // player to the end of the file at 12000.
    fnd::invalidate(screen->progressTimer2);
    fnd::RunLoop::main().runFor(0.3);
    EXPECT_EQ(audio().eAudioState(), kAudioPlaying);
    // Index 1 of the route C, A.
    EXPECT_EQ(screen->currentPlayRoute, 1);
    EXPECT_LT(positionMs(), 300) << "on from A's start";
    // Sets the progress timer going again after it was invalidated above; the jump from A to C at
    // 5000 depends on it.
    screen->startProgressPlay();
    got = play(5.5);
    expectStretches(got, { { 0, 5000 }, { 9000, 9500 } });
}

// The state table of the stopped, playing and paused screens, in both skins.
TEST_F(BookmarkPlayback, StatesSetTheControlsAndTheBarButtons)
{
    // What one state must show. A null `indicator` means that the indicator's image is not
    // checked.
    struct Look {
        bool playShown, playEnabled, pauseShown, pauseEnabled, stopEnabled, sliderShown, barEnabled;
        char const* indicator;
    };
    auto check = [](B& s, Look const& l) {
        EXPECT_EQ(!s.playButton->isHidden(), l.playShown);
        EXPECT_EQ(s.playButton->isEnabled(), l.playEnabled);
        EXPECT_EQ(!s.pausePlayButton->isHidden(), l.pauseShown);
        EXPECT_EQ(s.pausePlayButton->isEnabled(), l.pauseEnabled);
        EXPECT_EQ(s.stopButton->isEnabled(), l.stopEnabled);
        EXPECT_EQ(!s.progressBar2->isHidden(), l.sliderShown);
        // The two right bar buttons and the left one are gathered, since a state switches the
        // three together: on when stopped, off while playing or paused.
        auto items = s.navigationItem().rightBarButtonItems();
        items.push_back(s.navigationItem().leftBarButtonItem());
        ASSERT_EQ(items.size(), 3u);
        for (auto const& item : items) {
            // A missing item and a custom view that is not a button both end up as null and fail
            // the assertion.
            auto* b = item ? dynamic_cast<ui::Button*>(item->customView()) : nullptr;
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isEnabled(), l.barEnabled) << b->name();
        }
        if (l.indicator) {
            EXPECT_EQ(s.playRecPauseInd->image().name(), l.indicator);
        }
    };
    for (int skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        // The stored number is the reverse of the global `skin_number`: storing 0 gives skin 1. It
        // has to be stored before the screen opens.
        fnd::UserDefaults::standard().setInteger("skin_number", skin == 1 ? 0 : 1);
        writeRecordWith(12000, { 0, 5000 }, { 1 });
        auto* s = open();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(skin_number, skin);
        // Image names of skin 1 end in an extra "1", those of skin 0 have no suffix.
        std::string k = skin == 1 ? "1" : "";
        EXPECT_EQ(s->playButton->image().name(), "play_gr" + k + ".png");
        EXPECT_EQ(s->pausePlayButton->image().name(), "play_pause" + k + ".png");
        EXPECT_EQ(s->stopButton->image().name(), "stop" + k + ".png");
        EXPECT_EQ(s->addBookmarkButton->image().name(), "bookmark_add_iphone" + k + ".png");
        EXPECT_EQ(s->speedButton->image().name(), "speed1" + k + ".png");
        EXPECT_EQ(s->recordButton, nullptr) << "no recorder controls here";
        EXPECT_EQ(s->prevButton, nullptr);
        EXPECT_EQ(s->levelRecord, nullptr);

        check(*s, { true, true, false, false, false, true, true, nullptr });
        tap(s->playButton);
        // The temporary string lives until the end of this statement, so the pointer is valid
        // throughout `check`. A `Look` kept for longer would need its own string.
        check(*s, { false, false, true, true, true, true, false, ("ind_play" + k + ".png").c_str() });
        EXPECT_EQ(s->speedButton->isHidden(), false);
        EXPECT_NE(drawnText(*s->infoTrack).find("kbps"), std::string::npos);
        tap(s->pausePlayButton);
        // Paused differs from stopped in that the stop button stays on and the bar buttons stay
        // off.
        check(*s, { true, true, false, false, true, true, false, ("ind_pause" + k + ".png").c_str() });
        tap(s->stopButton);
        settle();
        check(*s, { true, true, false, false, false, true, true, nullptr });
        EXPECT_EQ(s->startPlayRoute, -1);
        EXPECT_EQ(s->currentPlayRoute, -1);
        EXPECT_EQ(s->bookmarks, nullptr);
        EXPECT_EQ(drawnText(*s->infoTrack), "");
        // The indicator fades after a stop, so its alpha is read once the fade has had time to
        // finish.
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(s->playRecPauseInd->alpha(), 0);
        EXPECT_FALSE(s->progressBar2->isHidden()) << "the selected row is shown again after the stop";

        // Without rows the play button stays off and the add button as it was.
        s->i_bookmarks.clear();
        // Switched off by hand: the stop state must not switch it on again when there are no rows.
        s->addBookmarkButton->setEnabled(false);
        s->setStopState();
        EXPECT_FALSE(s->playButton->isEnabled());
        EXPECT_FALSE(s->addBookmarkButton->isEnabled());
        leave();
        m_nav.reset();
        m_window.reset();
        m_screen.reset();
    }
}

TEST(BookmarkScreenImages, SpeedImageByRateDeviceAndSkin)
{
    struct Case {
        double rate;
        bool pad;
        int skin;
        char const* name;
    };
    // A name is built from the rate without its point, "_ipad" on the tablet and a closing "1" for
    // skin 1, so 0.5 in skin 1 gives "speed051.png". Rates without a picture, here 1.3 and 3, use
    // the one for speed 1.
    for (auto const& c : std::vector<Case> { { 0.8, false, 0, "speed08.png" }, { 0.5, false, 1, "speed051.png" },
                                             { 1.5, true, 0, "speed15_ipad.png" }, { 1.5, true, 1, "speed15_ipad1.png" },
                                             { 2, false, 0, "speed2.png" }, { 4, true, 1, "speed4_ipad1.png" },
                                             { 1.3, false, 0, "speed1.png" }, { 3, true, 1, "speed1_ipad1.png" } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(B::speedImageName(c.rate, c.pad, c.skin), c.name);
    }
}

TEST_F(BookmarkPlayback, OpensWithTheSettingsOfTheStore)
{
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool("isAdvancedMode", true);
    defaults.setBool("needToShowExtantionFile", true);
    defaults.setInteger("skin_number", 1);   // the light skin
    // Set on the shared player before opening, because the screen picks its speed image from
    // there. The last line puts the rate back for the tests that follow.
    audio().setSpeedRate(0.8);
    writeRecordWith(12000, { 0, 5000 }, {});
    auto* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->speedButton->image().name(), "speed08.png");
    EXPECT_FLOAT_EQ(s->volumeSlider->value(), 1.5f);
    EXPECT_EQ(drawnText(*s->volumeValueLable), "50%");
    EXPECT_FALSE(s->volumeSlider->isHidden());
    // The extension is part of the title because `needToShowExtantionFile` was set before the
    // screen opened.
    EXPECT_EQ(s->songLable->text(), "Rec.wav");
    // The initially selected row shows as a range even unticked.
    EXPECT_EQ(s->progressBar2->modeDisp(), 2);
    audio().setSpeedRate(1);
}

// Frames: the phone's advanced tables, the plain layouts shared with the main screen, the format line, rotation.
TEST_F(BookmarkPlayback, PhoneLayoutsPlaceTheControlsOnTheScreen)
{
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool("isAdvancedMode", true);
    // The device is chosen before the screen is opened, so the frames below belong to a portrait
    // screen 320 wide and 568 high.
    ui::Device::configure(ui::DeviceModel::Phone320x568);
    writeRecordWith(12000, { 0, 5000 }, {});
    auto* s = open();
    ASSERT_NE(s, nullptr);
    s->resize();
    EXPECT_EQ(s->playButton->frame(), (ui::Rect { 63, 413, 55, 55 }));
    EXPECT_EQ(s->speedButton->frame(), (ui::Rect { 125, 411, 70, 70 }));
    EXPECT_EQ(s->stopButton->frame(), (ui::Rect { 203, 413, 55, 55 }));
    EXPECT_EQ(s->listView->frame().height(), 88 + 174);

    // A previous audio state of 0 leaves the format line as it was; after a play it is written.
    audio().setEPreviousAudioState(kAudioStopped);
    // The previous state is 0 here, so a second layout must leave the format line empty. The
    // bitrate is set before the next one, which has to write the line.
    s->resize();
    EXPECT_EQ(drawnText(*s->infoTrack), "");
    audio().setEPreviousAudioState(kAudioPlaying);
    audio().setBitrate(128000);
    s->resize();
    EXPECT_NE(drawnText(*s->infoTrack).find("kbps"), std::string::npos);
    audio().setEPreviousAudioState(kAudioStopped);

    // Turned: the landscape form, every control inside the screen; the rows 88 high and the row selected again.
    s->listView->setRowHeight(44);
    s->listView->deselectRow(ui::IndexPath::make(0), false);
    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(s->listView->rowHeight(), 88);
    ASSERT_TRUE(s->listView->indexPathForSelectedRow());
    EXPECT_EQ(s->listView->indexPathForSelectedRow()->row, 0);
    leave();
    m_nav.reset();
    m_window.reset();
    m_screen.reset();

    for (auto model : { ui::DeviceModel::Phone320x480, ui::DeviceModel::Phone320x568, ui::DeviceModel::Phone375x667 }) {
        for (bool advanced : { true, false }) {
            defaults.setBool("isAdvancedMode", advanced);
            // The second argument turns the device to landscape, so the width read next is the
            // phone's longer side.
            ui::Device::configure(model, true);
            double W = ui::Screen::main().bounds().width();
            SCOPED_TRACE(std::to_string(W) + (advanced ? " advanced" : " plain"));
            s = open();
            ASSERT_NE(s, nullptr);
            s->resize();
            for (auto const& v : s->view()->subviews()) {
                // Hidden controls may keep any frame, and the list is left out of this check.
                if (v->isHidden() || v == s->listView)
                    continue;
                ui::Rect f = v->frame();
                EXPECT_GE(f.x(), 0) << v->name();
                EXPECT_LE(f.x() + f.width(), W) << v->name();
                EXPECT_GE(f.y(), 0) << v->name();
                EXPECT_LE(f.y() + f.height(), s->view()->bounds().height()) << v->name();
            }
            if (advanced) {
                // The table's rows, the buttons in order, and the level sliders clear of them.
                EXPECT_EQ(s->playButton->frame().y(), 165);
                EXPECT_EQ(s->speedButton->frame().y(), 161);
                EXPECT_LT(s->addBookmarkButton->frame().x(), s->playButton->frame().x());
                EXPECT_LT(s->playButton->frame().x(), s->speedButton->frame().x());
                EXPECT_LT(s->speedButton->frame().x(), s->stopButton->frame().x());
                EXPECT_LT(s->playRecPauseInd->frame().x() + 20, s->panIcon->frame().x());
                // On the 568 wide screen the title is 568 / 2 - 5 = 279 wide, and the volume label
                // below starts at 510.
                EXPECT_EQ(s->songLable->frame().width(), W / 2 - 5);
                EXPECT_GE(s->panSlider->frame().width(), 100);
                EXPECT_EQ(s->volumeValueLable->frame().x() + 50, W - 8);
            } else {
                // The plain form is the main screen's.
                std::vector<ui::Rect> mine;
                for (auto* v : std::initializer_list<ui::View*> { s->playButton.get(), s->speedButton.get(),
                                                                  s->stopButton.get(), s->songLable.get(),
                                                                  s->currentTime.get(), s->progressBar2.get() })
                    mine.push_back(v->frame());
                // The main screen is laid out now, on the same device and in the same mode, since
                // older frames could come from another setting. Both lists name the controls in
                // the same order, so they compare one to one.
                m_screen->resize();
                std::vector<ui::Rect> main;
                for (auto* v : std::initializer_list<ui::View*> { m_screen->playButton.get(), m_screen->speedButton.get(),
                                                                  m_screen->stopButton.get(), m_screen->songLable.get(),
                                                                  m_screen->currentTime.get(),
                                                                  m_screen->progressBar2.get() })
                    main.push_back(v->frame());
                EXPECT_EQ(mine, main);
            }
            leave();
            m_nav.reset();
            m_window.reset();
            m_screen.reset();
        }
    }
    // The device setting is global, so the tests that follow would otherwise inherit the last
    // model of the loop.
    ui::Device::configure(ui::DeviceModel::Phone320x480);
}

// The bookmarks screen in each skin, orientation and mode, on the phone and the tablet, drawn to PNG files.
// MURMURCASE_SCREENSHOTS names the folder they stay in (the make target's); otherwise the test's temporary one.
TEST_F(BookmarkPlayback, ScreenRendersInEverySkinOrientationAndMode)
{
    char const* env = std::getenv("MURMURCASE_SCREENSHOTS");
    // A variable that is set but empty counts as not set.
    std::string out = env && *env ? env : m_dir.path() + "/shots";
    fnd::FileManager::createDirectory(out);
    std::map<std::string, std::uint64_t> sizes;
    for (auto model : { ui::DeviceModel::Phone375x667, ui::DeviceModel::Pad768x1024 })
        for (int skin : { 1, 0 })
            for (bool landscape : { false, true })
                for (bool advanced : { false, true }) {
                    // Two devices, two skins, two orientations and two modes give 16 pictures, and
                    // the name keeps them from overwriting each other.
                    std::string name = std::string(model == ui::DeviceModel::Pad768x1024 ? "tablet" : "phone")
                        + (skin ? "-dark" : "-light") + (landscape ? "-landscape" : "-portrait")
                        + (advanced ? "-advanced" : "-plain");
                    SCOPED_TRACE(name);
                    auto& defaults = fnd::UserDefaults::standard();
                    defaults.setBool("isAdvancedMode", advanced);
                    defaults.setInteger("skin_number", skin == 1 ? 0 : 1);
                    ui::Device::configure(model, landscape);
                    writeRecordWith(12000, { 0, 5000, 9000 }, { 0, 2 });
                    auto* s = open();
                    ASSERT_NE(s, nullptr);
                    ui::Rect screen = ui::Screen::main().bounds();
                    // Window and navigation view take the size of the device just configured
                    // before the screen lays itself out, or it would be measured against old
                    // bounds.
                    m_window->setFrame(screen);
                    m_nav->view()->setFrame(screen);
                    m_nav->view()->layoutIfNeeded();
                    s->resize();
                    tap(s->playButton);
                    // Lets the playback run on, so the picture shows a moved position and the
                    // controls of the playing state.
                    fnd::RunLoop::main().runFor(1.5);
                    m_nav->view()->layoutIfNeeded();

                    // The status bar is described to the renderer separately. Its content is light
                    // on the dark skin, and it is left out when the application hides it.
                    gfx::StatusBar bar;
                    bar.hidden = ui::Application::shared().isStatusBarHidden();
                    bar.lightContent = skin == 1;
                    std::string path = out + "/bookmarks-" + name + ".png";
                    gfx::Surface shot = gfx::Renderer::render(*m_nav->view(), 2, ui::Color::blackColor(), bar);
                    ASSERT_TRUE(shot.writePng(path));
                    auto attributes = fnd::FileManager::attributes(path);
                    // Missing attributes count as size 0, so a picture that was not written fails
                    // the size check below.
                    sizes[name] = attributes ? attributes->size : 0;
                    EXPECT_GT(sizes[name], 1000u);
                    // Everything the screen shows lies inside it.
                    for (auto const& v : s->view()->subviews()) {
                        // A fully faded view does not show, so its frame does not matter here.
                        if (v->isHidden() || v->alpha() == 0)
                            continue;
                        ui::Rect f = v->frame();
                        EXPECT_LE(f.x() + f.width(), s->view()->bounds().width()) << v->name();
                        EXPECT_LE(f.y() + f.height(), s->view()->bounds().height()) << v->name();
                    }
                    // Stopped before the screen goes, because the shared player would otherwise
                    // carry its state into the next picture.
                    tap(s->stopButton);
                    leave();
                    m_nav.reset();
                    m_window.reset();
                    m_screen.reset();
                }
    ui::Device::configure(ui::DeviceModel::Phone320x480);
}
