// The main screen's Drive service and its authorisation at start-up: driveService(), loadDriveAuthorization().
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "security/Keychain.h"
#include "services/DriveService.h"

svc::DriveService& VORNMP3MurmurcaseViewControlleriPhone::driveService()
{
    return svc::DriveService::shared();
}

void VORNMP3MurmurcaseViewControlleriPhone::loadDriveAuthorization()
{
    sec::KeychainItem item("GoogleAuthorization");
    // Unreadable text counts as no sign-in: the Drive then asks for one instead of sending a broken token.
    driveService().setAuthorizer(item.hasData() ? svc::GoogleAuthorization::fromKeychainData(item.data())
                                                : std::nullopt);
}
