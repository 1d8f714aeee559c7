#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace e2e {

// One running murmurcase (MURMURCASE_BIN), or the program `binary` names (watchProgram() for murmurcase-watch),
// with its automation channel on a pipe and its sandbox in `home`. `env` sets further variables (MURMURCASE_AUDIO
// is "null" unless given); Display::Remove starts it with no display.
class AutomatedApp {
public:
    enum class Display { Keep, Remove };

    AutomatedApp(std::string const& home, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> env = {}, Display display = Display::Keep,
                 std::chrono::seconds answerDeadline = std::chrono::seconds(20), std::string const& binary = {});
    ~AutomatedApp();
    AutomatedApp(AutomatedApp const&) = delete;
    AutomatedApp& operator=(AutomatedApp const&) = delete;

    bool started() const { return m_pid > 0; }
    // Sends one command and waits for its one answer line; null when none came by the deadline.
    fnd::Value ask(std::string const& command);
    // The exit status once the program ended, or nullopt at the deadline.
    std::optional<int> waitForExit();
    // Quits and answers whether the program ended by itself with status 0.
    bool quit();

private:
    std::optional<std::string> readLine();

    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_exited = false;
    std::chrono::seconds m_deadline;
    std::string m_buffer;
};

std::string program();
std::string watchProgram();   // MURMURCASE_WATCH_BIN

// Standard error of this process (and of the programs it starts) into a file, for one scope.
class StderrToFile {
public:
    explicit StderrToFile(std::string const& path);
    ~StderrToFile();
    StderrToFile(StderrToFile const&) = delete;
    StderrToFile& operator=(StderrToFile const&) = delete;

private:
    int m_saved;
};

// Records from the window's buttons: waits for Record, taps it, waits `seconds` once recording, taps Stop and waits
// for the stop. False when a step failed.
bool recordFor(AutomatedApp& app, double seconds);
// Puts the list into edit mode, checks every row and taps the toolbar's send button (tapWhenReady).
// False when a step failed.
bool sendAllChecked(AutomatedApp& app);
// What a shell command prints on its standard output.
std::string outputOf(std::string const& command);
// The first view in a dumped tree with that name, or null.
fnd::Value findNamed(fnd::Value const& view, std::string const& name);
// The texts of the shown views named `name`, top to bottom on the screen (cells are not kept in row order).
std::vector<std::string> textsTopToBottom(AutomatedApp& app, std::string const& name);
// Taps the view, again every quarter second for up to five seconds while it does not take the tap yet (a bar that
// slides in); the last answer.
fnd::Value tapWhenReady(AutomatedApp& app, std::string const& name);

}
