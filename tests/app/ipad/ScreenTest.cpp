/*
 * Checks the iPad screen as a whole: its start through the application delegate, the controls it
 * fills from stored settings, its popovers and the coloured remaining time. Settings pass through
 * the shared UserDefaults, and the moment of writing matters: the voice-activation setting has to
 * be there before make(), while the volume is read again by viewWillAppear(). Tests that loop drop
 * the window, navigation controller and screen at the end of a pass, so that the next make()
 * starts afresh.
 */
#include "IpadFixture.h"

#include <typeinfo>
#include <utility>
#include <vector>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/iPad/VORNMP3MurmurcaseAppDelegate_iPad.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Application.h"

namespace {

using P = VORNMP3MurmurcaseViewControlleriPad;

TEST_F(IpadTest, TheTabletDelegateStartsTheTabletScreen)
{
    // The device is chosen before the launch, because the screen is laid out for it while the
    // application starts.
    ui::Device::configure(ui::DeviceModel::Pad768x1024);
    VORNMP3MurmurcaseAppDelegate_iPad delegate;
    ui::Application::shared().setDelegate(&delegate);
    ui::Application::shared().launch();
    // Work queued by the launch is finished first and the main loop is drained after it, since
    // finished work can post back to the main loop. Checking earlier could catch a screen that is
    // half set up.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();

    ASSERT_NE(delegate.pv, nullptr);
    // typeid on the object gives its dynamic type, so this asks for exactly the tablet class; a
    // class derived from it would fail.
    EXPECT_EQ(typeid(*delegate.pv), typeid(P));
    EXPECT_EQ(delegate.naviController->topViewController(), delegate.pv);
    EXPECT_TRUE(delegate.pv->isTopWindow);
    EXPECT_EQ(delegate.pv->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskAll));
    // Shown: laid out for the tablet, stopped with the navigation bar (D = -44).
    EXPECT_EQ(delegate.pv->prevButton->frame(), (ui::Rect { 4, 822, 100, 100 }));
    // The delegate is a local object and the shared application outlives it, so the pointer is
    // taken back before the test returns.
    ui::Application::shared().setDelegate(nullptr);
}

TEST_F(IpadTest, TheVolumeShowsBeforeTheScreenAppears)
{
    struct Case { float stored; float slider; char const* label; };
    // The slider runs from 1 to 2 and the label shows the part above 1: 1.75 gives 75%. A stored 0
    // lies below that range and gives the middle, 1.5, while 2.5 is held at the top, 2.
    for (auto const& [stored, slider, label] : std::vector<Case> { { 0, 1.5f, "50%" }, { 1.75f, 1.75f, "75%" },
                                                                   { 1, 1, "0%" }, { 2.5f, 2, "100%" } }) {
        SCOPED_TRACE(stored);
        auto& s = make();
        // Stored after make(), so the values checked below come from the viewWillAppear() call
        // that follows.
        fnd::UserDefaults::standard().setFloat("volume", stored);
        s.viewWillAppear(false);
        EXPECT_FLOAT_EQ(s.volumeSlider->value(), slider);
        EXPECT_EQ(drawnText(*s.volumeValueLable), label);
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

TEST_F(IpadTest, TheVoiceActivationSwitchFollowsTheStoredSettingAtLoad)
{
    // Both values are tried, so a switch that merely kept its initial position would fail one
    // pass.
    for (bool on : { true, false }) {
        SCOPED_TRACE(on);
        // The switch is set while the screen loads, so the setting has to be stored before make().
        fnd::UserDefaults::standard().setBool("isSmartPause", on);
        auto& s = make();
        EXPECT_EQ(s.thresholdSwitch->isOn(), on);
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

// A popover opened by the screen is closed by a touch outside it (the screen agrees) or by "dissmisPopOver".
TEST_F(IpadTest, PopoversCloseByTouchOutsideAndByTheNotification)
{
    for (bool byNotification : { false, true }) {
        SCOPED_TRACE(byNotification);
        auto& s = make();
        auto content = std::make_shared<ui::ViewController>();
        s.presentPopover(content, s.currentTime->bounds(), s.currentTime.get());
        ASSERT_TRUE(s.popoverController);
        EXPECT_TRUE(s.popoverController->isPopoverVisible());
        // A touch outside asks the popover's delegate whether it may close, so the screen has to
        // be that delegate.
        EXPECT_EQ(s.popoverController->delegate(), &s);
        EXPECT_EQ(s.popoverController->contentViewController(), content.get());
        // A second reference keeps the popover alive after the screen lets go of its own, so its
        // visibility can still be read at the end.
        auto popover = s.popoverController;
        if (byNotification)
            fnd::NotificationCenter::defaultCenter().post("dissmisPopOver", nullptr);
        else
            popover->touchOutside();
        // The closing gets a second of run loop time to finish before the visibility is read.
        settle();
        fnd::RunLoop::main().runFor(1);
        EXPECT_FALSE(popover->isPopoverVisible());
        // The notification also makes the screen forget its popover. For a touch outside only the
        // visibility is checked.
        if (byNotification) {
            EXPECT_FALSE(s.popoverController);
        }
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

// The tablet's control set-up: value labels always left-aligned, the voice-activation switch shown and hidden
// with the other level controls, and both meters hidden until a state shows them.
TEST_F(IpadTest, ControlSetUpFollowsTheModeInEitherOrientation)
{
    struct Case { bool landscape, advanced; };
    for (auto const& [landscape, advanced] : std::vector<Case> { { true, true }, { false, true }, { true, false } }) {
        SCOPED_TRACE(testing::Message() << "landscape " << landscape << " advanced " << advanced);
        // Both settings are stored before make(), so the screen starts with them.
        fnd::UserDefaults::standard().setBool("isAdvancedMode", advanced);
        fnd::UserDefaults::standard().setFloat("thresholdLevel", 0.25f);
        auto& s = make(landscape);
        // The switch is put by hand into the state the mode calls for; the set-up that follows
        // must leave it that way.
        s.thresholdSwitch->setHidden(!advanced);
        s.initNewDesChangedSkin();
        EXPECT_EQ(s.thresholdSwitch->isHidden(), !advanced);
        EXPECT_TRUE(s.levelPlay->isHidden());
        EXPECT_TRUE(s.levelRecord->isHidden());
        EXPECT_EQ(s.currentTime->font().pointSize(), 27);
        EXPECT_EQ(s.songLable->font().pointSize(), 27);
        // The value labels are checked in the advanced mode only. The stored threshold 0.25 shows
        // as 25%.
        if (advanced) {
            EXPECT_EQ(drawnText(*s.thresholdValueLable), "25%");
            for (auto* label : { s.volumeValueLable.get(), s.thresholdValueLable.get() }) {
                // back() on an empty list is undefined, so the label must have a layer before its
                // last one is taken. That layer holds the drawn text.
                ASSERT_FALSE(label->layer().sublayers().empty());
                auto* text = dynamic_cast<ui::TextLayer*>(label->layer().sublayers().back().get());
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->alignmentMode(), ui::TextLayer::Alignment::Left);
            }
        }
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

}

TEST_F(IpadTest, TheLongRemainingTimeIsDrawnInTheInfoColours)
{
    auto& s = make();
    ASSERT_NE(s.remainSpaseText, nullptr);
    ui::Label& label = *s.remainSpaseText;
    // Collects the coloured pieces of text from the label's text layers in drawing order. A piece
    // without a colour of its own counts as the default colour. The layers are read at the call,
    // so it has to come after showRemainingTime().
    auto runs = [&] {
        std::vector<std::pair<std::string, ui::Color>> out;
        for (auto const& layer : label.layer().sublayers())
            if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
                for (auto const& run : text->attributedString().runs)
                    out.emplace_back(text->attributedString().text.substr(run.location, run.length),
                                     run.color.value_or(ui::Color()));
        return out;
    };
    // 3 h 31 min: the hours' "3" and "1" also stand in the minutes, yet each number is coloured in its place.
    s.showRemainingTime(211);
    // The argument is in minutes: 211 = 3 * 60 + 31.
    EXPECT_EQ(drawnText(label), "Time remains: 3 hh 31 min");
    auto const value = s.panel_color_ipad, word = s.panel_info_static_text_ipad;
    // The spaces belong to the numbers' pieces. " 3 " with its spaces does not occur within " 31
    // ", so the hours and the minutes stay apart.
    EXPECT_EQ(runs(), (std::vector<std::pair<std::string, ui::Color>> {
                          { "Time remains:", word }, { " 3 ", value }, { "hh", word }, { " 31 ", value }, { "min", word } }));
    // The short form is the label's plain text, with nothing drawn over it; so is no time at all.
    s.showRemainingTime(99);
    // 99 minutes is over an hour and still uses the short form, not 1 hh 39 min.
    EXPECT_TRUE(label.layer().sublayers().empty());
    EXPECT_EQ(label.text(), "Time remains: 99 min");
    // The long form is drawn again first, so that the call without a time has layers to remove.
    s.showRemainingTime(211);
    s.showRemainingTime(std::nullopt);
    EXPECT_TRUE(label.layer().sublayers().empty());
    EXPECT_EQ(label.text(), "");
}
