#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "VORNMurmurcase/library/TrashBin.h"
#include "ui/UI.h"

// What the bin screen reads and changes of the main screen: the library mode, the category map and the shown
// category, the iCloud lists, the record list and the Dropbox sync. The main screen provides it.
class BinScreenHost {
public:
    virtual ~BinScreenHost() = default;
    virtual bool isIcloud() const = 0;
    virtual int skinNumber() const = 0;
    virtual ui::Color accent() const = 0;
    virtual std::mutex& cloudMutex() = 0;
    // The iCloud bin and bookmark lists as the last metadata pass left them (null before the first).
    virtual FileRepresentationList iCloudDeletedFiles() const = 0;
    virtual FileRepresentationList iCloudBookmarksFiles() const = 0;
    // A put back record: the category created again when needed, then filed in the map and the list.
    virtual lib::PutBackHost putBackHost() = 0;
    // After an iCloud step: the entry's record leaves the iCloud bin list (by name, the list swapped whole).
    virtual void removeFromICloudDeleted(std::string const& name) = 0;
    // Shows the main screen's category again (after a put back).
    virtual void reloadShownCategory() = 0;
    virtual bool isAutoDropBox() const = 0;
    virtual void syncStart2() = 0;
};

// The bin screen: the binned records newest first, checked one by one or all at once, put back or deleted for ever.
// Holds the iCloud mutex from its view load until it is about to disappear. Main thread only.
class DeletedViewController : public ui::TableViewController {
public:
    DeletedViewController();
    ~DeletedViewController() override;
    char const* className() const override { return "DeletedViewController"; }

    BinScreenHost* mVORNMP3MurmurcaseViewControlleriPhone = nullptr;   // not owned
    // Keeps a host made for this screen.
    void setBinHost(std::shared_ptr<BinScreenHost> host)
    {
        m_host = std::move(host);
        mVORNMP3MurmurcaseViewControlleriPhone = m_host.get();
    }
    bool needToShowExtantionFile = false;
    bool isCheckbox_button_ON = false;
    std::shared_ptr<lib::BinList> i_files_deleted = std::make_shared<lib::BinList>();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void backAction();
    void checkAction();
    void deleteFunc();
    void putBack();
    void ckeckEnablingButtons();
    // The name label text of a row: "3. Rec1.mp3", without the last extension unless extensions are shown.
    static std::string rowText(std::int64_t row, std::string const& name, bool showExtension);

    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

private:
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath);
    void setTitleButtonsEnabled(bool enabled);
    void showCheckAll();
    void deleteChecked();
    void finishRun(bool failed, std::string const& message);
    bool dark() const;

    std::shared_ptr<ui::BarButtonItem> m_checkAll, m_delete, m_putBack;
    std::shared_ptr<lib::BinRun> m_run;
    bool m_holdsMutex = false;
    std::shared_ptr<BinScreenHost> m_host;
};
