#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/settings/SettingsTab.h"
#include "services/GoogleAuthorization.h"
#include "ui/UI.h"

class BoxAuthorizationNavigationController;
namespace fnd {
class Notification;
}
namespace net {
class HttpTask;
class RedirectListener;
}

// The Send settings tab: the iCloud switch, the e-mail recipients with zipping and the split size, the FTP server,
// account, folder and options, and per service whether it is the preferred send method and whether the person is
// signed in. It keeps its values until Done; "isOverwriteFtp" and "isAutoDropBox" are written at once. The FTP
// password lives only in the keychain. Main thread.
class Tab3Controller : public ui::TableViewController, public SettingsTab, public ui::TextFieldDelegate {
public:
    // Send methods: 0 ask at each send, 1 e-mail, 2 FTP, 3 Wi-Fi, 4 SoundCloud, 5 Google Drive, 6 Dropbox,
    // 7 OneDrive, 8 Box, 9 Evernote.
    static constexpr std::int32_t kMethods = 10;
    // Part sizes of the split rows 0 to 5 are in the main screen; here only the rows.
    static constexpr std::int64_t kRowsPerSection[11] = { 1, 5, 6, 7, 1, 3, 3, 3, 2, 2, 2 };

    Tab3Controller();
    ~Tab3Controller() override;
    char const* className() const override { return "Tab3Controller"; }

    void initAll();
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }

    std::int64_t numberOfSections(ui::TableView&) override { return 11; }
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::string titleForHeader(ui::TableView&, std::int64_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& header, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index) override;

    // A "Preferred" switch of `method` turned on or off.
    void preferredChanged(std::int32_t method, bool on);
    void switchIcloud(bool on);
    // SoundCloud's account switch: signed in, it signs out; otherwise the browser opens the sign-in page and the
    // answer comes back on a loopback listener. The switch ends in the state reached.
    void switchSoundCloudAuth(bool on);
    // Google Drive's account switch: an authorisation that can authorise is dropped; otherwise the issuer's
    // endpoints are discovered and the browser signs in with a proof key, coming back on a loopback listener.
    void switchGoogleDriveAuth(bool on);
    // The Google authorisation kept in the keychain, shown by the switch; setting a different one keeps it
    // (stateChanged: saveState, then updateUI) and hands it to the Drive service.
    void loadState();
    void setAuthorization(std::optional<svc::GoogleAuthorization> next);
    void stateChanged();
    void saveState();
    void updateUI();
    // Dropbox's account switch: linked, it unlinks; otherwise the browser signs in with a proof key and the code
    // comes back on a loopback listener. A refused answer or none in time turns the switch off; otherwise it
    // shows the flip until the tab loads again.
    void switchDropBoxAuthAction(bool on);
    // Box's account switch: authorised, it signs out; otherwise the root folder's information is asked for, which
    // succeeds (switch on) or fails (boxError, switch off); a session with no usable tokens asks to sign in.
    void switchBOXAuth(bool on);
    // The session's notifications, always handled on the main loop: it asks to sign in (the waiting screen, the
    // browser and a loopback listener), it became authenticated, or its authentication failed.
    void boxAPIInitiateLogin(fnd::Notification const& notification);
    void boxAPIAuthenticationDidSucceed(fnd::Notification const& notification);
    void boxAPIAuthenticationDidFail(fnd::Notification const& notification);
    // Codes 20000 and 20002 show nothing; others the "Box" alert.
    void boxError(fnd::Status const& error);
    // Evernote's account switch: logs the session's host; signed in, it signs out; otherwise the browser signs in
    // and comes back on a loopback listener, then the user store is asked for the user. Evernote's log lines say
    // what went wrong; the switch ends on only with the user found.
    void switchEvernotrAuth(bool on);
    // OneDrive's account switch, the same way with the app's one OneDrive client; signing out keeps the switch off.
    void authActionSwitchSkyDrive(bool on);
    void syncDrBoxSwitchAction(bool on);

    void setSettings() override;

    std::int32_t indSwitch = 0;
    std::int32_t splitNum = 2;
    bool needCreateFtpFolders = false;
    bool shareSoundCloud = false;
    bool isSendMailAsZip = false;
    bool isSendGoogleDriveAsZip = false;
    bool isIcloud = false;
    std::optional<svc::GoogleAuthorization> authorization;

    // The outlets by their names.
    // The iCloud switch is the view "switchIcloud".
    std::shared_ptr<ui::Switch> icloudSwitch, prefferedEmailSwitch, mailZipSwitch, prefferedFtpSwitch,
        createFtpFoldersSwitch, overwriteSwitch, prefferedHTTPSwitch, authSoundCloudSwith, soundCloudShareSwitch,
        prefferedSoundCloudSwitch, switchGoogleDrAuth, prefferedGoogleDriveSwitch, gogleZipSwitch,
        switchDropBoxAuth, prefferedDropBoxSwitch, syncDrBoxSwitch, authSkyDriveSwitch, prefSkyDriveSwitch,
        authBOXSwitch, prefBOXSwitch, authEvernoteSwitch, prefEvernoteSwitch;
    std::shared_ptr<ui::TextField> address1Text, address2Text, address3Text, serverNameText, usernameText,
        passwordText, dirText;

private:
    void makeCells();
    std::shared_ptr<ui::Switch>& preferredSwitch(std::int32_t method);
    void checkSplitRow();
    std::vector<ui::TextField*> fieldsInOrder() const;
    ui::IndexPath rowOf(ui::TextField const& field) const;
    // The iCloud switch back off, with `isIcloud` NO.
    void refuseIcloud();

    std::vector<std::vector<std::shared_ptr<ui::TableViewCell>>> m_cells;
    // The ways back of the SoundCloud and OneDrive sign-ins under way, and a token the flows' callbacks check this tab by.
    std::shared_ptr<net::RedirectListener> m_soundCloudRedirect, m_oneDriveRedirect, m_googleRedirect, m_dropboxRedirect, m_evernoteRedirect;
    std::shared_ptr<net::HttpTask> m_googleDiscovery;
    std::shared_ptr<net::RedirectListener> m_boxRedirect;
    std::shared_ptr<BoxAuthorizationNavigationController> m_boxScreen;
    // The Box switch's result after the browser came back; the sign-in screen then closes.
    void boxSignInEnded(bool signedIn);
    std::shared_ptr<svc::GoogleAuthorizationFlow> m_googleFlow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<std::shared_ptr<ui::AlertView>> m_alerts;
};
