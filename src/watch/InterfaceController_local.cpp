// The main screen's local half: updateNoReachable, setNewUI, upLocal, downLocal, recordings.
#include "watch/InterfaceController.h"

#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "watch/WatchDisplay.h"

namespace watch {

WatchRecordings& InterfaceController::recordings()
{
    if (!m_recordings)
        m_recordings = std::make_unique<WatchRecordings>(fnd::Locations::appGroup());
    return *m_recordings;
}

void InterfaceController::updateNoReachable()
{
    stopUpdateTimer();
    tracks = recordings().list();
    if (!tracks.empty()) {
        if (currentWatchTrack < 0 || currentWatchTrack >= int(tracks.size()))
            currentWatchTrack = 0;
        auto const& shown = tracks[std::size_t(currentWatchTrack)];
        setNewUI(shown.name, shown.duration);
        return;
    }
    tracklable->setText("");
    currTime->setText("");
    pos->setText("");
    timeClockLabel->setText("");
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    playButt->setEnabled(false);
    recordButton->setEnabled(true);
    inicatorImage->setImageNamed("");
}

void InterfaceController::setNewUI(std::string const& name, double durationTr)
{
    timeClockLabel->setText(timeText(durationTr));
    std::string fileName = name + ".mp4";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (fnd::Locale::compare(tracks[i].name, name) == 0) {
            pos->setText(positionText(std::int64_t(i), std::int64_t(tracks.size())));
            currentWatchTrack = int(i);
            // Each entry plays from its own file, whatever the case of its extension.
            fileName = tracks[i].fileName;
            break;
        }
    }
    tracklable->setText(name);
    lastRecordingURL = recordings().pathOf(fileName);
    auto buttons = localListButtons(std::int64_t(tracks.size()), currentWatchTrack);
    upButton->setEnabled(buttons.up);
    downButton->setEnabled(buttons.down);
    playButt->setEnabled(buttons.play);
    inicatorImage->setImageNamed("");
}

void InterfaceController::upLocal()
{
    --currentWatchTrack;
    if (!tracks.empty() && currentWatchTrack >= 0 && currentWatchTrack < int(tracks.size()))
        setNewUI(tracks[std::size_t(currentWatchTrack)].name, tracks[std::size_t(currentWatchTrack)].duration);
}

void InterfaceController::downLocal()
{
    ++currentWatchTrack;
    if (!tracks.empty() && currentWatchTrack >= 0 && currentWatchTrack < int(tracks.size()))
        setNewUI(tracks[std::size_t(currentWatchTrack)].name, tracks[std::size_t(currentWatchTrack)].duration);
}

}
