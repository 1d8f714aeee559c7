#pragma once
#include <string>

// The arithmetic of the time editor's rows: a time in milliseconds shown as hours, minutes, seconds and
// milliseconds, typed text read back into a time, which fields a duration lets the user edit, and the range length.
// Pure functions; any thread.
namespace edit {

struct TimeRow {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
};

// A slider value (ms) as its row. Only above an hour are hours counted, so exactly 3600 s reads 0 h 60 min 0 s.
TimeRow splitTime(float ms);

// The leading plain decimal number of a field's text (blanks, an optional sign, digits, an optional "." and
// digits; what follows is ignored), 0 when there is none. Never a NaN or an infinity: the value is capped far
// beyond any record, so sums of fields stay finite.
double fieldNumber(std::string const& text);

// The four fields joined into a time (ms), summed in double precision; finite, not yet clamped.
double joinFields(std::string const& hours, std::string const& minutes, std::string const& seconds,
                  std::string const& milliseconds);
// A joined time as a slider or a bookmark may hold it: within 0 ... durationMs.
float clampTime(double ms, float durationMs);
// Both at once.
float joinTime(std::string const& hours, std::string const& minutes, std::string const& seconds,
               std::string const& milliseconds, float durationMs);

// Which of the hours, minutes and seconds fields a record of `durationMs` lets the user edit (milliseconds always).
struct FieldRule {
    bool hours = true;
    bool minutes = true;
    bool seconds = true;
};
FieldRule fieldRule(float durationMs);

// Range mode takes a keystroke only when the text it leaves is empty or digits.
bool isRangeFieldText(std::string const& text);

// The range length stop - start as "h:m:s,ms" without leading zeros, its parts negative when the range is;
// `negative` tells the screen to draw it red.
struct RangeLength {
    std::string text;
    bool negative = false;
};
RangeLength rangeLength(float startMs, float stopMs);

}
