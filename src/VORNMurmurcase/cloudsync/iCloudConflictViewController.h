#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "icloud/FileVersion.h"
#include "ui/UI.h"

// One row of the conflict screen: a version of the record with its date and size; version 0 is the current one.
class VersionEntry {
public:
    VersionEntry(std::string fileURL, fnd::Date date, std::int64_t version, std::int64_t size,
                 icloud::FileVersion fileVersion)
        : fileURL(std::move(fileURL)), date(date), version(version), size(size), fileVersion(std::move(fileVersion))
    {
    }

    std::string fileURL;
    fnd::Date date;
    std::int64_t version = 0;
    std::int64_t size = 0;
    icloud::FileVersion fileVersion;
};

// The versions of a record in conflict: the current one and the others, each with its date and size. A row picked
// and confirmed becomes the file's content; then the other versions go and the conflicts are resolved. A version
// that cannot take the file's place leaves everything as it was and says why. Main thread.
class iCloudConflictViewController : public ui::TableViewController, public ui::AlertViewDelegate {
public:
    iCloudConflictViewController();
    char const* className() const override { return "iCloudConflictViewController"; }

    void setFileURL(std::string url) { m_fileURL = std::move(url); }
    std::string const& fileURL() const { return m_fileURL; }
    std::vector<VersionEntry> const& entries() const { return _entries; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index) override;

    // "1000.00 Kb" up to 1,000,000 bytes, "1.00 Mb" above.
    static std::string sizeText(std::int64_t bytes);

    std::int64_t ind = -1;

private:
    void confirm();

    std::string m_fileURL;
    std::vector<VersionEntry> _entries;
    std::shared_ptr<ui::AlertView> m_alert;
};
