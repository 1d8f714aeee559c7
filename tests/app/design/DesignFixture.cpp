/*
 * Puts the process-wide state that the design tests share back to a known start, builds the phone
 * screen inside a navigation controller, and clears up afterwards. The constructor prepares the
 * run loop, sandbox, settings and sound; a test then calls make() and may follow it with
 * setBarShown(), which needs the navigation controller that make() creates. Settings the screen
 * reads while it is built have to be stored before make().
 */
#include "DesignFixture.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Appearance.h"
#include "ui/Application.h"

DesignTest::DesignTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    LibraryLocations::resetForTesting();
    ui::Application::resetForTesting();
    ui::Appearance::resetForTesting();
    LockScreenControls::resetForTesting();
    ui::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo({});
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    fnd::FileManager::createDirectory(fnd::Locations::documents());
    // With no bus address in the environment, the remote controls stay off unless a test starts a
    // bus of its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

DesignTest::~DesignTest()
{
    VORNMP3MurmurcaseViewControlleriPhone::getAudioController().setEAudioState(0);
    VORNMP3MurmurcaseViewControlleriPhone::getAudioController().setEPreviousAudioState(0);
    // The controller shares ownership of the screen, so both go before the pending work is
    // drained; the sandbox path is cleared only after that, while nothing queued can still use it.
    m_nav.reset();
    m_screen.reset();
    LockScreenControls::resetForTesting();
    fnd::waitUntilIdle();
    fnd::Locations::setSandboxForTesting("");
    skin_number = 1;
}

VORNMP3MurmurcaseViewControlleriPhone& DesignTest::make(ui::DeviceModel model, bool landscape)
{
    ui::Device::configure(model, landscape);
    m_screen = std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(nullptr);
    m_nav = std::make_shared<ui::NavigationController>(m_screen);
    m_nav->view();
    auto& s = *m_screen;
    ui::View& root = *s.view();
    // Generic, so each outlet gets a view of its own class, taken from the shared pointer's
    // element type. An outlet the screen has already filled is kept as it is.
    auto add = [&](auto& out, char const* name) {
        if (!out) {
            out = ui::make<typename std::decay_t<decltype(out)>::element_type>();
            out->setName(name);
            root.addSubview(out);
        }
    };
    add(s.levelRecord, "levelRecord");
    add(s.levelPlay, "levelPlay");
    add(s.volumeSlider, "volumeSlider");
    add(s.panSlider, "panSlider");
    add(s.gainSlider, "gainSlider");
    add(s.shresholdSlider, "shresholdSlider");
    add(s.volumeIcon, "volumeIcon");
    add(s.panIcon, "panIcon");
    add(s.gainIcon, "gainIcon");
    add(s.thresholdIcon, "thresholdIcon");
    add(s.volumeValueLable, "volumeValueLable");
    add(s.panValueLable, "panValueLable");
    add(s.recordGainValueLable, "recordGainValueLable");
    add(s.thresholdValueLable, "thresholdValueLable");
    // The ranges the screen's resource layout gives the level controls.
    s.volumeSlider->setMinimumValue(0), s.volumeSlider->setMaximumValue(2);
    s.panSlider->setMinimumValue(-1), s.panSlider->setMaximumValue(1);
    s.gainSlider->setMinimumValue(1), s.gainSlider->setMaximumValue(20);
    s.shresholdSlider->setMinimumValue(0), s.shresholdSlider->setMaximumValue(1);
    // Background work first, then the main loop, so that whatever it posted there has run before
    // the test looks at the screen.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    return s;
}

void DesignTest::setBarShown(bool shown)
{
    ui::Rect screen = ui::Screen::main().bounds();
    m_nav->setNavigationBarHidden(!shown, false);
    // On a 320x480 screen the shown bar leaves the view at y 64 with a height of 416; hidden, it
    // takes all 480.
    double top = shown ? 64 : 0;
    m_screen->view()->setFrame({ 0, top, screen.width(), screen.height() - top });
}

std::string DesignTest::drawnText(ui::Label& label)
{
    // The first text layer wins; a label without one answers with its plain text.
    for (auto const& layer : label.layer().sublayers())
        if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
            return text->attributedString().text;
    return label.text();
}
