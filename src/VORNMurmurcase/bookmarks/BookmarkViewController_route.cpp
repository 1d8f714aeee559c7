// Route playback on the bookmarks screen: playButtonAction, startProgressPlay, stopProgressPlay,
// updatePlayProgressTime, needSwitchForRoutePlay, howToPlayList, sliderUp, updateAppendTimes, reselectItem,
// showRowOnSlider, checkBoxViewChangedState, selectItem, selectItemWithoutScroll, nextTickedRow, jumpTo,
// endLikeFreePlay.
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/Analytics.h"
#include "audio/Player.h"
#include "foundation/Format.h"

using B = BookmarkViewController;

namespace {

constexpr double kProgressInterval = 0.01;
// A stretch that runs to the end of the record is left this much earlier, before the player reaches the end.
constexpr float kEndMargin = 100;

}

// --- Selection ----------------------------------------------------------------------------------------------------

void B::selectItem(std::int64_t row)
{
    if (!isRow(row) || !listView)
        return;
    selected = row;
    listView->selectRow(ui::IndexPath::make(row), true, ui::ScrollPosition::Top);
}

void B::selectItemWithoutScroll(std::int64_t row)
{
    if (!isRow(row) || !listView)
        return;
    selected = row;
    listView->selectRow(ui::IndexPath::make(row), true, ui::ScrollPosition::None);
}

void B::showRowOnSlider(std::int64_t row, bool asRange)
{
    if (!progressBar2 || !isRow(row))
        return;
    auto const& item = i_bookmarks[std::size_t(row)];
    auto& s = *progressBar2;
    s.setEnabled(true);
    s.setHidden(false);
    s.reinit();
    s.setMinValue(0);
    s.setMaxValue(1);
    s.setCurrentProgressValue(0);
    s.setLeftAndRight(1, 1);
    s.setMinValue(0);
    s.setMaxValue(fullTime);
    if (asRange) {
        // This order passes the slider's rule that each end is clamped against the other.
        s.setRightValue(fullTime);
        s.setLeftValue(fullTime);
        s.setLeftValue(item.startTime);
        s.setRightValue(item.stopTime);
        s.setDisplayMode(2);
    } else {
        s.setLeftValue(0);
        s.setRightValue(s.maxValue());
        s.setCurrentProgressValue(item.startTime);
        s.setDisplayMode(0);
    }
    updateAppendTimes();
}

void B::reselectItem()
{
    if (isRow(selected))
        showRowOnSlider(selected, i_bookmarks[std::size_t(selected)].needToPlay);
}

void B::updateAppendTimes()
{
    if (!isRow(selected) || !progressBar2 || !currentTime)
        return;
    auto const& s = *progressBar2;
    std::string text = s.modeDisp() == 2
        ? bm::bookmarkTimeText(float(s.leftValue())) + fnd::stringWithFormat("-%@", bm::bookmarkTimeText(float(s.rightValue())))
        : bm::bookmarkTimeText(float(s.currentProgressValue()));
    currentTime->setText(text);
}

void B::checkBoxViewChangedState(ui::Switch& box)
{
    if (!listView)
        return;
    for (ui::View* v = box.superview(); v; v = v->superview()) {
        auto* owner = dynamic_cast<ui::TableViewCell*>(v);
        if (!owner)
            continue;
        for (std::size_t i = 0; i < i_bookmarks.size(); ++i)
            if (listView->cellForRow(ui::IndexPath::make(std::int64_t(i))) == owner) {
                i_bookmarks[i].needToPlay = box.isOn();
                if (std::int64_t(i) == selected)
                    showRowOnSlider(selected, box.isOn());
                return;
            }
        return;
    }
}

// --- Playing ------------------------------------------------------------------------------------------------------

void B::playButtonAction(ui::Control*)
{
    bookmarks = &i_bookmarks;
    if (!isRow(selected))
        return;
    startPlayRoute = currentPlayRoute = std::int32_t(selected);
    fnd::Analytics::logEvent(fnd::stringWithFormat("%@ %d", "PlayBK", std::int64_t(selected)));
    // The slider shows the row that plays (the rows may have moved under the selection since it was shown).
    if (getAudioController().eAudioState() == kAudioStopped)
        showRowOnSlider(selected, i_bookmarks[std::size_t(selected)].needToPlay);
    getAudioController().play(audioFilePath, i_bookmarks[std::size_t(selected)].startTime / 1000);
}

void B::startProgressPlay()
{
    stopProgressPlay();
    progressTimer2 = fnd::Timer::scheduled(kProgressInterval, true, [this](fnd::Timer&) { updatePlayProgressTime(); });
}

void B::stopProgressPlay()
{
    fnd::invalidate(progressTimer2);
}

void B::updatePlayProgressTime()
{
    auto& audio = getAudioController();
    needSwitchForRoutePlay(audio.getCurrentPlayDuration() * 1000);
    // Read again: after a jump the position read before it is the old stretch's.
    float const p = audio.getCurrentPlayDuration() * 1000;
    if (fnd::isRunning(progressTimer2) && progressBar2) {
        if (progressBar2->modeDisp() == 2)
            progressBar2->setLeftValue(p);
        else if (needUpdateSlider)
            progressBar2->setCurrentProgressValue(p);
    }
    updateAppendTimes();
}

std::int64_t B::nextTickedRow(std::int64_t row) const
{
    for (std::int64_t j = row + 1; j < std::int64_t(i_bookmarks.size()); ++j)
        if (i_bookmarks[std::size_t(j)].needToPlay)
            return j;
    return -1;
}

void B::jumpTo(std::int64_t row)
{
    auto const& item = i_bookmarks[std::size_t(row)];
    getAudioController().setplayTime(item.startTime / 1000);
    selectItem(row);
    currentPlayRoute = std::int32_t(row);
    if (progressBar2) {
        progressBar2->setRightValue(fullTime);
        progressBar2->setLeftValue(fullTime);
        progressBar2->setLeftValue(item.startTime);
        progressBar2->setRightValue(item.stopTime);
    }
    updateAppendTimes();
}

void B::endLikeFreePlay()
{
    getAudioController().stop();
    stopProgressPlay();
    stopProgressRecord();
}

bool B::needSwitchForRoutePlay(float p)
{
    if (startPlayRoute == -1 || !bookmarks)
        return false;
    // Rows deleted or reloaded under a running route: it ends as a free play ends.
    if (!isRow(currentPlayRoute) || !isRow(startPlayRoute)) {
        endLikeFreePlay();
        return false;
    }
    auto const& cur = i_bookmarks[std::size_t(currentPlayRoute)];
    if (!cur.needToPlay)
        return false;
    float limit = cur.stopTime == fullTime ? cur.stopTime - kEndMargin : cur.stopTime;
    if (p < limit)
        return false;
    if (auto j = nextTickedRow(currentPlayRoute); j != -1) {
        jumpTo(j);
        return false;
    }
    if (startPlayRoute == currentPlayRoute) {
        getAudioController().setplayTime(i_bookmarks[std::size_t(startPlayRoute)].startTime / 1000);
        return false;
    }
    jumpTo(startPlayRoute);
    return false;
}

void B::howToPlayList()
{
    if (startPlayRoute == -1 || !bookmarks || !isRow(currentPlayRoute) || !isRow(startPlayRoute)
        || !i_bookmarks[std::size_t(currentPlayRoute)].needToPlay) {
        endLikeFreePlay();
        return;
    }
    // The jump before the end came too late (a stalled main loop): make it now and play on from there.
    std::int64_t j = nextTickedRow(currentPlayRoute);
    jumpTo(j != -1 ? j : startPlayRoute);
    // The player stopped at the end of the file: it starts again where the jump put it.
    if (auto* player = getAudioController().player())
        player->play();
}

void B::sliderUp(ui::Control*)
{
    if (!progressBar2)
        return;
    auto& audio = getAudioController();
    std::int32_t const state = audio.eAudioState();
    bool const seek = progressBar2->modeDisp() != 2;
    if (state == kAudioPlaying) {
        if (seek)
            audio.setplayTime(float(progressBar2->currentProgressValue() / 1000));
        needUpdateSlider = true;
    } else if (state == kAudioPlaybackPaused && seek) {
        audio.setplayTime(float(progressBar2->currentProgressValue() / 1000));
    }
}
