// The controller's operations that other subsystems own and have not built yet: each records its name and does
// nothing else. They are weak, so the real definition wins once its file joins the build.
#include <algorithm>
#include <string>
#include <vector>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "ImportFixture.h"
#include "foundation/Locale.h"

namespace pending {
// The list is a function-local static, so it is built on the first call, whichever file asks
// first. It lives as long as the process and is handed out by reference: the ImportTest
// constructor empties it, so a test starts with no calls from the one before.
std::vector<std::string>& calls()
{
    static std::vector<std::string> names;
    return names;
}
// Compares whole strings with the bare method name, without class or arguments. A misspelt name
// gives 0, the same as an operation that was not called.
int count(std::string const& name)
{
    return int(std::count(calls().begin(), calls().end(), name));
}
}

using C = VORNMP3MurmurcaseViewControlleriPhone;

// A strong definition of the same member replaces the weak one at link time, without a duplicate
// symbol error. The recording goes with it, so a test that counts this name would then get 0.
[[gnu::weak]] void C::registerForBackgroundNotifications() { pending::calls().push_back("registerForBackgroundNotifications"); }
[[gnu::weak]] void C::initializeiCloudAccess() { pending::calls().push_back("initializeiCloudAccess"); }
// The arguments are dropped, so two calls with different strings look alike in the list. Only
// their number and place can be checked.
[[gnu::weak]] void C::updateTrackListiCloud(std::string const&, std::string const&) { pending::calls().push_back("updateTrackListiCloud"); }
[[gnu::weak]] void C::didSelectItemAndMemorize(bool) { pending::calls().push_back("didSelectItemAndMemorize"); }
// Calls are appended as they happen, so a start followed by a stop reads "syncStart2", "syncStop2"
// and the order can be tested too.
[[gnu::weak]] void C::syncStart2() { pending::calls().push_back("syncStart2"); }
[[gnu::weak]] void C::syncStop2() { pending::calls().push_back("syncStop2"); }
[[gnu::weak]] void C::sendDropBox2WithoutAutoSync() { pending::calls().push_back("sendDropBox2WithoutAutoSync"); }
[[gnu::weak]] void C::updateToolBar() { pending::calls().push_back("updateToolBar"); }
[[gnu::weak]] void C::deleteTracks() { pending::calls().push_back("deleteTracks"); }
[[gnu::weak]] void C::tauchClock() { pending::calls().push_back("tauchClock"); }
// The pointer is not read, so a null argument works here as well as a real button.
[[gnu::weak]] void C::settingsButton(ui::BarButtonItem*) { pending::calls().push_back("settingsButton"); }
[[gnu::weak]] void C::trimButton() { pending::calls().push_back("trimButton"); }
[[gnu::weak]] void C::toolsButton(ui::BarButtonItem*) { pending::calls().push_back("toolsButton"); }
[[gnu::weak]] void C::setStopStateAndPlayAgain() { pending::calls().push_back("setStopStateAndPlayAgain"); }
[[gnu::weak]] void C::addBookmark(int) { pending::calls().push_back("addBookmark"); }
[[gnu::weak]] void C::startBookmarksTabs(float, float, std::string const&, int) { pending::calls().push_back("startBookmarksTabs"); }
[[gnu::weak]] void C::cellButtonPressed(ui::Control&) { pending::calls().push_back("cellButtonPressed"); }
// The state operations from here to setStopState leave the audio controller as it was. A test that
// needs a certain state sets it with setEAudioState and must not count on these calls to change
// it.
[[gnu::weak]] void C::setRecordingState() { pending::calls().push_back("setRecordingState"); }
[[gnu::weak]] void C::setRecordingResumingState() { pending::calls().push_back("setRecordingResumingState"); }
[[gnu::weak]] void C::setPauseRecordingState() { pending::calls().push_back("setPauseRecordingState"); }
[[gnu::weak]] void C::setPausePlayState() { pending::calls().push_back("setPausePlayState"); }
[[gnu::weak]] void C::setPauseStateForRecordPause() { pending::calls().push_back("setPauseStateForRecordPause"); }
[[gnu::weak]] void C::setPlayState() { pending::calls().push_back("setPlayState"); }
[[gnu::weak]] void C::setPlayStateForRecordPause() { pending::calls().push_back("setPlayStateForRecordPause"); }
[[gnu::weak]] void C::setPlayLastState() { pending::calls().push_back("setPlayLastState"); }
[[gnu::weak]] void C::setStopState() { pending::calls().push_back("setStopState"); }
[[gnu::weak]] void C::howToPlayList() { pending::calls().push_back("howToPlayList"); }
// The queue is neither read nor kept, so its lifetime does not matter to this definition.
[[gnu::weak]] void C::setLevelSourceRecord(audio::CaptureQueue*) { pending::calls().push_back("setLevelSourceRecord"); }
[[gnu::weak]] void C::setLevelSourcePlay(audio::Player*) { pending::calls().push_back("setLevelSourcePlay"); }
// Raises no ui::Alert. A message sent this way leaves ui::Alert::topmost() as it was and shows up
// only as "showAlert" in the list, without its two strings.
[[gnu::weak]] void C::showAlert(std::string const&, std::string const&) { pending::calls().push_back("showAlert"); }
// For the operations that take a notification, the entry tells which one ran but not what the
// notification carried.
[[gnu::weak]] void C::endAllBackgroundTasks(fnd::Notification const&) { pending::calls().push_back("endAllBackgroundTasks"); }
[[gnu::weak]] void C::becameForeground2(fnd::Notification const&) { pending::calls().push_back("becameForeground2"); }
[[gnu::weak]] void C::conflictMessage(fnd::Notification const&) { pending::calls().push_back("conflictMessage"); }
[[gnu::weak]] void C::bookmarkSaved(fnd::Notification const&) { pending::calls().push_back("bookmarkSaved"); }
[[gnu::weak]] void C::addSpecialBookmark(fnd::Notification const&) { pending::calls().push_back("addSpecialBookmark"); }
[[gnu::weak]] void C::editTimesWasSent(fnd::Notification const&) { pending::calls().push_back("editTimesWasSent"); }
[[gnu::weak]] void C::transitionBookmarksFromFile(std::string const&, std::string const&, float, float, float, int) { pending::calls().push_back("transitionBookmarksFromFile"); }
[[gnu::weak]] void C::autoSaveToDropBox(std::string const&) { pending::calls().push_back("autoSaveToDropBox"); }
// This name begins with the one above it, but count() compares whole strings, so a call here does
// not raise the count of "autoSaveToDropBox".
[[gnu::weak]] void C::autoSaveToDropBoxBookmark(std::string const&) { pending::calls().push_back("autoSaveToDropBoxBookmark"); }
[[gnu::weak]] void C::stopQuery() { pending::calls().push_back("stopQuery"); }
// Copies nothing, so records that a test expects in the documents folder have to be written there
// by the test.
[[gnu::weak]] void C::copyDocumentsFromiCloud() { pending::calls().push_back("copyDocumentsFromiCloud"); }
[[gnu::weak]] void C::switchOnToinitializeiCloudAccess() { pending::calls().push_back("switchOnToinitializeiCloudAccess"); }
[[gnu::weak]] void C::stopSendingSoundCloud() { pending::calls().push_back("stopSendingSoundCloud"); }
[[gnu::weak]] void C::stopSendingSkyDrive() { pending::calls().push_back("stopSendingSkyDrive"); }
[[gnu::weak]] void C::stopSendingBox() { pending::calls().push_back("stopSendingBox"); }
[[gnu::weak]] void C::stopSendingEvernote() { pending::calls().push_back("stopSendingEvernote"); }
[[gnu::weak]] void C::stopSendingPhotoAlbum() { pending::calls().push_back("stopSendingPhotoAlbum"); }
[[gnu::weak]] void C::stopSendingToDropBox2() { pending::calls().push_back("stopSendingToDropBox2"); }
[[gnu::weak]] void C::startdeleteDropBoxServerFiles2() { pending::calls().push_back("startdeleteDropBoxServerFiles2"); }
[[gnu::weak]] void C::showSendSettingsTabs() { pending::calls().push_back("showSendSettingsTabs"); }
[[gnu::weak]] void C::moveDocumentsToiCloud() { pending::calls().push_back("moveDocumentsToiCloud"); }
// The sending operations return at once and report no result, so code that waits for an answer
// from one gets none here.
[[gnu::weak]] void C::sendSoundCloud() { pending::calls().push_back("sendSoundCloud"); }
[[gnu::weak]] void C::sendGoogleDrive() { pending::calls().push_back("sendGoogleDrive"); }
[[gnu::weak]] void C::sendGoogleDriveZip() { pending::calls().push_back("sendGoogleDriveZip"); }
[[gnu::weak]] void C::stopSendingGoogleDrive() { pending::calls().push_back("stopSendingGoogleDrive"); }
[[gnu::weak]] void C::sendSkyDrive() { pending::calls().push_back("sendSkyDrive"); }
[[gnu::weak]] void C::sendBox() { pending::calls().push_back("sendBox"); }
[[gnu::weak]] void C::sendEvernote() { pending::calls().push_back("sendEvernote"); }
[[gnu::weak]] void C::sendPhotoAlbum() { pending::calls().push_back("sendPhotoAlbum"); }
[[gnu::weak]] void C::showHTTPViewController(std::vector<std::string> const&) { pending::calls().push_back("showHTTPViewController"); }
