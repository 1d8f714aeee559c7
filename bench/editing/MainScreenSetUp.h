#pragma once
// The main screen over the sandbox already set, as the editing benchmarks start it: a manual main loop, fresh
// settings, the phone screen and the null sound device.
#include <memory>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"

namespace benchediting {

inline void settle()
{
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();
}

inline std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeScreen()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::UserDefaults::resetStandardForTesting();
    LibraryLocations::resetForTesting();
    ui::Device::configure(ui::DeviceModel::Phone320x480);
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Null;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    auto screen = std::make_shared<VORNMP3MurmurcaseViewControlleriPhone>(nullptr);
    screen->view()->setFrame({ 0, 0, 320, 480 });
    screen->listView->setFrame({ 0, 0, 320, 480 });
    settle();
    return screen;
}

}
