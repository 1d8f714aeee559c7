// Cut and trim of the selected record (trimButton, deleteMidlButton, snipPart_forStopTime, deletePartAndSnipEnds).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/EditFlow.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

enum class Snip { Trim, Cut };

// The screen is the alert's delegate, so the answer arrives in clickedButtonAtIndex, which
// recognises the alert by its localized title. The keys "Trim" and "Cut" must therefore stay the
// same in both places; YES is button 1 there.
void confirm(C& screen, std::string const& title, std::string const& message)
{
    auto alert = std::make_shared<ui::AlertView>(fnd::localized(title), fnd::localized(message), &screen,
                                                 fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("YES") });
    alert->show();
}

// What the completion needs of the start, kept from the main thread.
struct SnipRun {
    Snip kind;
    std::string source;
    std::string result;
    // The result's file name without folder and extension, as entered in editNamesInFlight;
    // finishSnip must release exactly this string.
    std::string reservedName;
    // Start and stop are in seconds, while the duration below is in milliseconds.
    float start;
    float stop;
    float sourceDurationMs;
};

// The edit failed or never started: the list reloaded and, in the mode, the edit times and items for the range.
void showUnchanged(C& screen)
{
    if (screen.listView)
        screen.listView->reloadData();
    if (screen.isAppendActive)
        screen.refreshTimesForAppendState();
}

void selectResult(C& screen, std::string const& path)
{
    // A result missing from the list leaves the current selection as it was and starts no upload.
    if (!screen.findTrackByPath(path))
        return;
    if (screen.isAutoDropBox)
        screen.autoSaveToDropBox(path);
    screen.selected = screen.getIndTrackByPath(path);
    screen.selectItem(screen.selected);
}

void finishSnip(C& screen, SnipRun const& run, int result, std::string const& temporary)
{
    // Released before the early return below, so a failed edit does not keep its name reserved.
    edit::releaseName(screen.editNamesInFlight, run.reservedName);
    // A result of 0 means success. The move is attempted only then, so the output of a failed edit
    // never reaches the final path.
    if (result != 0 || !edit::moveIntoPlace(temporary, run.result)) {
        if (result != 0 && fnd::FileManager::exists(temporary))
            (void)fnd::FileManager::remove(temporary);
        showUnchanged(screen);
        return;
    }
    // The import comes before the lookup, which searches the screen's tracks; if the record is
    // still not found, the duration passed on is 0.
    screen.importTrack2(run.result);
    auto item = screen.findTrackByPath(run.result);
    float const duration = item ? item->duration() : 0.0f;
    // Bookmarks work in milliseconds, so a start of 12.5 s is passed as 12500. The last argument
    // is 0 for a trim and 1 for a cut.
    screen.transitionBookmarksFromFile(run.source, run.result, duration, run.start * 1000, run.stop * 1000,
                                       run.kind == Snip::Trim ? 0 : 1);
    if (screen.listView)
        screen.listView->reloadData();
    // The plan uses the mode and audio state of this moment, not of the start, because both may
    // have changed while the edit ran.
    edit::CompletionPlan const plan = edit::planCompletion(screen.isAppendActive, screen.eAudioState());
    if (plan.select)
        selectResult(screen, run.result);
    if (plan.respanSlider && item) {
        if (SliderWithProgress* slider = screen.progressBar2.get()) {
            // The order matters because each marker is clamped against values set earlier. After
            // reinit the span is 0 to 1 with both markers at 1, so for a 90000 ms result the
            // maximum must grow first, then the right marker, then the left. Setting the left one
            // first would hold it at 1. Both end at 90000, an empty range at the end.
            slider->reinit();
            slider->setMinValue(0);
            slider->setMaxValue(duration);
            slider->setRightValue(duration);
            slider->setLeftValue(duration);
        }
        screen.updateAppendTimes();
        screen.refreshTimesForAppendState();
    }
    fnd::Analytics::logEvent(run.kind == Snip::Trim ? "Trim" : "Cut",
                             { { "Start", fnd::stringWithFormat("%f", double(run.start)) },
                               { "Stop", fnd::stringWithFormat("%f", double(run.stop)) },
                               { "Duration", fnd::stringWithFormat("%f", double(run.sourceDurationMs / 1000)) } });
}

}

// Nothing is edited here. Button 1 of the alert leads to snipPart_forStopTime, which reads the
// selection and the append times as they are when the user answers.
void C::trimButton()
{
    didSelectItemAndMemorize(false);
    confirm(*this, "Trim", "Trimmed file will be created separately");
}

void C::deleteMidlButton()
{
    didSelectItemAndMemorize(false);
    confirm(*this, "Cut", "Cut file will be created as a separate file");
}

namespace {

void snip(C& screen, Snip kind, float start, float stop, std::weak_ptr<bool> alive)
{
    screen.showEditButtons(false, false);
    if (!screen.i_files.isValidRow(screen.selected)) {
        showUnchanged(screen);
        return;
    }
    auto const& item = screen.i_files[std::size_t(screen.selected)];
    // Copied, as the list may change while the job runs and the completion still needs the source
    // path.
    std::string const source = item->getFileName();
    std::optional<edit::EditorJob> job = edit::makeJob(source);
    if (!job) {
        showUnchanged(screen);
        return;
    }
    std::string const base = fnd::stringWithFormat(
        "%@_%@", fnd::path::deletingPathExtension(item->name()), fnd::localized(kind == Snip::Trim ? "trimmed" : "cutfile"));
    auto state = screen.libraryState();
    // Names of edits still running are passed in, so that a second edit of the same record does
    // not settle on a name whose file is not in place yet.
    lib::ValidName name = lib::getValidEditName(state, base, item->ext(), lib::EditNumbering::FromOne,
                                                screen.editNamesInFlight);
    // Stays empty when no valid name was found, so the one test below covers both failures.
    std::string const temporary = name ? edit::makeUniqueTemporary(name.path) : std::string();
    if (temporary.empty()) {
        showUnchanged(screen);
        return;
    }
    SnipRun run { kind, source, name.path, fnd::path::deletingPathExtension(fnd::path::lastPathComponent(name.path)),
                  start, stop, item->duration() };
    // Reserved after the last early return, so those exits have nothing to release, and before the
    // job starts, so finishSnip finds the entry.
    screen.editNamesInFlight.push_back(run.reservedName);
    job->start = start;
    job->stop = stop;
    job->cut = kind == Snip::Cut;
    // The job writes to the temporary path; finishSnip moves the file to its final name once the
    // edit has succeeded.
    job->output = temporary;

    C* self = &screen;
    // The completion captures a plain pointer, which does not keep the screen alive, so the weak
    // token travels with the job. The run and the temporary path are captured by value because
    // this function returns before they are used.
    edit::runInBackground(*job, alive, [self, run, temporary](int result) { finishSnip(*self, run, result, temporary); });
}

}

void C::snipPart_forStopTime(float start, float stop)
{
    snip(*this, Snip::Trim, start, stop, m_alive);
}

void C::deletePartAndSnipEnds(float start, float stop)
{
    snip(*this, Snip::Cut, start, stop, m_alive);
}
