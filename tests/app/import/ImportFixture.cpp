/*
 * Gives each import test its own world inside m_dir and takes it down again. The constructor
 * points the process-wide services at the temporary folder and resets them, and the destructor
 * removes the screen before it gives the sandbox back. In between, a test writes input files,
 * calls make() for the screen, posts an import and calls settle() before it looks at results. The
 * shared state is mostly global, so a setting that a test changes has to be reset here or it
 * reaches the next test.
 */
#include "ImportFixture.h"

#include <cstdlib>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/AudioBytes.h"
#include "ui/Alert.h"
#include "ui/Screen.h"

ImportTest::ImportTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    // Has to come before docs() is used below, since that path is taken from fnd::Locations.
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
    // Set before a screen can exist. WatchBridgeTest builds the same path for its own end of the
    // link, so the two must change together.
    VORNMP3MurmurcaseViewControlleriPhone::useWatchSocketForTesting(m_dir.path() + "/link/watchlink.sock");
    // The controller outlives a single test, so its states and format are put back to known values
    // here.
    auto& controller = VORNMP3MurmurcaseViewControlleriPhone::getAudioController();
    controller.setEAudioState(kAudioStopped);
    controller.setEPreviousAudioState(kAudioStopped);
    controller.setERecFormat(kRecFormatMP3);
    pending::calls().clear();
}

ImportTest::~ImportTest()
{
    ui::Alert::dismissAllForTesting();
    // The screen goes first, then the remaining background work is waited for while the sandbox
    // still points into m_dir. The folder object itself is destroyed after this body.
    m_screen.reset();
    VORNMP3MurmurcaseViewControlleriPhone::useWatchSocketForTesting("");
    fnd::waitUntilIdle();
    fnd::Locations::setSandboxForTesting("");
}

std::string ImportTest::docs() const
{
    return fnd::Locations::documents();
}

std::string ImportTest::inbox() const
{
    return docs() + "/Inbox";
}

std::string ImportTest::writeFile(std::string const& path, std::string const& bytes)
{
    // Creates the parent folder, so callers can name paths such as the inbox or Deleted/Work
    // without preparing them.
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
    EXPECT_TRUE(fnd::FileManager::writeAtomically(path, bytes).ok);
    return path;
}

std::string ImportTest::writeWav(std::string const& path, int ms)
{
    return writeFile(path, testing_support::silentWavBytes(ms));
}

std::string ImportTest::writeMp3(std::string const& path, int frames)
{
    return writeFile(path, testing_support::mp3FrameBytes(frames));
}

std::string ImportTest::makeM4a(std::string const& path, double seconds, int rate, int channels)
{
    // ffmpeg does not create missing folders for its output.
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
    // The container is forced with -f mp4, so the extension in the path does not matter. -y stops
    // ffmpeg from asking when the file exists. The path stands in single quotes and must not
    // contain one.
    std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(rate)
        + ":duration=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) + " -c:a aac -f mp4 '" + path
        + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

VORNMP3MurmurcaseViewControlleriPhone& ImportTest::make()
{
    // The new screen is complete before the old one is released. A test that wants them one after
    // the other resets m_screen first.
    m_screen = std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(nullptr);
    // Matches the 320x480 device set in the constructor, so the list has real rows to lay out.
    m_screen->view()->setFrame({ 0, 0, 320, 480 });
    m_screen->listView->setFrame({ 0, 0, 320, 480 });
    settle();
    return *m_screen;
}

void ImportTest::settle()
{
    // Background work is drained before the main loop, so results it hands to the main loop are
    // handled in the same call. Layout comes last, on the updated list.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
    if (m_screen && m_screen->listView)
        m_screen->listView->layoutIfNeeded();
}

// Names in the order of i_files. Needs a screen, so make() has to come first.
std::vector<std::string> ImportTest::names() const
{
    std::vector<std::string> out;
    for (auto const& item : m_screen->i_files)
        out.push_back(item->name());
    return out;
}

void ImportTest::postImport(std::string const& path)
{
    fnd::Value info;
    info.dictionary()["import"] = fnd::Value(path);
    fnd::NotificationCenter::defaultCenter().post("ImportFile", nullptr, info);
}
