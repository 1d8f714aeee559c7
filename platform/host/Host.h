#pragma once
#include <memory>
#include <string>

#include "host/CommandLine.h"

namespace host {

// Sets the device model, the screen and the orientation from the options; call before the app builds screens.
void configureDevice(Options const& options);

// A second start: hands this start's files and actions to the copy already running for the same sandbox.
// Answers true when that copy took them (this process has nothing more to do).
bool handOffToRunningInstance(Options const& options);

// Shows the application's key window to a person and drives it: an SDL window at the screen's size (HiDPI
// scaled), mouse as touches, the wheel as scrolling (Ctrl+wheel as a pinch), keys and text to the first responder, focus and
// minimising as the life-cycle states, closing as termination, dropped files and files from the command line
// or a second start opened in the app (copied into Documents/Inbox first), actions as quick actions, and the
// automation channel. Without a display and with automation it runs off screen. Main thread.
class Host {
public:
    explicit Host(Options options);
    ~Host();

    // Launches the application (its delegate makes the key window), shows it and runs the main loop until the
    // application terminates or automation quits. Answers the process's exit status.
    int run();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
