#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One line of the automation channel, parsed.
//
//   tap NAME                              a view by its name, else by its accessibility label
//   drag NAME DX DY [SECONDS]             presses on the view, moves DX, DY points away in steps, releases
//   hold NAME SECONDS                     a long press on the view
//   swipe NAME left|right|up|down         a quick swipe across the view
//   pinch NAME FACTOR                     a pinch on the view's centre (as Ctrl+wheel): what zooms there scales by
//                                         FACTOR (above 1 in, below 1 out)
//   row TABLE [SECTION:]ROW [NAME]        scrolls the row into view and taps its cell, or NAME inside the cell
//   menu TITLE                            chooses an item of the shown menu, action sheet or popover list; with
//                                         none shown, a deep press (Window::forcePress) opens the screen's menu first
//   slide NAME VALUE                      moves the slider's thumb by touches until it reads VALUE
//   type TEXT                             text to the first responder
//   alert BUTTON                          presses the button of the alert (or action sheet) on screen
//   wait SECONDS                          lets the app run
//   until NAME PROPERTY VALUE TIMEOUT     waits until the view's dumped PROPERTY reads VALUE
//   dump                                  the view tree as JSON
//   shot FILE.png                         a screenshot of the window
//   defaults KEY                          a setting's value
//   background, foreground                the window minimised and restored
//   quit
//
// Wherever a view NAME is taken, TABLE[ROW] or TABLE[SECTION:ROW] names that row's cell. A single argument is
// the rest of the line; commands of several arguments take words, where "double quotes" keep spaces together and
// a backslash escapes the next character. Blank lines and lines starting with # are no command.
struct AutomationCommand {
    enum class Kind {
        Tap, Drag, Hold, Swipe, Pinch, Row, Menu, Slide, Type, Alert, Wait, Until, Dump, Shot, Defaults, Background,
        Foreground, Quit
    };
    enum class Direction { Left, Right, Up, Down };

    Kind kind = Kind::Dump;
    std::string name;        // the view (or table); type: the text; alert, menu: the title; shot: the file;
                             // defaults: the key
    std::string property;    // until
    std::string value;       // until
    std::string inner;       // row: the view inside the cell, empty for the cell itself
    double seconds = 0;      // wait, hold, drag; until: the time-out
    double dx = 0, dy = 0;   // drag
    double number = 0;       // slide: the value; pinch: the factor
    std::int64_t section = 0, row = 0;   // row
    Direction direction = Direction::Left;   // swipe

    static char const* kindName(Kind kind);
};

struct ParsedAutomationLine {
    std::optional<AutomationCommand> command;
    std::string error;   // empty with no command: nothing to do (blank or comment)
};

ParsedAutomationLine parseAutomationLine(std::string_view line);

// A row given as ROW or SECTION:ROW (both counted from 0).
struct RowIndex {
    std::int64_t section = 0;
    std::int64_t row = 0;
};
std::optional<RowIndex> parseRowIndex(std::string_view text);

// NAME[ROW] or NAME[SECTION:ROW]: the table's name and the row; nullopt for any other name.
struct RowReference {
    std::string table;
    RowIndex index;
};
std::optional<RowReference> parseRowReference(std::string_view name);

}
