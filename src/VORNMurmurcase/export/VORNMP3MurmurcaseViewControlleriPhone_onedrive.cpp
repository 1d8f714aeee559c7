// OneDrive on the main screen: getLiveConnectClient, sendOneDr, resumeSkyDriveInForeground, endAllBackgroundTasks.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/ODUploader.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

std::shared_ptr<LiveConnectClient> C::getLiveConnectClient()
{
    // Made on the first call and shared by all later ones, so the service keys are read once. The
    // pointer is not deleted, so no destructor runs at exit.
    static auto* client = new std::shared_ptr<LiveConnectClient>(
        std::make_shared<LiveConnectClient>(OneDriveSettings::fromServiceKeys(), "initialize"));
    return *client;
}

void C::sendOneDr()
{
    if (isSendingSkyDrive && uploader && internetActive && uploader->isPaused())
        uploader->resume();
}

// Resumes a paused upload at once when online. Offline, it tries sendOneDr a single time after 5
// seconds; that checks every condition again and does not reschedule.
void C::resumeSkyDriveInForeground()
{
    if (!isSendingSkyDrive || !uploader || !uploader->isPaused())
        return;
    if (internetActive)
        uploader->resume();
    else
        later(5.0, &C::sendOneDr);
}

void C::endAllBackgroundTasks(fnd::Notification const&)
{
    if (isSendingSkyDrive && uploader)
        uploader->pause();
}
