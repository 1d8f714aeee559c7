// FTP on the main screen: sendFtp, deleteFtpSender2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/export/SendEnd.h"
#include "VORNMurmurcase/export/SendFtpCURL.h"
#include "VORNMurmurcase/settings/SettingsKeys.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "ui/Alert.h"
#include "ui/Application.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The main screen as the uploader sees it.
class ScreenLink : public SendFtpCURLDelegate {
public:
    explicit ScreenLink(C& screen) : m_screen(screen) {}
    void _updateStatus(std::string const& title) override { m_screen.navigationItem().setTitle(title); }
    std::string categoryOfFile(std::string const& fileName) override
    {
        // The category is the key under which the file's name is stored, hence the lookup by
        // value.
        return m_screen.i_files_categories.findKeyByValue(fileName);
    }
    // Gives true only when a task was really ended. The identifier is then set to invalid through
    // the shared pointer, so a second call finds nothing to end and gives false.
    bool endSharedBackgroundTask() override
    {
        auto* task = m_screen.sharedBackgroundTask;
        if (!task || *task == ui::kBackgroundTaskInvalid)
            return false;
        ui::Application::shared().endBackgroundTask(*task);
        *task = ui::kBackgroundTaskInvalid;
        return true;
    }
    void deleteFtpSender2() override { m_screen.deleteFtpSender2(); }

private:
    // A plain reference: the uploader owns this link and the screen holds the uploader in
    // `senderFtp`, so the link must not be used once the screen is gone.
    C& m_screen;
};

void settingsAlert(C& screen, char const* message)
{
    auto alert = std::make_shared<ui::AlertView>(fnd::localized("Alert"), fnd::localized(message), &screen,
                                                 fnd::localized("Settings"),
                                                 std::vector<std::string> { fnd::localized("Ok") });
    alert->show();
}

}

// False means that a setting was missing and nothing started; true means that the upload was
// handed over, not that it succeeded.
bool C::sendFtp(std::vector<std::string> const& paths)
{
    auto& defaults = fnd::UserDefaults::standard();
    std::string server = defaults.stringForKey("ftpserver");
    if (server.empty()) {
        settingsAlert(*this, "Need to set Server name in the Settings");
        return false;
    }
    // Tests that the entry exists, not what it holds: a stored empty user name passes, whereas an
    // empty server name is refused above.
    if (defaults.objectForKey("ftpusername").isNull()) {
        settingsAlert(*this, "Need to set User name in the Settings");
        return false;
    }
    // The uploader is made once and reused. All its settings are written again before each send,
    // so changes in the Settings apply from the next send.
    auto ftp = std::dynamic_pointer_cast<SendFtpCURL>(senderFtp);
    if (!ftp) {
        ftp = std::make_shared<SendFtpCURL>(std::make_unique<ScreenLink>(*this));
        senderFtp = ftp;
    }
    std::string folder;
    if (!defaults.objectForKey("ftpdir").isNull()) {
        folder = defaults.stringForKey("ftpdir");
        // "music" becomes "/music" and a stored empty text becomes "/"; with no entry at all,
        // `folder` stays empty and the server name is used alone.
        if (folder.empty() || folder.front() != '/')
            folder = "/" + folder;
    }
    ftp->setUrlString(server + folder);
    ftp->setSetThecategoryName(defaults.boolForKey("needCreateFtpFolders"));
    ftp->setIsOverwrite(defaults.boolForKey("isOverwriteFtp"));
    ftp->setUsernameString(defaults.stringForKey("ftpusername"));
    // The password is read from the keychain, unlike the other values, which come from the user
    // defaults.
    ftp->setPasswordString(sec::KeychainItem(settings::kFtpPasswordItem).data());
    ftp->setCaFile(defaults.stringForKey("ftpcafile"));
    if (sendButtonTool)
        sendButtonTool->setImage(exportend::toolImage("stop_sending_tool"));
    ftp->send(paths);
    updateToolBar();
    return true;
}

// The uploader calls this through ScreenLink. It clears the queue but leaves `senderFtp` in place,
// so the calling object is not destroyed under its own call and serves the next send.
void C::deleteFtpSender2()
{
    mainArr.clear();
    endSendRun();
    if (auto left = navigationItem().leftBarButtonItem())
        if (auto* view = left->customView())
            view->setBounds({ 0, 0, 180, 30 });
}
