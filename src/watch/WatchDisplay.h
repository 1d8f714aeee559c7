#pragma once
#include <cstdint>
#include <string>

// The texts and button rules the watch's screens draw with. No state; any thread.
namespace watch {

// A time in seconds: "%02d:%02d:%02d" above an hour, else "%d:%02d" (exactly 3600 s reads 60:00). A negative,
// non-finite or implausibly large time reads 0:00.
std::string timeText(double seconds);
// "%d/%d" with the selected index + 1 and the count.
std::string positionText(std::int64_t selected, std::int64_t count);

struct ListButtons {
    bool up = false;
    bool down = false;
};
// The phone's list: up is off at the first row or for an empty list, down at the last row or for an empty list.
ListButtons phoneListButtons(std::int64_t count, std::int64_t selected);

struct LocalButtons {
    bool up = false;
    bool down = false;
    bool play = false;
};
// The watch's own list: nothing for none, play only for one, then up unless first and down unless last.
LocalButtons localListButtons(std::int64_t count, std::int64_t index);

}
