#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One line of the automation channel, parsed.
//
//   tap NAME                              a view by its name, else by its accessibility label
//   type TEXT                             text to the first responder
//   alert BUTTON                          presses the button of the alert (or action sheet) on screen
//   wait SECONDS                          lets the app run
//   until NAME PROPERTY VALUE TIMEOUT     waits until the view's dumped PROPERTY reads VALUE
//   dump                                  the view tree as JSON
//   shot FILE.png                         a screenshot of the window
//   defaults KEY                          a setting's value
//   quit
//
// A single argument is the rest of the line; `until` takes words, where "double quotes" keep spaces together and
// a backslash escapes the next character. Blank lines and lines starting with # are no command.
struct AutomationCommand {
    enum class Kind { Tap, Type, Alert, Wait, Until, Dump, Shot, Defaults, Quit };

    Kind kind = Kind::Dump;
    std::string name;        // tap, until: the view; type: the text; alert: the button; shot: the file; defaults: key
    std::string property;    // until
    std::string value;       // until
    double seconds = 0;      // wait; until: the time-out

    static char const* kindName(Kind kind);
};

struct ParsedAutomationLine {
    std::optional<AutomationCommand> command;
    std::string error;   // empty with no command: nothing to do (blank or comment)
};

ParsedAutomationLine parseAutomationLine(std::string_view line);

}
