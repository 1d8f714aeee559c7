/*
 * Builds the isolated world that the main screen tests run in and gives them helpers to fill it,
 * drive it and read it. The constructor resets process-wide state and points the file locations
 * into a temporary directory; make() then creates the screen over whatever files and settings the
 * test has prepared. Background work and the manual main loop move only as far as settle() or
 * runUntil() take them, so a test calls one of these before it checks a result.
 */
#include "MainScreenFixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/AudioBytes.h"
#include "ui/Alert.h"
#include "ui/Screen.h"

MainScreenTest::MainScreenTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    // Has to come before docs() is used below, because the documents folder is looked up inside
    // the sandbox.
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    LibraryLocations::resetForTesting();
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    ui::Device::configure(ui::DeviceModel::Phone320x480);
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    fnd::FileManager::createDirectory(docs());
    // The record of calls is static and would otherwise carry counts over from the previous test.
    pending::clear();
}

MainScreenTest::~MainScreenTest()
{
    // The screen goes first and background work is waited for next, both while the sandbox is
    // still set, so late file access does not land elsewhere.
    m_screen.reset();
    fnd::waitUntilIdle();
    fnd::Locations::setSandboxForTesting("");
}

std::string MainScreenTest::docs() const
{
    return fnd::Locations::documents();
}

// The name may contain folders: for "Inbox/talk.mp3" the Inbox folder is created under the
// documents first. A failed write is reported as a test failure, and the path is returned either
// way.
std::string MainScreenTest::writeFile(std::string const& name, std::string const& bytes)
{
    std::string path = docs() + "/" + name;
    auto slash = path.rfind('/');
    fnd::FileManager::createDirectory(path.substr(0, slash));
    EXPECT_TRUE(fnd::FileManager::writeAtomically(path, bytes).ok);
    return path;
}

std::string MainScreenTest::writeWav(std::string const& name, int ms)
{
    return writeFile(name, testing_support::silentWavBytes(ms));
}

std::string MainScreenTest::writeMp3(std::string const& name, int frames)
{
    return writeFile(name, testing_support::mp3FrameBytes(frames));
}

VORNMP3MurmurcaseViewControlleriPhone& MainScreenTest::make()
{
    m_screen = std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(nullptr);
    // Asking for the view comes before the use of listView, which belongs to the loaded view.
    m_screen->view()->setFrame({ 0, 0, 320, 480 });
    m_screen->listView->setFrame({ 0, 0, 320, 480 });
    settle();
    return *m_screen;
}

void MainScreenTest::settle()
{
    // Background work may queue results on the main loop, so it is awaited before the loop is
    // drained. Layout comes last so that the rows reflect those results.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    if (m_screen && m_screen->listView)
        m_screen->listView->layoutIfNeeded();
}

ViewCelliPadMain* MainScreenTest::row(std::int64_t i)
{
    // Gives null when the table has no cell for the row or the cell is of another type, so callers
    // check before using it.
    return dynamic_cast<ViewCelliPadMain*>(m_screen->listView->cellForRow(ui::IndexPath::make(i)));
}

std::vector<std::string> MainScreenTest::names() const
{
    std::vector<std::string> out;
    for (auto const& item : m_screen->i_files)
        out.push_back(item->name());
    return out;
}

void MainScreenTest::queueRecords(std::vector<std::string> const& names)
{
    auto& s = *m_screen;
    s.mainArr.clear();
    for (auto const& n : names)
        s.mainArr.push_back(docs() + "/" + n);
    // The total and the position have to agree with mainArr: three names give a total of 3 and a
    // start at 0.
    s.countToSendInit = std::int64_t(names.size());
    s.currentSendingInit = 0;
}

bool MainScreenTest::runUntil(std::function<bool()> const& done, bool idle)
{
    // A steady clock is used so that changes of the system time cannot shorten or stretch the
    // limit.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (idle)
            fnd::waitUntilIdle();
        fnd::RunLoop::main().runFor(0.01);
        // The loop advances by its own time, so the real pause gives server and worker threads a
        // chance to make progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> MainScreenTest::alertTexts()
{
    std::vector<std::string> out;
    for (auto* a : ui::Alert::visibleAlerts())
        out.push_back(a->alertTitle() + "|" + a->alertMessage());
    return out;
}
