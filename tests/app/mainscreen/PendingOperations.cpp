/*
 * Supplies recording bodies for main screen methods, so the screen can be linked and tested
 * without carrying out these operations. Each body appends its own name to one shared list, and
 * tests ask with pending::count() how often an operation was requested. The list lasts for the
 * whole process, so the fixture clears it before each test. Bodies marked weak give way when a
 * real definition is linked, and their names then no longer appear in the list.
 */
#include "PendingOperations.h"

#include <algorithm>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

namespace pending {
std::vector<std::string>& calls()
{
    static std::vector<std::string> names;
    return names;
}
int count(std::string const& name)
{
    // Names are compared exactly, so a misspelled name gives 0 instead of an error. That matters
    // for tests that expect 0.
    return int(std::count(calls().begin(), calls().end(), name));
}
// Empties both records together, so paths from an earlier test cannot be taken for those of the
// current one.
void clear()
{
    calls().clear();
    httpPaths().clear();
}
std::vector<std::string>& httpPaths()
{
    static std::vector<std::string> paths;
    return paths;
}
}

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The unmarked bodies from here on are ordinary strong definitions: linking a second definition of
// the same method would fail. The string has to be kept equal to the method's name, since tests
// look it up by that text.
void C::activateWatchSession() { pending::calls().push_back("activateWatchSession"); }
void C::initializeiCloudAccess() { pending::calls().push_back("initializeiCloudAccess"); }
void C::updateTrackListiCloud(std::string const&, std::string const&) { pending::calls().push_back("updateTrackListiCloud"); }
void C::didSelectItemAndMemorize(bool) { pending::calls().push_back("didSelectItemAndMemorize"); }
// Called for each connected network status while automatic Dropbox sync is on, so the count shows
// how many syncs were asked for.
void C::syncStart2() { pending::calls().push_back("syncStart2"); }
void C::syncStop2() { pending::calls().push_back("syncStop2"); }
void C::sendDropBox2WithoutAutoSync() { pending::calls().push_back("sendDropBox2WithoutAutoSync"); }
// The notification's content is dropped; the entry only proves that the observer reached the
// screen.
void C::conflictMessage(fnd::Notification const&) { pending::calls().push_back("conflictMessage"); }
// Weak: the real import joins the link with the alert router.
[[gnu::weak]] void C::importFile(fnd::Notification const&) { pending::calls().push_back("importFile"); }
void C::startRecordCommandWatch(fnd::Notification const&) { pending::calls().push_back("startRecordCommandWatch"); }
void C::stopCommandWatch(fnd::Notification const&) { pending::calls().push_back("stopCommandWatch"); }
void C::startPlayCommandWatch(fnd::Notification const&) { pending::calls().push_back("startPlayCommandWatch"); }
void C::startNextCommandWatch(fnd::Notification const&) { pending::calls().push_back("startNextCommandWatch"); }
void C::startPrevCommandWatch(fnd::Notification const&) { pending::calls().push_back("startPrevCommandWatch"); }
void C::startPlayPauseCommandWatch(fnd::Notification const&) { pending::calls().push_back("startPlayPauseCommandWatch"); }
void C::startRecordPauseCommandWatch(fnd::Notification const&) { pending::calls().push_back("startRecordPauseCommandWatch"); }
void C::autoSaveToDropBox(std::string const&) { pending::calls().push_back("autoSaveToDropBox"); }
void C::stopQuery() { pending::calls().push_back("stopQuery"); }
void C::copyDocumentsFromiCloud() { pending::calls().push_back("copyDocumentsFromiCloud"); }
void C::switchOnToinitializeiCloudAccess() { pending::calls().push_back("switchOnToinitializeiCloudAccess"); }
// Being weak, this and the other marked send and stop bodies let a test program link the real
// transfer code for one service while the rest stay recorded.
[[gnu::weak]] void C::stopSendingSoundCloud() { pending::calls().push_back("stopSendingSoundCloud"); }
[[gnu::weak]] void C::stopSendingSkyDrive() { pending::calls().push_back("stopSendingSkyDrive"); }
[[gnu::weak]] void C::stopSendingBox() { pending::calls().push_back("stopSendingBox"); }
[[gnu::weak]] void C::stopSendingEvernote() { pending::calls().push_back("stopSendingEvernote"); }
void C::stopSendingToDropBox2() { pending::calls().push_back("stopSendingToDropBox2"); }
void C::startdeleteDropBoxServerFiles2() { pending::calls().push_back("startdeleteDropBoxServerFiles2"); }
void C::moveDocumentsToiCloud() { pending::calls().push_back("moveDocumentsToiCloud"); }
[[gnu::weak]] void C::sendSoundCloud() { pending::calls().push_back("sendSoundCloud"); }
[[gnu::weak]] void C::sendGoogleDrive() { pending::calls().push_back("sendGoogleDrive"); }
[[gnu::weak]] void C::sendGoogleDriveZip() { pending::calls().push_back("sendGoogleDriveZip"); }
[[gnu::weak]] void C::stopSendingGoogleDrive() { pending::calls().push_back("stopSendingGoogleDrive"); }
[[gnu::weak]] void C::sendSkyDrive() { pending::calls().push_back("sendSkyDrive"); }
[[gnu::weak]] void C::sendBox() { pending::calls().push_back("sendBox"); }
[[gnu::weak]] void C::sendEvernote() { pending::calls().push_back("sendEvernote"); }
void C::showHTTPViewController(std::vector<std::string> const& paths)
{
    pending::calls().push_back("showHTTPViewController");
    // Keeps the paths of the latest call only, since each call replaces the earlier ones, while
    // the list of names still counts them all.
    pending::httpPaths() = paths;
}
