/*
 * Gives each tablet test a clean process-wide state and builds the main screen on request. The
 * constructor resets the shared singletons and points them at a temporary sandbox; make() then
 * builds the controller, navigation controller and window, and settle() runs pending work and lays
 * the tree out. The destructor undoes what would outlive the test, since the audio controller,
 * application and skin number are shared by the tests in a process.
 */
#include "IpadFixture.h"

#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/AudioBytes.h"
#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Screen.h"

using P = VORNMP3MurmurcaseViewControlleriPad;

IpadTest::IpadTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    LibraryLocations::resetForTesting();
    ui::Application::resetForTesting();
    ui::Appearance::resetForTesting();
    LockScreenControls::resetForTesting();
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    // Needs the sandbox set above, because documents() is resolved inside it.
    fnd::FileManager::createDirectory(fnd::Locations::documents());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    pending::clear();
}

IpadTest::~IpadTest()
{
    // The audio controller is reached through the class, not the screen, so its state would carry
    // over into the next test.
    P::getAudioController().setEAudioState(0);
    P::getAudioController().setEPreviousAudioState(0);
    m_window.reset();
    m_nav.reset();
    m_screen.reset();
    LockScreenControls::resetForTesting();
    fnd::waitUntilIdle();
    ui::Application::resetForTesting();
    fnd::Locations::setSandboxForTesting("");
    skin_number = 1;
}

std::string IpadTest::writeWav(std::string const& name, int ms)
{
    std::string path = fnd::Locations::documents() + "/" + name;
    EXPECT_TRUE(fnd::FileManager::writeAtomically(path, testing_support::silentWavBytes(ms)).ok);
    return path;
}

P& IpadTest::make(bool landscape)
{
    ui::Device::configure(ui::DeviceModel::Pad768x1024, landscape);
    m_screen = std::make_shared<P>(nullptr);
    m_nav = std::make_shared<ui::NavigationController>(m_screen);
    m_window = std::make_shared<ui::Window>();
    m_window->setRootViewController(m_nav);
    m_window->makeKeyAndVisible();
    settle();
    return *m_screen;
}

void IpadTest::settle()
{
    // Background work is finished first because it may post to the main loop, which is drained
    // next; layout comes last to see the results.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    if (m_window)
        m_window->layoutTree();
}

void IpadTest::setBarShown(bool shown)
{
    ui::Rect screen = ui::Screen::main().bounds();
    m_nav->setNavigationBarHidden(!shown, false);
    // 64 is the 20-point status bar plus the 44-point navigation bar. On a 1024x768 screen the
    // shown bar leaves a view 704 high.
    double top = shown ? 64 : 0;
    m_screen->view()->setFrame({ 0, top, screen.width(), screen.height() - top });
}

ViewCelliPadMain* IpadTest::row(std::int64_t i)
{
    // Gives null when the list has no cell for that row or the cell is of another type.
    return dynamic_cast<ViewCelliPadMain*>(m_screen->listView->cellForRow(ui::IndexPath::make(i)));
}

std::string IpadTest::drawnText(ui::Label& label)
{
    // The first text layer wins; a label without one falls back to its plain text.
    for (auto const& layer : label.layer().sublayers())
        if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
            return text->attributedString().text;
    return label.text();
}
