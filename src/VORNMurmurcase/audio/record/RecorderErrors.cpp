#include "VORNMurmurcase/audio/record/RecorderErrors.h"

#include <cctype>
#include <cstdio>

namespace rec {

char const* startResultText(int code)
{
    switch (code) {
    case kStartSuccess: return "success";
    case kStartFileFailed: return "the record file could not be opened, or the input format is not supported";
    case kStartEncoderFailed: return "the MP3 encoder could not be created";
    case kStartQueueFailed: return "an audio queue call failed";
    case kStartOtherFailure: return "the recording could not be started";
    }
    return "";
}

std::string statusText(std::int32_t status)
{
    std::uint32_t const u = std::uint32_t(status);
    char c[4] = { char(u >> 24), char(u >> 16), char(u >> 8), char(u) };
    bool printable = true;
    for (char ch : c)
        printable = printable && std::isprint(static_cast<unsigned char>(ch));
    char buf[32];
    if (printable)
        std::snprintf(buf, sizeof buf, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else if (status > -200000 && status < 200000)
        std::snprintf(buf, sizeof buf, "%d", int(status));
    else
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(u));
    return buf;
}

std::string errorLine(std::string const& operation, std::int32_t status)
{
    return "Error: " + operation + " (" + statusText(status) + ")\n";
}

void printError(std::string const& operation, std::int32_t status)
{
    std::fputs(errorLine(operation, status).c_str(), stderr);
}

}
