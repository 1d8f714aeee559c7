#pragma once
#include <optional>
#include <string>
#include <vector>

namespace host {

// What the program was started with.
struct Options {
    std::string device = "iphone";     // iphone (375x667), iphone-small (320x480), ipad (768x1024), watch (156x195)
    std::string windowTitle = "VORN Murmurcase";
    bool landscape = false;
    double scale = 0;                  // pixels a point in the window; 0: from the display (HiDPI)
    std::string automation;            // a command file, "-" for standard input, "" for none
    std::vector<std::string> files;    // files to open in the app
    std::vector<std::string> actions;  // quick actions: "Record", "Play"
};

struct ParsedCommandLine {
    std::optional<Options> options;    // nullopt: print `message` and exit with `exitCode`
    std::string message;
    int exitCode = 0;
};

// Parses argv[1...]: --automation FILE|-, --device NAME, --landscape, --scale N, --action Record|Play (repeatable),
// --help; everything else is a file to open ("--" ends the options).
ParsedCommandLine parseCommandLine(std::vector<std::string> const& args);
std::string usage();

}
