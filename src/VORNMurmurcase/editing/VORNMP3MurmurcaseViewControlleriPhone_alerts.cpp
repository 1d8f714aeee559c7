// The alert router of the main screen (clickedButtonAtIndex): every alert whose delegate is this screen is
// recognised here, the first row of a fixed order that matches, and its buttons act.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Rename.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Compares displayed text with the localized form of a key, so an alert built from that same key
// is recognised in whichever language is active.
bool same(std::string const& text, char const* key)
{
    return fnd::Locale::compare(text, fnd::localized(key)) == 0;
}

// These are localization keys compared with the whole message. An alert worded differently from
// its entry here falls through to the later rows of the router.
constexpr char const* kNeedToMessages[] = {
    "Need to set Server name in the Settings",       "Need to set User name in the Settings",
    "Need to login into SoundCloud in the Settings", "Need to login into Google Drive in the Settings",
    "Need to login into DropBox in the Settings",    "Need to login into SkyDrive in the Settings",
    "Need to login into Box in the Settings",        "Need to login into Evernote in the Settings",
};

bool isNeedToMessage(std::string const& message)
{
    for (char const* key : kNeedToMessages)
        if (same(message, key))
            return true;
    return false;
}

// Leaving iCloud mode for the local library: the query stopped, the map stored, the key-value store no longer
// observed.
void leaveIcloud(C& screen)
{
    // The map is stored while the screen still counts as being in iCloud mode; the flag in the
    // screen and the one in the defaults drop afterwards, and the folder moves to the local root
    // last.
    screen.stopQuery();
    screen.storeCategories();
    screen.setIsIcloud(false);
    fnd::UserDefaults::standard().setBool("isIcloud", false);
    fnd::NotificationCenter::defaultCenter().removeObserver(&screen, fnd::KeyValueStore::kDidChangeExternally);
    screen.strFolderName = LibraryLocations::getRootLocalURL();
}

void showIcloudOnlyWarning(C& screen)
{
    auto alert = std::make_shared<ui::AlertView>(fnd::localized("Warning"),
                                                 fnd::localized("All your recordings will be removed. Continue?"),
                                                 &screen, fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("Ok") });
    // Tag 5 brings the answer back to clickedButtonAtIndex, where button 1 goes through with
    // leaving iCloud. Any other button changes nothing, so the "isIcloud" default set before this
    // warning stays true.
    alert->setTag(5);
    alert->show();
}

// The name dialogs' Ok: the record the dialog was opened for, found again by its path, gets the typed name with
// its own extension. A typed name that could not be one file name is refused before the extension is added.
void renameFromDialog(C& screen, ui::AlertView& alert, bool forNew)
{
    std::int64_t const row = screen.editToolIndex;
    // The list can change while the dialog is open, so the remembered row alone does not identify
    // the record. The row must still exist and still hold the remembered path; otherwise nothing
    // is renamed and no message appears.
    if (!screen.i_files.isValidRow(row) || screen.editToolPath.empty())
        return;
    auto const& item = screen.i_files[std::size_t(row)];
    if (item->getFileName() != screen.editToolPath)
        return;
    // An alert without a text field is treated like an empty entry and refused as EmptyName.
    ui::TextField* field = alert.textFieldAtIndex(0);
    std::string const typed = field ? field->text() : std::string();
    // The check has to see the typed text alone: once ".m4a" were appended, an empty entry would
    // no longer look empty.
    lib::RenameError refusal = typed.empty()                 ? lib::RenameError::EmptyName
                               : !fnd::isSafeFileName(typed) ? lib::RenameError::UnsafeName
                                                             : lib::RenameError::None;
    if (refusal != lib::RenameError::None) {
        screen.showAlert(fnd::localized("Alert"), fnd::localized(lib::renameErrorMessage(refusal)));
        return;
    }
    // Typing "memo" for a record with extension "m4a" gives "memo.m4a"; a record without an
    // extension gets the text as typed.
    std::string const newName = item->ext().empty() ? typed : typed + "." + item->ext();
    screen.renameTrack(item->getFileName(), newName, false, forNew);
}

// "Cancel uploading" YES: only the first running transfer in this order stops. False when none runs.
bool stopFirstTransfer(C& screen)
{
    // The else-if chain sets the priority. With an FTP send and a Box send both running, one
    // answer stops the FTP send and leaves Box going. The cancel flag is set before cancelSending,
    // so it is already up when the sender is told to stop.
    if (screen.senderFtp && screen.senderFtp->isSending()) {
        screen.senderFtp->setIsCancel(true);
        screen.senderFtp->cancelSending();
    } else if (screen.soundCloudRequest) {
        screen.stopSendingSoundCloud();
    } else if (screen.isDownlodingOrUploaDrBox) {
        screen.stopSendingToDropBox2();
    } else if (screen.isSendingSkyDrive) {
        screen.stopSendingSkyDrive();
    } else if (screen.isSendingBox) {
        screen.stopSendingBox();
        // The Box, Evernote and photo album flags are cleared here right after their stop call;
        // the other branches clear no flag themselves.
        screen.setIsSendingBox(false);
    } else if (screen.isSendingEvernote) {
        screen.stopSendingEvernote();
        screen.setIsSendingEvernote(false);
    } else if (screen.isSendigToPhotoAlbum) {
        screen.stopSendingPhotoAlbum();
        screen.isSendigToPhotoAlbum = false;
    } else if (screen.isSendingGoogleDrive) {
        screen.stopSendingGoogleDrive();
    } else {
        return false;
    }
    return true;
}

}

// Tags are tested before titles and messages, so an alert with tag 2, 3 or 5 never reaches the
// text rows, whatever it says. An alert that matches no row just records its answer in
// wasPressedCancel: button 0 sets it, button 1 clears it.
void C::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    auto& defaults = fnd::UserDefaults::standard();
    std::string const& title = alert.title();
    std::string const& message = alert.message();

    if (alert.tag() == 2) {
        if (index == 0) {
            defaults.setBool("isIcloud", true);
        } else if (index == 1) {
            leaveIcloud(*this);
            // Copying starts after leaveIcloud, when the query has been stopped and strFolderName
            // already holds the local root.
            copyDocumentsFromiCloud();
        } else if (index == 2) {
            // The third choice is not carried out yet: iCloud stays on in the defaults until the
            // second alert is confirmed in the tag 5 row.
            defaults.setBool("isIcloud", true);
            showIcloudOnlyWarning(*this);
        }
    } else if (alert.tag() == 5) {
        // The iCloud copy stays where it is, neither copied nor deleted.
        if (index == 1) {
            leaveIcloud(*this);
            // Emptying the map must follow leaveIcloud, which stores the map; the other way round,
            // the empty one would be stored.
            i_files_categories = MyMap();
            defaults.removeObject("categoriesRestoreArr");
            defaults.removeObject("currentCategory");
            defaults.synchronize();
            strCategoryName = fnd::localized("All");
            defaults.setBool("isIcloud", false);
            loadCategory(fnd::localized("All"), true);
        }
    } else if (alert.tag() == 3) {
        if (index == 1) {
            switchOnToinitializeiCloudAccess();
            if (!defaults.boolForKey("isFullIcloud"))
                defaults.setBool("isFullIcloud", true);
        } else if (index == 0) {
            defaults.setBool("isIcloud", false);
            setIsIcloud(false);
        }
    } else if (same(title, "Trim")) {
        if (index == 1) {
            // The append times are in milliseconds and the edit takes seconds, so 12000 becomes
            // 12. The Cut row converts in the same way.
            snipPart_forStopTime(startAppendTime / 1000, stopAppendTime / 1000);
            wasPressedCancel = false;
        }
    } else if (same(title, "Cut")) {
        if (index == 1) {
            deletePartAndSnipEnds(startAppendTime / 1000, stopAppendTime / 1000);
            wasPressedCancel = false;
        }
    } else if (isNeedToMessage(message)) {
        if (index == 0)
            showSendSettingsTabs();
    } else if (same(title, "Split e-mail confirmation send")) {
        if (index == 1) {
            sendMailSplit();
            wasPressedCancel = false;
        } else {
            // Every answer but button 1 drops the split: the mail is cancelled, both arrays are
            // emptied and the four counters return to 0 together. wasPressedCancel is set for
            // button 0 alone.
            cancelMailSplit();
            splittedArr.clear();
            mainArr.clear();
            currentSending = countToSend = countToSendInit = currentSendingInit = 0;
            if (index == 0)
                wasPressedCancel = true;
        }
    } else if (same(message, "Cancel uploading")) {
        // The buttons read the other way round here, since button 1 is the one that stops a
        // transfer. wasPressedCancel is cleared in this row only if no transfer was found running;
        // after a stop this row leaves it alone.
        if (index == 0)
            wasPressedCancel = true;
        else if (index == 1 && !stopFirstTransfer(*this))
            wasPressedCancel = false;
    } else if (same(title, "Import track")) {
        answerImportQuestion(index);
    } else if (same(title, "Edit name:") || same(title, "New Recording")) {
        if (index == 0) {
            wasPressedCancel = true;
        } else if (index == 1) {
            // Both dialogs share this row, and the title tells renameFromDialog whether the name
            // is for a new recording.
            renameFromDialog(*this, alert, same(title, "New Recording"));
            wasPressedCancel = false;
        }
    } else if (index == 0) {
        wasPressedCancel = true;
    } else if (index == 1) {
        wasPressedCancel = false;
    }
}
