/*
 * Lists the versions iCloud holds of one file and lets the user keep one of them. The rows are
 * rebuilt from m_fileURL whenever the screen is about to appear, so setFileURL has to come before
 * that. A tapped row is remembered in ind, the alert's answer arrives later through
 * clickedButtonAtIndex, and confirm then acts on the remembered row. A replacement that fails
 * keeps the screen open with its list unchanged.
 */
#include "VORNMurmurcase/cloudsync/iCloudConflictViewController.h"

#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"

namespace {

constexpr std::int64_t kTitleTag = 1;
constexpr std::int64_t kDetailTag = 2;
constexpr std::int64_t kConfirmTag = 1;
constexpr char kCellIdentifier[] = "Conflicticloudcell";

// The static local is built when the first row needs it and serves the later rows too.
fnd::DateFormatter const& rowDateFormatter()
{
    static fnd::DateFormatter formatter("yyyy-MM-dd' 'HH:mm:ss");
    return formatter;
}

}

iCloudConflictViewController::iCloudConflictViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

std::string iCloudConflictViewController::sizeText(std::int64_t bytes)
{
    if (bytes <= 1000000)
        return fnd::stringWithFormat("%0.2f Kb", double(bytes) / 1000.0);
    return fnd::stringWithFormat("%0.2f Mb", double(bytes) / 1000000.0);
}

void iCloudConflictViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->setName("conflictTable");
    tableView()->setBackgroundColor(ui::Color::clearColor());
    tableView()->setSeparatorStyle(ui::SeparatorStyle::None);
    dressPushedScreenBar(*this, true);
    _entries.clear();
}

void iCloudConflictViewController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    view()->setBackgroundColor(ui::Color::blackColor());
    _entries.clear();
    std::vector<icloud::FileVersion> versions;
    if (auto current = icloud::FileVersion::currentVersionOfItemAtURL(m_fileURL))
        versions.push_back(*current);
    // The others go after the current version because the position in this vector becomes the
    // version number. With a current version and two others the rows are 0, 1 and 2, and
    // cellForRow titles row 0 with the file name.
    for (auto& other : icloud::FileVersion::otherVersionsOfItemAtURL(m_fileURL))
        versions.push_back(std::move(other));
    std::int64_t n = 0;
    for (auto const& v : versions) {
        auto attributes = fnd::FileManager::attributes(v.URL());
        // Attributes that cannot be read, or an item that is not a regular file, count as 0 bytes;
        // the row is listed all the same.
        std::int64_t size = attributes && attributes->isRegularFile ? std::int64_t(attributes->size) : 0;
        _entries.emplace_back(v.URL(), v.modificationDate(), n++, size, v);
    }
    tableView()->reloadData();
}

std::int64_t iCloudConflictViewController::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(_entries.size());
}

std::shared_ptr<ui::TableViewCell> iCloudConflictViewController::cellForRow(ui::TableView& table,
                                                                            ui::IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    // Labels are built only for a new cell. A reused one already carries them and they are found
    // again by tag, so whatever depends on the row has to be set after this block.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, kCellIdentifier);
        auto title = std::make_shared<ui::Label>();
        title->setTag(kTitleTag);
        title->setFont(ui::Font::named("ArialRoundedMTBold", 18));
        title->setFrame({ 15, 4, 290, 24 });
        auto detail = std::make_shared<ui::Label>();
        detail->setTag(kDetailTag);
        detail->setFont(ui::Font::named("ArialRoundedMTBold", 12));
        detail->setFrame({ 15, 27, 290, 14 });
        cell->contentView().addSubview(title);
        cell->contentView().addSubview(detail);
        cell->setBackgroundView(std::make_shared<ui::ImageView>());
        cell->setSelectedBackgroundView(std::make_shared<ui::ImageView>());
    }
    cell->backgroundView()->setBackgroundColor(ui::Color::blackColor());
    cell->selectedBackgroundView()->setBackgroundColor(ui::Color::grayColor());
    auto* title = cell->viewWithTagAs<ui::Label>(kTitleTag);
    auto* detail = cell->viewWithTagAs<ui::Label>(kDetailTag);
    title->setTextColor(ui::Color::white(0.8));
    title->setHighlightedTextColor(ui::Color::whiteColor());
    detail->setTextColor(ui::Color::white(0.4));
    detail->setHighlightedTextColor(ui::Color::whiteColor());
    auto const& entry = _entries.at(std::size_t(indexPath.row));
    if (entry.version != 0)
        title->setText(fnd::stringWithFormat("%d %@", int(entry.version), fnd::localized("Version")));
    else
        title->setText(fnd::stringWithFormat("%@ %@", fnd::path::lastPathComponent(entry.fileURL),
                                             fnd::localized("Current")));
    detail->setText(rowDateFormatter().string(entry.date) + " / " + sizeText(entry.size));
    return cell;
}

void iCloudConflictViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath)
{
    cell.setBackgroundColor(ui::Color::blackColor());
    cell.setSelectionStyle(ui::CellSelectionStyle::Gray);
}

void iCloudConflictViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    // The answer comes in a later call, so the row is kept here for confirm to read.
    ind = indexPath.row;
    m_alert = std::make_shared<ui::AlertView>(fnd::localized("Conflict file"), fnd::localized("Conflict message"), this,
                                              fnd::localized("Cancel"), std::vector<std::string> { fnd::localized("Ok") });
    m_alert->setTag(kConfirmTag);
    m_alert->show();
    table.deselectRow(indexPath, true);
}

void iCloudConflictViewController::clickedButtonAtIndex(ui::AlertView& alert, std::int64_t index)
{
    // Index 0 is Cancel and index 1 the single other button, Ok. Any other answer leaves the file
    // and its versions alone.
    if (alert.tag() == kConfirmTag && index == 1)
        confirm();
}

void iCloudConflictViewController::confirm()
{
    // ind starts at -1, and the entries may have been rebuilt since the tap, so the row is checked
    // again before it is used.
    if (ind < 0 || std::size_t(ind) >= _entries.size())
        return;
    auto const& entry = _entries[std::size_t(ind)];
    // The chosen version is never lost: the others go, and the conflicts are resolved, only once it is in place.
    auto current = icloud::FileVersion::currentVersionOfItemAtURL(m_fileURL);
    // Picking the version that is already current needs no replacement and goes straight on to
    // removing the others.
    if (!current || !(entry.fileVersion == *current)) {
        if (auto replaced = entry.fileVersion.replaceItemAtURL(m_fileURL); !replaced) {
            // This alert has no delegate, so its button does not lead back into confirm. The
            // return skips the removal below, which leaves the other rows available for another
            // try.
            m_alert = std::make_shared<ui::AlertView>(fnd::localized("Conflict file"), replaced.message, nullptr,
                                                      fnd::localized("Ok"));
            m_alert->show();
            return;
        }
    }
    // A failed removal is only logged: the conflicts then stay unresolved, yet the screen still
    // closes, since the chosen content is already in place.
    if (auto removed = icloud::FileVersion::removeOtherVersionsOfItemAtURL(m_fileURL); !removed) {
        fnd::logLine("Conflict screen: the other versions of a record could not be removed: " + removed.message);
    } else {
        for (auto& version : icloud::FileVersion::unresolvedConflictVersionsOfItemAtURL(m_fileURL))
            version.setResolved(true);
    }
    if (auto* nav = navigationController())
        nav->pop(true);
}
