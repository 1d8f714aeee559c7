/*
 * Draws one phone reply into four labels held by reference, with a function for each state. Every
 * call decodes the reply afresh and keeps nothing. The labels hold their text between calls, so
 * what a state does not write stays visible; that is why the stopped state blanks the time
 * explicitly.
 */
#include "watch/PhoneStateLabels.h"

#include "watch/WatchDisplay.h"
#include "watch/shared/WatchProtocol.h"

namespace watch {

void drawStopped(PhoneStateLabels labels, fnd::Value const& reply)
{
    auto s = watchprotocol::readStateReply(reply);
    labels.tracklable.setText(s.trackName);
    labels.timeClockLabel.setText(timeText(s.duration));
    labels.pos.setText(positionText(s.selected, s.countTracks));
    labels.currTime.setText("");
}

void drawPlaying(PhoneStateLabels labels, fnd::Value const& reply)
{
    auto s = watchprotocol::readStateReply(reply);
    labels.tracklable.setText(s.trackName);
    labels.timeClockLabel.setText(timeText(s.duration));
    labels.currTime.setText(timeText(s.playTime));
    labels.pos.setText(positionText(s.selected, s.countTracks));
}

void drawRecording(PhoneStateLabels labels, fnd::Value const& reply)
{
    auto s = watchprotocol::readStateReply(reply);
    labels.tracklable.setText(s.trackName);
    labels.currTime.setText(timeText(s.recordedTime));
    labels.pos.setText(positionText(s.selected, s.countTracks));
}

}
