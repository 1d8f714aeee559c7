// Operations of the main screen whose subsystems (editing, bookmarks, settings and lock, export, cloud sync) are
// not built yet. Each does nothing, so that the program runs without them; an owner deletes the definition here
// when its own file defines it.
// FIXME: every definition below is a gap of the app, not its behaviour.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Locale.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

void C::cellButtonPressed(ui::Control&) {}
void C::startBookmarksTabs(float, float, std::string const&, int) {}
void C::shareButtonCellPressed(ui::Control&) {}
// The import question is answered by the import; the editing subsystem's alerts come with it.
void C::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    if (alert.title() == fnd::localized("Import track"))
        answerImportQuestion(index);
}
void C::deleteTracks() {}
void C::updateToolBar() {}
void C::settingsButton(ui::BarButtonItem*) {}
void C::toolsButton(ui::BarButtonItem*) {}
void C::tauchClock() {}
void C::editTimesWasSent(fnd::Notification const&) {}
void C::proceedMailSending2(fnd::Notification const&) {}
void C::conflictMessage(fnd::Notification const&) {}
void C::updateTrackListiCloud(std::string const&, std::string const&) {}
void C::didSelectItemAndMemorize(bool) {}
void C::syncStart2() {}
void C::syncStop2() {}
void C::autoSaveToDropBox(std::string const&) {}
void C::copyDocumentsFromiCloud() {}
void C::iCloudToOn() {}
void C::sendMailSplit() {}
void C::stopSendingSoundCloud() {}
void C::stopSendingSkyDrive() {}
void C::stopSendingBox() {}
void C::stopSendingEvernote() {}
void C::stopSendingPhotoAlbum() {}
void C::stopSendingToDropBox2() {}
void C::showSendSettingsTabs() {}
void C::sendDropBox2WithoutAutoSync() {}
