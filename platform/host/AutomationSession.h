#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "host/AutomationCommand.h"

namespace ui {
class Window;
}

namespace host {

// Carries out automation commands on the main loop, one at a time in the order given, and answers each with one
// JSON line: {"ok": true, "command": "tap", ...} or {"ok": false, "command": ..., "error": "..."}. `wait` and
// `until` let the loop run (timers, animations, input) while they wait. Main thread.
class AutomationSession {
public:
    struct Environment {
        ui::Window* window = nullptr;                                 // not owned
        std::function<ui::Window*()> currentWindow;                   // when set, asked at each command instead
        std::function<bool(std::string const& path)> screenshot;      // writes what the window shows
        std::function<void()> quit;                                   // after the answer to `quit`
        std::function<void(std::string const& line)> answer;          // one JSON line, no newline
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

    Environment m_env;
    std::deque<std::string> m_queue;
    bool m_running = false;
    bool m_ended = false;
    bool m_quit = false;
    std::function<void()> m_onDrained;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Reads lines from a file ("-": standard input) on a thread of its own and hands each to the main loop, then
// the end of input. Answers false (with `error`) when the file cannot be opened.
bool readAutomationLines(std::string const& path, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd, std::string* error);

}
