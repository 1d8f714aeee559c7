#pragma once
#include "foundation/Value.h"
#include "watch/kit/WatchKit.h"

namespace watch {

// The four labels the main screen and the glance draw the phone's state into.
struct PhoneStateLabels {
    wk::InterfaceLabel& tracklable;
    wk::InterfaceLabel& timeClockLabel;
    wk::InterfaceLabel& currTime;
    wk::InterfaceLabel& pos;
};

// Stopped: the selected record's name, its length and the place in the list; no time.
void drawStopped(PhoneStateLabels labels, fnd::Value const& reply);
// Playing: the record's name, its length, the position and the place.
void drawPlaying(PhoneStateLabels labels, fnd::Value const& reply);
// Recording: the file's name, the recorded time and the place; the length keeps what it showed.
void drawRecording(PhoneStateLabels labels, fnd::Value const& reply);

}
