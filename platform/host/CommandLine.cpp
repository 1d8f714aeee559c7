/*
 * Turns the program's arguments into Options in one pass from left to right. The first bad
 * argument ends the pass with exit code 2 and a message followed by the usage text, and nothing
 * parsed so far is returned.
 */
#include "host/CommandLine.h"

#include <cstdlib>

namespace host {

std::string usage()
{
    return "usage: murmurcase [--device iphone|iphone-small|ipad] [--landscape] [--scale N]\n"
           "                  [--action Record|Play] [--automation FILE|-] [FILE...]\n";
}

ParsedCommandLine parseCommandLine(std::vector<std::string> const& args)
{
    Options o;
    auto fail = [](std::string message) {
        return ParsedCommandLine { std::nullopt, "murmurcase: " + message + "\n" + usage(), 2 };
    };
    // Once "--" has set this, even an argument such as "--scale" is taken as a file name.
    bool filesOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        // Advances the loop's own index, so the value is not read again as an option. It takes
        // whatever comes next: in "--device --landscape" the second word becomes the device name
        // and is then refused as unknown.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
            o.files.push_back(a);
        } else if (a == "--") {
            filesOnly = true;
        } else if (a == "--help" || a == "-h") {
            return { std::nullopt, usage(), 0 };
        } else if (a == "--landscape") {
            o.landscape = true;
        } else if (a == "--device") {
            if (!value(&o.device))
                return fail("--device needs a name");
            if (o.device != "iphone" && o.device != "iphone-small" && o.device != "ipad")
                return fail("unknown device \"" + o.device + "\"");
        } else if (a == "--automation") {
            if (!value(&o.automation) || o.automation.empty())
                return fail("--automation needs a file or -");
        } else if (a == "--action") {
            std::string action;
            if (!value(&action))
                return fail("--action needs Record or Play");
            if (action != "Record" && action != "Play")
                return fail("unknown action \"" + action + "\"");
            o.actions.push_back(action);
        } else if (a == "--scale") {
            std::string v;
            if (!value(&v))
                return fail("--scale needs a number");
            char* end = nullptr;
            o.scale = std::strtod(v.c_str(), &end);
            // Refuses text without a number, trailing characters as in "2x", and values outside 1
            // to 4. The range test is negated so that NaN, for which both comparisons are false,
            // is refused too.
            if (end == v.c_str() || *end || !(o.scale >= 1 && o.scale <= 4))
                return fail("--scale takes a number from 1 to 4");
        } else {
            return fail("unknown option " + a);
        }
    }
    return { o, {}, 0 };
}

}
