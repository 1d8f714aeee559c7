// importFile, convertAudio2, convertAudio, importTrack2, answerImportQuestion, runWhenNotRecording.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/convert/FileConversion.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Import.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "audio/FileInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Brings files from the inbox into the records folder by moving or converting them, and asks what
// to do when a name clashes. importFile sorts out the file once no recording is in progress; a
// clash leaves it in the inbox until answerImportQuestion decides. The pending path travels in
// strRecordingPathName with the wasImport flag, and wasloaded tells whether the screen can take
// the record now. The conversion runs on a background queue and returns to the main queue before
// it touches the controller.
void showMessage(std::string const& title, std::string const& message)
{
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::localized("Ok"));
    alert->show();
}

// An empty strFolderName stands for the root of the local library.
std::string recordsFolder(C const& screen)
{
    return screen.strFolderName.empty() ? LibraryLocations::getRootLocalURL() : screen.strFolderName;
}

// The path being recorded lives in strRecordingPathName from the start of a recording to its end, so an import
// must not use that member meanwhile.
bool recordingHoldsPath(C const& screen)
{
    auto& controller = C::getAudioController();
    std::int32_t state = controller.eAudioState();
    // Paused and closed recordings, playback during a record pause and appending count too, not
    // just the active recording state.
    return state == kAudioRecording || state == kAudioRecordingPaused || state == kAudioRecordingClosed
        || screen.isPlayStateForRecordPauseActive() || controller.isAppending();
}

}

// Runs the step at once, before returning, when no recording holds the path. Otherwise it is
// queued and a timer tries again every half second, so callers must not rely on it having run.
void C::runWhenNotRecording(std::function<void()> step)
{
    if (!recordingHoldsPath(*this)) {
        step();
        return;
    }
    waitingImportSteps.push_back(std::move(step));
    // One timer serves the whole queue; a step added while it runs just joins the list.
    if (waitingImportTimer)
        return;
    waitingImportTimer = fnd::Timer::scheduled(0.5, true, [this](fnd::Timer& timer) {
        if (recordingHoldsPath(*this))
            return;
        timer.invalidate();
        // Cleared before the steps run, so that a step which has to wait again can start a new
        // timer.
        waitingImportTimer.reset();
        // The queue is moved out first, because the calls below may add to waitingImportSteps
        // while this loop is running.
        auto steps = std::move(waitingImportSteps);
        waitingImportSteps.clear();
        // Each step goes through the check again, since an earlier one may have changed the audio
        // state; those that must wait are queued again in order.
        for (auto& s : steps)
            runWhenNotRecording(std::move(s));
    });
}

void C::importFile(fnd::Notification const& notification)
{
    std::string path = notification.userInfo["import"].stringValue();
    // A refused import carries a reason code instead of a file to handle, so this comes before the
    // inbox check.
    if (notification.userInfo.contains("refused")) {
        showMessage("", lib::importRefusalText(int(notification.userInfo["refusedCode"].intValue())));
        return;
    }
    // Only what the host copied into our inbox is ours to move or delete.
    if (!lib::isInInbox(path)) {
        fnd::log("Import refused, not in the inbox: %s", path);
        return;
    }
    // The file is examined inside the step, not before it, because it may have gone by the time a
    // recording ends.
    runWhenNotRecording([this, path] {
        lib::ImportKind kind = lib::importKind(path);
        if (kind == lib::ImportKind::Refuse) {
            lib::removeFromInbox(path);
            showMessage("", fnd::localized("Format is not supported"));
            return;
        }
        if (!fnd::FileManager::exists(path))
            return;
        if (kind == lib::ImportKind::Convert) {
            convertAudio2(path);
            return;
        }

        std::string name = fnd::path::lastPathComponent(path);
        std::string target = fnd::path::appendingPathComponent(recordsFolder(*this), name);
        auto state = libraryState();
        if (lib::importClashes(state, name)) {
            // The file stays in the inbox and its path is remembered; answerImportQuestion later
            // recognises a pending import by that inbox path.
            setStrRecordingPathName(path);
            if (wasloaded)
                finishWaitingImport();
            else
                wasImport = true;
            return;
        }
        // If the move fails, the method stops before removeFromInbox, so the imported file is not
        // lost.
        if (auto moved = fnd::FileManager::move(path, target); !moved.ok) {
            fnd::log("Import: moving %s failed: %s", path, moved.message);
            showMessage(fnd::localized("Import track"), moved.message);
            return;
        }
        lib::removeFromInbox(path);
        wasImport = true;
        // The path and flag are set whether or not the screen has loaded; when it has not, they
        // are what remains of the import for later.
        setStrRecordingPathName(target);
        if (wasloaded)
            importTrack(target, false);
    });
}

// Answer 0 discards the import, 1 replaces the record of the same name, and 2 keeps both by giving
// the import a free name.
void C::answerImportQuestion(std::int64_t index)
{
    // A copy is needed, as forget and the later setter calls overwrite the member while the path
    // is still in use.
    std::string const path = strRecordingPathName();
    auto forget = [this] {
        setStrRecordingPathName({});
        wasImport = false;
    };
    // A path outside the inbox is not a waiting import, so the state is cleared and no file is
    // touched.
    if (!lib::isInInbox(path)) {
        forget();
        return;
    }
    if (index == 0) {
        lib::removeFromInbox(path);
        forget();
        return;
    }
    if (!fnd::FileManager::exists(path)) {
        forget();
        return;
    }
    std::string name = fnd::path::lastPathComponent(path);
    std::string folder = recordsFolder(*this);
    std::string existing = fnd::path::appendingPathComponent(folder, name);

    if (index == 1) {
        // The clash may be with a record of another extension or one in the bin: only a record of this very name
        // is replaced; otherwise the answer keeps both.
        if (fnd::FileManager::exists(existing)) {
            if (auto replaced = lib::replaceRecordWithImport(path, existing); !replaced.ok) {
                fnd::log("Import: replacing %s failed: %s", existing, replaced.message);
                showMessage(fnd::localized("Import track"), replaced.message);
                forget();
                return;
            }
            lib::removeFromInbox(path);
            setStrRecordingPathName(existing);
            wasImport = true;
            if (wasloaded) {
                // The second argument tells importTrack whether the replaced record is already in
                // the list.
                if (findTrackByPath(existing))
                    importTrack(existing, true);
                else
                    importTrack(existing, false);
            }
            return;
        }
        index = 2;
    }
    if (index == 2) {
        auto state = libraryState();
        // For "song.mp3" the base "song" and the extension "mp3" go in separately, and the result
        // is the path the import is moved to.
        auto unique = lib::getValidTemplate2(state, fnd::path::deletingPathExtension(name), fnd::path::pathExtension(name));
        if (!unique) {
            forget();
            return;
        }
        if (auto moved = fnd::FileManager::move(path, unique.path); !moved.ok) {
            fnd::log("Import: moving %s failed: %s", path, moved.message);
            showMessage(fnd::localized("Import track"), moved.message);
            forget();
            return;
        }
        lib::removeFromInbox(path);
        setStrRecordingPathName(unique.path);
        wasImport = true;
        if (wasloaded)
            importTrack(unique.path, false);
    }
}

// Picks a free target name, converts on a background queue and returns to the main queue to add
// the result. The source is removed from the inbox only after a successful conversion whose output
// still exists.
void C::convertAudio2(std::string const& path)
{
    auto state = libraryState();
    std::string const before = strRecordingPathName();
    auto dest = lib::getValidTemplate(state, fnd::path::deletingPathExtension(fnd::path::lastPathComponent(path)),
                                      false, getAudioController().eRecFormat());
    // Puts the path back in case getValidTemplate changed it through the state. This comes before
    // the test of dest, so it covers failure as well.
    setStrRecordingPathName(before);
    if (!dest) {
        showMessage(fnd::localized("Import track"), fnd::localized("The file could not be converted"));
        return;
    }
    // The controller may be destroyed during the conversion; the block on the main queue tests
    // this flag before it uses this.
    std::weak_ptr<bool> alive = m_alive;
    std::string const target = dest.path;
    // The format is read here, on the main thread, where the settings change it.
    auto format = RECFORMAT(getAudioController().eRecFormat());
    fnd::DispatchQueue::global().async([this, alive, path, target, format] {
        std::int32_t status = conv::convertAudioFile(path, target, format);
        fnd::DispatchQueue::main().async([this, alive, path, target, status] {
            auto flag = alive.lock();
            if (!flag || !*flag)
                return;
            if (status != 0) {
                fnd::log("Import: converting %s failed (%d)", path, int(status));
                showMessage(fnd::localized("Import track"), fnd::localized("The file could not be converted"));
                return;
            }
            // A recording may have started during the conversion, so the check is made again
            // before the path member is used.
            runWhenNotRecording([this, path, target] {
                if (auto item = findTrackByPath(target))
                    updateRecordedTrack(*item);
                storeCategories();
                // The step may have waited for a recording to end, and the target may have been
                // deleted meanwhile.
                if (!fnd::FileManager::exists(target))
                    return;
                lib::removeFromInbox(path);
                wasImport = true;
                setStrRecordingPathName(target);
                if (wasloaded)
                    importTrack(target, false);
            });
        });
    });
}

// Converts on the calling thread and returns the converter's status, or -1 without starting when
// the recording format is neither WAV nor MP3.
std::int32_t C::convertAudio(std::string const& source, std::string const& destFile)
{
    std::int32_t format = getAudioController().eRecFormat();
    if (format != kRecFormatWAV && format != kRecFormatMP3)
        return -1;
    return conv::convertAudioFile(source, destFile, RECFORMAT(format));
}

// Adds an existing file to the end of the list under the category now shown, and stores the
// categories. The file is neither moved nor copied, and the table is not reloaded here.
void C::importTrack2(std::string const& path)
{
    std::string ext = fnd::path::pathExtension(path);
    // A file that is not a known kind of record is left out before the categories or the count
    // change.
    if (audio::recordKind(path) == audio::RecordKind::None)
        return;
    std::string name = fnd::path::lastPathComponent(path);
    auto item = std::make_shared<TTrackrInfo>(name, fnd::path::deletingLastPathComponent(path), ext);
    i_files_categories.addObject(name, strCategoryName);
    i_files_categories.setCountAllTracks(i_files_categories.countAllTracks() + 1);
    storeCategories();
    i_files.push_back(item);
    // If the attributes cannot be read, the record is still added and its size stays as
    // constructed.
    if (auto attributes = fnd::FileManager::attributes(path))
        item->setSize(float(attributes->size));
    item->setRecFlag(false);
    updateDurationRecordedTrack(*item);
}
