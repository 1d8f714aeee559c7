#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/WifiTransferServer.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/UI.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The Wi-Fi transfer screen: while it is shown, a web server on the network offers the records handed to it to a
// browser (list, download, delete into the bin) and takes uploads into Documents. It shows the address to open and
// stops the server when it closes or the background time runs out, starting it again in front. Presented modally
// in a navigation controller. Main thread.
class HTTPViewControllerIphone : public ui::ViewController, public WifiTransferDelegate {
public:
    // The full paths of the records to offer and the main screen (not owned).
    HTTPViewControllerIphone(std::vector<std::string> paths, VORNMP3MurmurcaseViewControlleriPhone* delegate);
    ~HTTPViewControllerIphone() override;
    char const* className() const override { return "HTTPViewControllerIphone"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The screen's switch: on starts the server and shows the address, off stops it and empties the label.
    void toggleService(ui::Control& sender);
    // The close button: the check timer stops and the screen goes.
    void stopHTTPserver(ui::Control* sender = nullptr);
    void loadFileList();

    // The file resource's questions and requests.
    std::size_t numberOfFiles() const { return fileList.size(); }
    std::string fileNameAtIndex(std::size_t index) const;
    // The full path of an offered record by the name the page uses; "" for anything not offered.
    std::string filePathForFileName(std::string const& name) const;
    void newFileDidUpload(std::string const& fileName, std::string const& tempPath) override;
    void fileShouldDelete(std::string const& fileName) override;

    // Background: the server stops when the background time runs low and starts again in front.
    void registerForBackgroundNotifications();
    void Background();
    void Foreground();
    void startCheckBackgroundRemainingTime();
    void checkRemainingTime();
    void stopCheckRemainingTime();
    void endAllBackgroundTasks(fnd::Notification const&);

    std::unique_ptr<WifiTransferServer> httpServer;
    std::vector<std::string> fileList;
    VORNMP3MurmurcaseViewControlleriPhone* pViewControlleriPhone = nullptr;
    bool sernerWasStoppedInBackground = false;
    std::vector<std::string> marrArr;
    std::shared_ptr<fnd::Timer> checkTimer;
    std::shared_ptr<ui::Label> urlLabel;
    std::shared_ptr<ui::Button> closeButton;
    std::shared_ptr<ui::Switch> serviceSwitch;

private:
    void startServer();
    void showAddress();
    void stopForBackground();
    ui::BackgroundTaskIdentifier& sharedTask();

    std::vector<WifiOfferedFile> m_files;
    ui::BackgroundTaskIdentifier m_ownTask = ui::kBackgroundTaskInvalid;
};
