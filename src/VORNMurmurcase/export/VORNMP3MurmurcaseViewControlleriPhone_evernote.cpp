// Evernote on the main screen: sendEvernote, stopSendingEvernote.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <filesystem>

#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/export/SendQueue.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "services/EvernoteNoteStore.h"
#include "services/EvernoteSession.h"
#include "ui/Alert.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// What evernoteNote holds: the note of the record under way and the send image of the run's start.
struct EvernoteRun {
    // The bodyFile and hash in here describe one record, so sendEvernote makes a fresh EvernoteRun
    // for each record instead of refilling this one.
    svc::EvernoteNote note;
    ui::Image sendImage;
};

// Only all-lower and all-upper extensions match: "a.wav" and "a.WAV" give audio/wav, while "a.Wav"
// gives an empty string, which sendEvernote treats as a failed record.
std::string mimeFor(std::string const& path)
{
    std::string const ext = fnd::path::pathExtension(path);
    if (ext == "wav" || ext == "WAV")
        return "audio/wav";
    if (ext == "mp3" || ext == "MP3")
        return "audio/mpeg";
    return {};
}

// The queue cleared and the send image of the run's start back; `sendingIndex` stays unless `finished`.
void endRun(C& screen, bool finished)
{
    // Take this copy before `evernoteNote` is reset below, since the image put back at the end
    // lives in the run. The static cast checks nothing at run time, so `evernoteNote` must hold an
    // EvernoteRun or null.
    auto run = std::static_pointer_cast<EvernoteRun>(screen.evernoteNote);
    std::int64_t const row = screen.sendingIndex;
    screen.isSendingEvernote = false;
    screen.mainArr.clear();
    // With `evernoteNote` null, the `current` check in sendEvernote gives null, so late progress
    // or completion calls of this run do nothing.
    screen.evernoteNote.reset();
    screen.endSendRun();
    if (!finished)
        screen.sendingIndex = row;
    if (screen.sendButtonTool && run)
        screen.sendButtonTool->setImage(run->sendImage);
}

// Ends the run, then reports the error. The message is left out while `stopEvernoteWasPressed` is
// set, which covers a completion that comes back from within the cancel call of
// stopSendingEvernote.
void failRun(C& screen, fnd::Status const& error)
{
    endRun(screen, false);
    if (!screen.stopEvernoteWasPressed)
        exportend::showFailureMessage(error.code, error.message);
    screen.stopEvernoteWasPressed = false;
}

}

// Sends the one record at `currentSendingInit`; the completion of createNote steps the index and
// calls this method again, so a queue goes out one note at a time.
void C::sendEvernote()
{
    // Keeps the `at` further down from throwing: an empty queue or an index outside it returns
    // before any state changes.
    if (currentSendingInit < 0 || std::size_t(currentSendingInit) >= mainArr.size())
        return;
    if (!internetActive) {
        showAlert("", fnd::localized("No Internet access"));
        return;
    }
    auto& session = svc::EvernoteSession::shared();
    if (!session.isAuthenticated()) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"),
                                                     fnd::localized("Need to login into Evernote in the Settings"),
                                                     this, fnd::localized("Settings"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
        return;
    }
    // The address of this object marks the record under way. Callbacks compare it with
    // `evernoteNote`, so each record needs its own.
    auto run = std::make_shared<EvernoteRun>();
    auto previous = std::static_pointer_cast<EvernoteRun>(evernoteNote);
    // The first record loads the send image; later ones take it over from the previous run,
    // because by then the button shows the stop image.
    run->sendImage = previous ? previous->sendImage : exportend::toolImage("send_tool");
    evernoteNote = run;
    isSendingEvernote = true;
    stopEvernoteWasPressed = false;
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_send_evernote"));

    // The file is hashed first and streamed into the call, never held in memory whole.
    std::string const path = mainArr.at(std::size_t(currentSendingInit));
    auto& note = run->note;
    note.mime = mimeFor(path);
    // An unsupported extension skips the hashing and leaves `digest` empty, so it meets the
    // unreadable file in the same failure branch.
    auto digest = note.mime.empty() ? std::nullopt : svc::md5File(path);
    std::error_code failed;
    // The overload with an error code reports a missing file through `failed` instead of throwing.
    auto const size = std::filesystem::file_size(path, failed);
    if (!digest || failed) {
        failRun(*this, fnd::Status::failure(note.mime.empty() ? "The record is neither a WAV nor an MP3 file: "
                                                                    + fnd::path::lastPathComponent(path)
                                                              : "The record cannot be read: "
                                                                    + fnd::path::lastPathComponent(path)));
        updateToolBar();
        return;
    }
    note.title = fnd::path::lastPathComponent(path);
    note.bodyHash = *digest;
    note.size = size;
    note.bodyFile = path;
    // The note's text refers to its attachment by the MD5 in hex, so `content`, `bodyHash` and
    // `bodyFile` must all describe the same bytes.
    note.content = svc::enmlWithMedia(note.mime, svc::hexString(*digest));

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Gives the screen only while it exists and this record's run is still the current one. Once
    // record 1 has replaced the run, a late call for record 0 compares two different pointers and
    // gets null. Both captures are weak, so a pending call keeps neither alive.
    auto current = [weak, weakRun = std::weak_ptr<EvernoteRun>(run)]() -> std::shared_ptr<C> {
        auto self = std::dynamic_pointer_cast<C>(weak.lock());
        auto r = weakRun.lock();
        return self && r && self->evernoteNote == r ? self : nullptr;
    };
    auto& store = svc::EvernoteNoteStore::shared();
    store.setUploadProgressHandler([current](std::uint64_t written, std::uint64_t expected) {
        if (auto self = current())
            self->setSendProgress(self->currentSendingInit, self->countToSendInit, sendq::percentSent(written, expected));
    });
    store.createNote(session.noteStoreURL(), session.authenticationToken(), note, [current](fnd::Status status) {
        auto self = current();
        if (!self)
            return;
        if (!status) {
            fnd::log("The note could not be created: %@", status.message);
            return failRun(*self, status);
        }
        // With `countToSendInit` 3, indexes 0 and 1 move on to the next record and index 2 ends
        // the run.
        if (self->currentSendingInit < self->countToSendInit - 1) {
            ++self->currentSendingInit;
            self->sendEvernote();
            return;
        }
        endRun(*self, true);
        self->showSendEndMessage("", fnd::localized("Sending files to Evernote completed successfully"));
    });
    updateToolBar();
}

// Cancels the transfer and clears the queue but keeps the selected row. The flag is raised before
// the cancel, so that a failure reported from inside that call shows no error message beside the
// cancel message below.
void C::stopSendingEvernote()
{
    stopEvernoteWasPressed = true;
    svc::EvernoteNoteStore::shared().cancel();
    // Read before endSendRun and written back after it, as endRun does for a run that did not
    // finish.
    std::int64_t const row = sendingIndex;
    isSendingEvernote = false;
    mainArr.clear();
    // From here on a completion that arrives late no longer matches the run and is ignored.
    evernoteNote.reset();
    endSendRun();
    sendingIndex = row;
    stopEvernoteWasPressed = false;
    showSendEndMessage("", fnd::localized("Uploading to Evernote was cancelled"));
}
