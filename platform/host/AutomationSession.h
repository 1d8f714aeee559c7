#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "host/AutomationCommand.h"

namespace ui {
class View;
class Window;
}

namespace host {

// Carries out automation commands on the main loop, one at a time in the order given, and answers each with one
// JSON line: {"ok": true, "command": "tap", ...} or {"ok": false, "command": ..., "error": "..."}. `wait`,
// `until` and the timed gestures (drag, hold, swipe) let the loop run (timers, animations, input) meanwhile.
// Gestures enter through the window's touch entry points, as the mouse's do, and reach only views that are
// shown: not hidden or transparent (nor any ancestor), inside the window; of several with one name, the
// frontmost. Main thread.
class AutomationSession {
public:
    struct Environment {
        ui::Window* window = nullptr;                                 // not owned
        std::function<ui::Window*()> currentWindow;                   // when set, asked at each command instead
        std::function<bool(std::string const& path)> screenshot;      // writes what the window shows
        std::function<void()> quit;                                   // after the answer to `quit`
        std::function<void(std::string const& line)> answer;          // one JSON line, no newline
        std::function<void()> background;                             // the window minimised
        std::function<void()> foreground;                             // the window restored and focused
    };

    explicit AutomationSession(Environment environment);
    ~AutomationSession();

    void submit(std::string line);
    // No more lines will come; `onDrained` runs once every queued command has been answered.
    void endOfInput(std::function<void()> onDrained);
    bool isBusy() const { return m_running || !m_queue.empty(); }

private:
    // The window the commands act on: the one shown now (a lock window may cover the app's).
    ui::Window* window() const { return m_env.currentWindow ? m_env.currentWindow() : m_env.window; }
    void next();
    void run(AutomationCommand const& command);
    void finish(AutomationCommand const& command, fnd::Dictionary fields);
    void fail(AutomationCommand const& command, std::string error);
    void checkUntil(AutomationCommand command, double deadline);
    void continueLater();

    struct TouchStep;
    void runTouches(AutomationCommand const& command, ui::View& target, std::vector<TouchStep> steps,
                    fnd::Dictionary fields);
    void touchStep(AutomationCommand command, std::weak_ptr<ui::View> target,
                   std::shared_ptr<std::vector<TouchStep>> steps, std::size_t index, fnd::Dictionary fields);
    void slide(AutomationCommand const& command);
    void chooseMenuItem(AutomationCommand const& command);
    void tapRow(AutomationCommand const& command);

    Environment m_env;
    std::deque<std::string> m_queue;
    bool m_running = false;
    bool m_ended = false;
    bool m_quit = false;
    std::function<void()> m_onDrained;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::weak_ptr<ui::View> m_touching;   // the window a timed gesture has a finger down on
};

// Reads lines from a file ("-": standard input) on a thread of its own and hands each to the main loop, then
// the end of input. Answers false (with `error`) when the file cannot be opened.
bool readAutomationLines(std::string const& path, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd, std::string* error);

}
