#pragma once
#include <cstdint>
#include <string>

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

// A capture queue status as the diagnostics show it: its four characters in single quotes when all are printable,
// else decimal when -200000 < status < 200000, else "0x%x".
std::string statusText(std::int32_t status);
// "Error: <operation> (<status>)\n"
std::string errorLine(std::string const& operation, std::int32_t status);
// Writes errorLine to standard error.
void printError(std::string const& operation, std::int32_t status);

}
