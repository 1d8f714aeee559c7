// Recording from the main screen: recordButtonAction(sender) and performRec().
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "audio/AudioSession.h"
#include "audio/SystemSound.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Steps after the tone: resume, continue a closed recording (only straight from the button), or a new record.
void startRecording(C& screen, bool continueClosed)
{
    AudioController& audio = C::getAudioController();
    screen.fullAvSpace = C::print_free_memory();
    if (screen.isAppendActive) {
        // A paused edit take resumes before the resets below, so its start and stop times stay as
        // they were set when the take began. Passing no path keeps the current file.
        if (audio.eAudioState() == kAudioRecordingPaused && audio.isAppending()) {
            fnd::Analytics::logEvent("rec append");
            audio.record(audio.eRecFormat(), std::nullopt);
            return;
        }
        // While a merge reads the record and the take, no edit recording of any kind starts, and nothing changes.
        if (screen.isMergingInsert)
            return;
        // Cleared for each new edit take, because the cases below set only the fields they need.
        // Without this, the stop time of an earlier overwrite would survive into a plain append.
        screen.needStopForAppend = false;
        screen.startAppendTime = -1;
        screen.stopAppendTime = -1;
        if (!screen.i_files.isValidRow(screen.selected) || !screen.progressBar2)
            return;
        auto const item = screen.i_files[std::size_t(screen.selected)];
        std::string const path = item->getFileName();
        screen.setStrRecordingPathName(path);
        // L, R and D share one unit, a thousandth of what the audio calls take: a marker at 2500
        // is passed as 2.5. The comparisons below are exact, so a marker just short of D does not
        // count as the end.
        double const L = screen.progressBar2->leftValue();
        double const R = screen.progressBar2->rightValue();
        double const D = item->duration();
        // Insert mode is tested first and wins wherever the markers stand. The duration before the
        // insert and the item itself are kept in members along with the range.
        if (screen.isInsertActive) {
            screen.startAppendTime = float(L);
            screen.stopAppendTime = float(R);
            screen.insertToFullTime = float(D);
            screen.trInfInsert = item;
            audio.insertWithfileName(path, float(L) / 1000);
        } else if (L == R && L == D) {
            fnd::Analytics::logEvent("rec appending1");
            screen.startAppendTime = float(D);
            audio.appendWithfileName(path);
        } else if (L != R && L != D) {
            // With D = 10000, L = 2000 and R = 5000, the audio gets 2 and 5, and needStopForAppend
            // marks that this take has an end.
            fnd::Analytics::logEvent("rec overwrite");
            screen.startAppendTime = float(L);
            screen.stopAppendTime = float(R);
            screen.needStopForAppend = true;
            audio.appendWithfileName_positionStart_positionStop(path, float(L) / 1000, float(R) / 1000);
        } else if (L == R) {
            // Both markers together before the end, such as L = R = 4000 with D = 10000: the audio
            // gets start 4 and stop 0, and stopAppendTime stays -1.
            fnd::Analytics::logEvent("rec appending2");
            screen.startAppendTime = float(L);
            audio.appendWithfileName_positionStart_positionStop(path, float(L) / 1000, 0);
        }
        return;
    }

    audio.reinitAudioSession();
    fnd::Analytics::logEvent("rec");
    std::int32_t const state = audio.eAudioState();
    if (state == kAudioRecordingPaused) {
        audio.record(audio.eRecFormat(), std::nullopt);
        return;
    }
    // Continues the closed file from the left marker, or from the full recorded time when there is
    // no slider. startAppendTime keeps the undivided value.
    if (state == kAudioRecordingClosed && continueClosed) {
        float const left = screen.progressBar2 ? float(screen.progressBar2->leftValue()) : float(audio.fullRecTime());
        screen.startAppendTime = left;
        audio.recordWithfileName(screen.strRecordingPathName(), left / 1000, 0);
        return;
    }
    std::string const& templateText = audio.strTemplateRecord();
    auto state2 = screen.libraryState();
    // The template becomes a name, which is then checked against the library state and the format.
    // An empty result starts nothing.
    lib::ValidName name = lib::getValidTemplate(state2, lib::getValidNameByTemplate(templateText),
                                                !lib::isDateFormat(templateText), audio.eRecFormat());
    if (!name)
        return;
    audio.record(audio.eRecFormat(), name.path);
}

}

void C::recordButtonAction(ui::Control*)
{
    // The first request is still waiting for its start tone (a double click, the watch, automatic recording).
    if (isTonePending)
        return;
    AudioController& audio = getAudioController();
    auto& session = audio::AudioSession::shared();
    // Without permission the press ends here. A granted reply only stores the flag, so recording
    // needs another press; a refusal shows the alert.
    if (!audio.isMicGranted()) {
        fnd::Analytics::logEvent("No r grant");
        // The reply may come after the screen is gone, so the alert is shown only if this flag
        // still exists and is true.
        auto alive = std::weak_ptr<bool>(m_alive);
        session.requestRecordPermission([alive](bool granted) {
            C::getAudioController().setIsMicGranted(granted);
            if (granted)
                return;
            fnd::DispatchQueue::main().async([alive] {
                if (auto on = alive.lock(); !on || !*on)
                    return;
                auto alert = std::make_shared<ui::AlertView>("", fnd::localized("Set the recorder grant"), nullptr,
                                                             fnd::localized("Ok"));
                alert->show();
            });
        });
        return;
    }

    session.setCategory(audio::SessionCategory::PlayAndRecord, 0);

    if (!isRecordingToneOFF && audio.eAudioState() == kAudioStopped && !isAppendActive && soundFileObject != 0) {
        // Set before the tone is played, because performRec does nothing unless it finds the flag
        // set.
        isTonePending = true;
        auto alive = std::weak_ptr<bool>(m_alive);
        C* self = this;
        audio::OSStatus status = audio::systemSoundPlay(soundFileObject, [alive, self] {
            fnd::DispatchQueue::main().async([alive, self] {
                if (auto on = alive.lock(); on && *on)
                    self->performRec();
            });
        });
        if (status == audio::kNoErr)
            return;
        // A tone that cannot play never completes: go on at once.
        isTonePending = false;
    }
    startRecording(*this, true);
}

void C::performRec()
{
    // The flag is cleared before the checks, so a start that is refused here still frees the
    // button for the next press.
    bool const pending = isTonePending;
    isTonePending = false;
    // Something else started or the mode changed while the tone played.
    if (!pending || getAudioController().eAudioState() != kAudioStopped || isAppendActive)
        return;
    startRecording(*this, false);
}
