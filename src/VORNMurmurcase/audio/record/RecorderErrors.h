#pragma once
#include <string>

#include "audio/AudioTypes.h"

namespace rec {

// Results of the recorder's new-recording start. The continuing and appending starts answer 0 or 1.
enum StartResult : int {
    kStartSuccess = 0,
    kStartFileFailed = 1,      // also an input format the recorder cannot take
    kStartEncoderFailed = 2,
    kStartQueueFailed = 3,
    kStartOtherFailure = 4,
};

// One line of text for each result code; "" for a code that is not in the table.
char const* startResultText(int code);

// "Error: <operation> (<status>)\n", the status as its four characters in quotes, or a number.
std::string errorLine(std::string const& operation, audio::OSStatus status);
// Writes errorLine to standard error.
void printError(std::string const& operation, audio::OSStatus status);

}
