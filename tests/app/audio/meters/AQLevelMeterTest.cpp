/*
 * Feeds scripted tones and noise through a capture queue into an AQLevelMeter and checks what
 * comes out: bar levels, gate messages and bookmark requests. A test picks its input with
 * useDevice or takes the default, starts a queue, attaches it with setAq and advances the run loop
 * with runFor. Bars are read from the meter, gate calls from the fake screen, bookmark requests
 * from the notification center. Attaching rebuilds the bars, so references to them are taken after
 * setAq. The last test attaches no queue and compares the number of lights chosen by the recording
 * and the playback meter.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "MeterEnv.h"
#include "MeterFakes.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "graphics/Renderer.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace {

// Turns decibels into bar positions, so that the expectations below can be written as signal
// levels.
MeterTable const table;

// A sine's average power is its RMS, 3 dB below its peak.
constexpr double kSineRms = -3.0103;

// Counts the bookmark requests posted by one sender and keeps the object of the latest. The
// observer lambda captures this, so an instance has to stay where it was built.
struct BookmarkCounter {
    int count = 0;
    void const* object = nullptr;
    explicit BookmarkCounter(void const* sender)
    {
        fnd::NotificationCenter::defaultCenter().addObserver(this, AQLevelMeter::kAddSpecialBookmark,
                                                             [this](fnd::Notification const& n) {
                                                                 ++count;
                                                                 object = n.object;
                                                             },
                                                             sender);
    }
    // Removes the observer under the same key, this, that registered it. Without it a later post
    // would write into a destroyed counter.
    ~BookmarkCounter() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
};

}

// The screen is declared after the meter, so it is destroyed first, while the meter has been given
// its address.
class AQLevelMeterTest : public MeterTest {
protected:
    std::shared_ptr<AQLevelMeter> meter = std::make_shared<AQLevelMeter>(ui::Rect(0, 0, 20, 100));
    FakeMeterScreen screen;

    AQLevelMeterTest() { meter->setViewController(&screen); }
    // Runs before the members are destroyed, so detaching happens while both the meter and its
    // screen still exist.
    ~AQLevelMeterTest() override { meter->setAq(nullptr); }

    double barLevel(int i) const { return meter->subLevelMeters()[i]->level(); }
    double barPeak(int i) const { return meter->subLevelMeters()[i]->peakLevel(); }
};

// The queue has one channel but the meter has two bars, so channel numbers 0 and 1 both end up
// showing the same signal.
TEST_F(AQLevelMeterTest, MonoQueueShowsChannelZeroOnBothBarsAndStepsTheDetectorTwiceATick)
{
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    EXPECT_TRUE(meter->isTimerRunning());
    EXPECT_EQ(meter->numChanels(), 1);
    EXPECT_EQ(meter->channelNumbers(), (std::vector<int> { 0, 1 }));
    EXPECT_TRUE(queue->isLevelMeteringEnabled());
    ASSERT_EQ(meter->subLevelMeters().size(), 2u);
    // The bars were rebuilt for two channels: side by side, the second at (W / 2 + 2) / 2.
    EXPECT_EQ(meter->subLevelMeters()[1]->frame(), ui::Rect(6, 0, 4, 100));

    // One tick of 1/30 s, plus a microsecond so that rounding cannot leave the tick just out of
    // reach. The stop counter is then 2, not 1.
    runFor(1.0 / 30 + 1e-6);
    EXPECT_EQ(meter->detector().counterForLevelStop(), 2);
    runFor(0.5);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The input is a sine with a peak of -20 dB, so the level bar stands at about -23.01 dB
        // and the peak mark at -20 dB.
        EXPECT_NEAR(barLevel(i), table.ValueAt(-20 + kSineRms), 0.01);
        EXPECT_NEAR(barPeak(i), table.ValueAt(-20), 0.01);
    }
    // Compares with a list of the same length holding only false, so a single closing call fails.
    // An empty list would pass too, which is why the next check asks for at least one call.
    EXPECT_EQ(screen.gateCalls, std::vector<bool>(screen.gateCalls.size(), false)) << "speech closed the gate";
    EXPECT_FALSE(screen.gateCalls.empty());
}

TEST_F(AQLevelMeterTest, VoiceActivationOffMovesTheBarsOnly)
{
    screen.smartPause = false;
    // One second of tone, then -60 dB for the rest of the run. With voice activation on, this
    // quiet stretch would advance the stop counter and close the gate.
    useDevice({ sine(1, -20), sine(0, -60) });
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    runFor(3);
    EXPECT_GT(barLevel(0), 0);
    EXPECT_EQ(meter->detector().counterForLevelStop(), 0);
    EXPECT_EQ(meter->detector().counterForLevelStart(), 0);
    EXPECT_TRUE(screen.gateCalls.empty());
}

TEST_F(AQLevelMeterTest, SilenceClosesTheGateSpeechOpensItAndALongSilenceAsksForABookmark)
{
    // The meter was already built by the fixture, so this shows that the interval is picked up
    // after construction.
    fnd::UserDefaults::standard().setInteger("bookmarkInterval", 60);
    // Silence runs from 2 s to 72 s and again from 74 s to 94 s. The final entry, with duration 0,
    // covers the rest of the run.
    useDevice({ noise(2, -15), noise(70, -40), noise(2, -15), noise(20, -40), noise(0, -15) });
    BookmarkCounter bookmarks(meter.get());
    std::vector<std::pair<double, bool>> gate;   // time, closed: each change
    screen.onGate = [&](bool closed) {
        // Keeps changes only. Opening calls before the first closing are skipped, so the calls
        // false, false, true, true, false leave two entries: closed, then open.
        if (gate.empty() ? closed : gate.back().second != closed)
            gate.emplace_back(fnd::RunLoop::main().now(), closed);
    };
    double const start = fnd::RunLoop::main().now();
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    EXPECT_EQ(meter->intervalBookmark(), 60);

    runFor(2.6);
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_TRUE(gate[0].second);
    // The sound drops at 2 s and the gate closes about 0.45 s later, so a short dip in speech does
    // not close it.
    EXPECT_NEAR(gate[0].first - start, 2.45, 0.1);
    // Brings the clock to 72 s, the very end of the silence. The interval of 60 s has long passed,
    // yet nothing is posted: the request comes when speech opens the gate, not when the interval
    // runs out.
    runFor(72 - 2.6);
    EXPECT_EQ(bookmarks.count, 0);
    runFor(0.2);
    ASSERT_EQ(gate.size(), 2u);
    EXPECT_FALSE(gate[1].second);
    EXPECT_NEAR(gate[1].first - start, 72.05, 0.1);
    EXPECT_EQ(bookmarks.count, 1);
    EXPECT_EQ(bookmarks.object, meter.get());
    // A silence of 20 s, shorter than the interval, asks for nothing.
    runFor(30);
    // The second silence adds one closing and one opening to the two changes already recorded,
    // which makes four.
    EXPECT_EQ(gate.size(), 4u);
    EXPECT_EQ(bookmarks.count, 1);
}

// A recording paused in a silence and resumed: the silence counts from the moment the queue is attached again.
TEST_F(AQLevelMeterTest, SilenceAcrossAPauseIsMeasuredFromTheAttaching)
{
    fnd::UserDefaults::standard().setInteger("bookmarkInterval", 20);
    // The sound returns at 59 s. The meter is attached for 14 s, detached for 30 s and attached
    // again at 44 s, which leaves 15 s of silence: below the interval of 20 s, while the whole 57
    // s would exceed it.
    useDevice({ noise(2, -15), noise(57, -40), noise(0, -15) });
    BookmarkCounter bookmarks(meter.get());
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    runFor(14);
    ASSERT_FALSE(screen.gateCalls.empty());
    EXPECT_TRUE(screen.gateCalls.back());
    meter->setAq(nullptr);
    runFor(30);
    meter->setAq(queue.get());
    // Attaching clears both counters but keeps the stopped state, so the detector still knows that
    // it is inside a silence and can report its end.
    EXPECT_EQ(meter->detector().counterForLevelStop(), 0);
    EXPECT_EQ(meter->detector().counterForLevelStart(), 0);
    EXPECT_TRUE(meter->detector().wasStopped());
    runFor(15 + 2);
    EXPECT_FALSE(screen.gateCalls.back());
    EXPECT_EQ(bookmarks.count, 0) << "the 57 s silence was measured across the pause";
    // The same silence without the pause asks for the bookmark.
    meter->setAq(nullptr);
    // The counterpart with no break: 21 s of silence is just over the interval of 20 s, so one
    // request must follow. The run of 25 s reaches past the return of the sound at 23 s.
    useDevice({ noise(2, -15), noise(21, -40), noise(0, -15) });
    auto again = startQueue(1);
    meter->setAq(again.get());
    runFor(25);
    EXPECT_EQ(bookmarks.count, 1);
    meter->setAq(nullptr);
}

// No interval is stored here, so the meter falls back to its own value.
TEST_F(AQLevelMeterTest, IntervalDefaultsTo1800)
{
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    EXPECT_EQ(meter->intervalBookmark(), 1800);
}

// A factor of 10 is 20 dB. With a fixed input gain the -40 dB sine shows a peak of -20 dB and a
// level of about -23.01 dB; with a settable gain it stays at -40 and -43.01 dB.
TEST_F(AQLevelMeterTest, SoftwareGainIsAddedUnlessTheInputGainIsSettable)
{
    for (bool settable : { false, true }) {
        SCOPED_TRACE(settable);
        audio::DeviceProperties properties;
        properties.inputGainSettable = settable;
        useDevice({ sine(0, -40) }, properties);
        kOEF = 10;
        auto queue = startQueue(1);
        meter->setAq(queue.get());
        runFor(0.5);
        EXPECT_EQ(meter->isGainSettable(), settable);
        double const shown = -40 + kSineRms + (settable ? 0 : 20);
        EXPECT_NEAR(barLevel(0), table.ValueAt(float(shown)), 0.01);
        EXPECT_NEAR(barPeak(0), table.ValueAt(float(-40 + (settable ? 0 : 20))), 0.01);
        // Detaches and drops the queue before the next pass replaces the device.
        meter->setAq(nullptr);
        queue.reset();
    }
}

TEST_F(AQLevelMeterTest, FailedLevelQueryZeroesTheBarsAndSendsNoGateMessage)
{
    useDevice({ sine(0, -60) }, {}, { { audio::QueueCall::LevelQuery, audio::kErrInjected, 0 } });
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    // Raises the bar by hand, so that the zero checked below must come from the failed query.
    meter->subLevelMeters()[0]->setLevel(0.5);
    testing::internal::CaptureStdout();
    // Three ticks of 1/30 s, hence exactly three messages: the failure is reported on each tick,
    // not just once.
    runFor(3.0 / 30 + 1e-6);
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ERROR: metering failed\nERROR: metering failed\nERROR: metering failed\n");
    EXPECT_EQ(barLevel(0), 0);
    EXPECT_EQ(barLevel(1), 0);
    // The -60 dB input would close the gate well within 2 s if levels arrived. A failed query must
    // not be taken for silence.
    runFor(2);
    EXPECT_TRUE(screen.gateCalls.empty()) << "silence closed the gate without a level";
}

TEST_F(AQLevelMeterTest, FailedEnablingKeepsTheChannelsAndTheTimer)
{
    // The injected error hits the property call that switches metering on, so no channel setup
    // follows. A mono queue would otherwise give channels 0 and 1 and a count of 1.
    useDevice({ sine(0, -20) }, {}, { { audio::QueueCall::SetProperty, audio::kErrInjected, 0 } });
    auto queue = startQueue(1);
    testing::internal::CaptureStderr();
    meter->setAq(queue.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: couldn't enable metering ('tst!')\n");
    EXPECT_EQ(meter->aq(), queue.get());
    EXPECT_TRUE(meter->isTimerRunning());
    EXPECT_EQ(meter->channelNumbers(), std::vector<int> { 0 });
    EXPECT_EQ(meter->numChanels(), 0);
}

TEST_F(AQLevelMeterTest, DetachedBarsFallToZeroAndTheTimerStops)
{
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    runFor(0.2);
    // Sets a known height for the fall, whatever the input had shown.
    for (auto const& bar : meter->subLevelMeters()) {
        bar->setLevel(0.7);
        bar->setPeakLevel(0.7);
    }
    meter->setAq(nullptr);
    EXPECT_TRUE(meter->isTimerRunning());
    // The peak mark falls by 0.7 a second, so after 0.9 s it stands at 0.07, while the level is
    // already near zero.
    runFor(0.9);
    EXPECT_NEAR(barLevel(0), 0, 0.03);
    EXPECT_NEAR(barPeak(0), 0.7 - 0.7 * 0.9, 0.03);
    EXPECT_TRUE(meter->isTimerRunning());
    // Completes the second that the peak needs to reach zero and adds two ticks, in which the
    // timer finds nothing left to lower and stops.
    runFor(0.1 + 2.0 / 30);
    EXPECT_EQ(barPeak(0), 0);
    EXPECT_EQ(barPeak(1), 0);
    EXPECT_FALSE(meter->isTimerRunning());
}

TEST_F(AQLevelMeterTest, InTheBackgroundTheDetectorRunsButNothingIsRedrawn)
{
    screen.inBackground = true;
    useDevice({ sine(1, -20), sine(0, -60) });
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    // Read after attaching, because setAq rebuilds the bars and a count taken earlier would belong
    // to a bar that is gone.
    unsigned const drawn = meter->subLevelMeters()[0]->displayGeneration();
    runFor(2);
    EXPECT_EQ(meter->subLevelMeters()[0]->displayGeneration(), drawn);
    EXPECT_GT(barLevel(0), 0);
    ASSERT_FALSE(screen.gateCalls.empty());
    EXPECT_TRUE(screen.gateCalls.back());
}

TEST_F(AQLevelMeterTest, ASteadyLevelRedrawsNothingAndAStepRedrawsTheBars)
{
    useDevice({ sine(1, -20), sine(0, -60) });
    auto queue = startQueue(1);
    meter->setAq(queue.get());
    auto const& bar = *meter->subLevelMeters()[0];
    runFor(0.5);
    // Draws the meter once, so that later levels are compared with a picture already shown.
    gfx::Renderer::render(*meter, 1, ui::Color::blackColor());
    unsigned const drawn = bar.displayGeneration();
    // Ends at 0.8 s, still inside the one second tone. The next run ends at 1.3 s, after the step
    // to -60 dB.
    runFor(0.3);
    EXPECT_EQ(bar.displayGeneration(), drawn) << "a steady tone marked the bar again";
    runFor(0.5);
    EXPECT_GT(bar.displayGeneration(), drawn) << "the fall to -60 dB did not mark the bar";
    EXPECT_NEAR(bar.level(), table.ValueAt(-60 + kSineRms), 0.01);
}

TEST_F(AQLevelMeterTest, StereoQueueShowsEachChannelOnItsBar)
{
    audio::DeviceProperties properties;
    properties.inputChannels = 2;
    useDevice({ sine(0, -10) }, properties);
    auto queue = startQueue(2);
    meter->setAq(queue.get());
    EXPECT_EQ(meter->numChanels(), 2);
    runFor(0.3);
    EXPECT_NEAR(barLevel(0), table.ValueAt(-10 + kSineRms), 0.01);
    EXPECT_NEAR(barLevel(1), table.ValueAt(-10 + kSineRms), 0.01);
    // A channel the table does not hold ends the bars: nothing handled is a failure.
    meter->setChannelNumbers({ 5, 1 });
    testing::internal::CaptureStdout();
    runFor(1.0 / 30 + 1e-6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: metering failed\n");
}

// The gate's open and close level of the default threshold, measured through the capture queue's metering.
TEST_F(AQLevelMeterTest, OpenAndCloseLevelsOfASteadySine)
{
    struct Case {
        double peakDbfs;
        bool closed;
    };
    // The limit lies between peaks of -30 and -31 dB, which for a sine are levels of about -33.01
    // and -34.01 dB.
    for (auto const& [peak, closed] : std::vector<Case> { { -20, false }, { -30, false }, { -31, true }, { -45, true } }) {
        SCOPED_TRACE(peak);
        useDevice({ sine(0, peak) });
        auto queue = startQueue(1);
        // The screen is shared by all passes, so calls left from the pass before could otherwise
        // satisfy the check on the last call.
        screen.gateCalls.clear();
        meter->setAq(queue.get());
        runFor(2);
        ASSERT_FALSE(screen.gateCalls.empty());
        EXPECT_EQ(screen.gateCalls.back(), closed);
        meter->setAq(nullptr);
        queue.reset();
    }
}

TEST(MeterLights, FollowDeviceOrientationAndMode)
{
    struct Case {
        ui::DeviceModel model;
        ui::InterfaceOrientation orientation;
        bool advanced;
        bool bookmarks;
        std::uint64_t recording;
        std::uint64_t playback;
    };
    using O = ui::InterfaceOrientation;
    using M = ui::DeviceModel;
    // In these rows phone bars held upright have 35 lights in either mode. Lying down, advanced
    // mode cuts them to 24, and otherwise the count follows the screen, 54 or 64. On the bookmarks
    // screen the two meters differ.
    for (auto const& c : std::vector<Case> {
             { M::Pad768x1024, O::LandscapeLeft, false, false, 21, 21 },
             { M::Pad768x1024, O::Portrait, true, false, 27, 27 },
             { M::Phone320x480, O::LandscapeRight, true, false, 24, 24 },
             { M::Phone320x480, O::PortraitUpsideDown, true, false, 35, 35 },
             { M::Phone320x480, O::LandscapeLeft, false, false, 54, 54 },
             { M::Phone375x667, O::LandscapeLeft, false, false, 64, 64 },
             { M::Phone320x480, O::Portrait, false, false, 35, 35 },
             // The bookmarks screen keeps the long bars on the playback meter.
             { M::Phone320x480, O::LandscapeLeft, true, true, 24, 54 },
             { M::Phone375x667, O::LandscapeLeft, true, true, 24, 64 },
         }) {
        SCOPED_TRACE(testing::Message() << int(c.model) << " " << int(c.orientation) << " " << c.advanced);
        // There is no fixture here, so each row resets the shared run loop and application itself,
        // then sets the device and the orientation before any meter is built.
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Device::configure(c.model);
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        FakeMeterScreen screen;
        screen.advancedMode = c.advanced;
        screen.bookmarkScreen = c.bookmarks;
        // Keeps the fake screen's height in step with the configured model.
        screen.screenHeight = ui::Screen::main().portraitSize().height;
        AQLevelMeter recording({ 0, 0, 200, 12 });
        recording.setViewController(&screen);
        // Nothing is attached in this test, so the refresh that settles the number of lights is
        // called directly.
        recording.InvalidateAll();
        CALevelMeter playback({ 0, 0, 200, 12 });
        playback.setViewController(&screen);
        playback.InvalidateAll();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(recording.subLevelMeters()[i]->numLights(), c.recording);
            EXPECT_EQ(playback.subLevelMeters()[i]->numLights(), c.playback);
        }
    }
}
