/*
 * Turns start codes and failed audio calls into readable text. printError sends exactly what
 * errorLine builds, so both give the same wording.
 */
#include "VORNMurmurcase/audio/record/RecorderErrors.h"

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
    // The switch has no default, so a value outside the enum falls through to here; the caller
    // gets an empty string, never null.
    return "";
}

std::string errorLine(std::string const& operation, audio::OSStatus status)
{
    return "Error: " + operation + " (" + audio::formatStatus(status) + ")\n";
}

void printError(std::string const& operation, audio::OSStatus status)
{
    std::fputs(errorLine(operation, status).c_str(), stderr);
}

}
