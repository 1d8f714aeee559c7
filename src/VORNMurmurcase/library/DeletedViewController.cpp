/*
 * Builds the bin screen's rows, lets the user check them, and restores or destroys the checked
 * ones. Loading the view takes the cloud mutex and fills i_files_deleted from the iCloud lists or
 * the local bin. Taps and the check-all button change the marks in that shared list, and the
 * Delete and Put back buttons follow them. Local work is done within the call, while iCloud work
 * goes to a BinRun held in m_run, which also blocks a second operation. Both ways end in
 * finishRun, which redraws the table, reports failures and may leave the screen.
 */
#include "VORNMurmurcase/library/DeletedViewController.h"

#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr std::int64_t kNameTag = 1;
constexpr std::int64_t kCategoryTag = 4;

std::shared_ptr<ui::BarButtonItem> imageItem(std::string const& image, std::string const& name, std::function<void()> action)
{
    auto item = std::make_shared<ui::BarButtonItem>(ui::Image::named(image), ui::BarButtonItem::Style::Plain,
                                                    [action](ui::BarButtonItem&) { action(); });
    item->setName(name);
    return item;
}

// The message is a localization key, so callers pass the untranslated text.
void showAlert(ui::ViewController& from, std::string const& message)
{
    auto alert = ui::AlertController::make(fnd::localized("Alert"), fnd::localized(message));
    alert->addAction(ui::AlertAction::make(fnd::localized("Ok"), ui::AlertAction::Style::Default));
    from.present(alert, true);
}

}

DeletedViewController::DeletedViewController() = default;

// Covers a controller destroyed without viewWillDisappear having run, which would otherwise leave
// the cloud mutex locked. The body runs before m_host is released, so a host owned by this screen
// still exists here.
DeletedViewController::~DeletedViewController()
{
    if (m_holdsMutex && mVORNMP3MurmurcaseViewControlleriPhone)
        mVORNMP3MurmurcaseViewControlleriPhone->cloudMutex().unlock();
}

// Skin 1 is the dark one; without a host the screen falls back to light.
bool DeletedViewController::dark() const
{
    return mVORNMP3MurmurcaseViewControlleriPhone && mVORNMP3MurmurcaseViewControlleriPhone->skinNumber() == 1;
}

void DeletedViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    // This blocks the main thread until any present holder lets go. std::mutex is not recursive
    // and must be unlocked by the thread that locked it, so m_holdsMutex records ownership: it
    // prevents a second lock here and an unmatched unlock later.
    if (host && !m_holdsMutex) {
        host->cloudMutex().lock();
        m_holdsMutex = true;
    }
    needToShowExtantionFile = fnd::UserDefaults::standard().boolForKey("needToShowExtantionFile");
    isCheckbox_button_ON = false;
    auto back = imageItem(dark() ? "back_image1.png" : "back_image.png", "backButton", [this] { backAction(); });
    navigationItem().setLeftBarButtonItem(back);
    i_files_deleted = std::make_shared<lib::BinList>();
    i_files_deleted->reserve(100);
    if (host && host->isIcloud()) {
        // Either list may still be null and then counts as empty. The result is assigned into the
        // existing list object, whose pointer an iCloud run later shares.
        auto deleted = host->iCloudDeletedFiles();
        auto bookmarks = host->iCloudBookmarksFiles();
        *i_files_deleted = lib::gettingDeletetIcloudInfo(deleted ? *deleted : std::vector<FileRepresentation> {},
                                                         bookmarks ? *bookmarks : std::vector<FileRepresentation> {});
    } else {
        *i_files_deleted = lib::gettingDeletetInfo();
    }
    m_delete = std::make_shared<ui::BarButtonItem>(fnd::localized("Delete"), ui::BarButtonItem::Style::Plain,
                                                   [this](ui::BarButtonItem&) { deleteFunc(); });
    m_delete->setName("deleteButton");
    m_putBack = std::make_shared<ui::BarButtonItem>(fnd::localized("Put back"), ui::BarButtonItem::Style::Plain,
                                                    [this](ui::BarButtonItem&) { putBack(); });
    m_putBack->setName("putBackButton");
    // showCheckAll and setTitleButtonsEnabled dereference these items, so all three are built
    // before either call; showCheckAll also gives this one its real image.
    m_checkAll = imageItem("", "checkAllButton", [this] { checkAction(); });
    showCheckAll();
    setTitleButtonsEnabled(false);
    navigationItem().setRightBarButtonItems({ m_checkAll, m_delete, m_putBack });
    view()->setBackgroundColor(dark() ? ui::Color::blackColor() : ui::Color::whiteColor());
    if (auto* table = tableView()) {
        table->setBackgroundColor(dark() ? ui::Color::blackColor() : ui::Color::whiteColor());
        table->reloadData();
    }
}

void DeletedViewController::viewWillDisappear(bool animated)
{
    ui::TableViewController::viewWillDisappear(animated);
    if (m_holdsMutex && mVORNMP3MurmurcaseViewControlleriPhone) {
        mVORNMP3MurmurcaseViewControlleriPhone->cloudMutex().unlock();
        // Clearing the flag keeps the destructor from unlocking a mutex this screen no longer
        // holds, which would be undefined behaviour.
        m_holdsMutex = false;
    }
}

void DeletedViewController::backAction()
{
    if (auto* nav = navigationController())
        nav->pop(true);
}

void DeletedViewController::showCheckAll()
{
    // The dark skin's images carry a 1 before the extension: a checked box loads checkbox_on1.png
    // in skin 1 and checkbox_on.png otherwise. The accessibility label has to change with the
    // image, since the title is empty.
    std::string image = isCheckbox_button_ON ? "checkbox_on" : "checkbox_off";
    m_checkAll->setImage(ui::Image::named(image + (dark() ? "1.png" : ".png")));
    m_checkAll->setTitle("");
    if (auto* v = m_checkAll->view())
        v->setAccessibilityLabel(fnd::localized(isCheckbox_button_ON ? "Check box is selected" : "Check box is not selected"));
}

void DeletedViewController::setTitleButtonsEnabled(bool enabled)
{
    // The accent colour comes from the host, so without one even enabled buttons get the white
    // fallback.
    ui::Color colour = enabled && mVORNMP3MurmurcaseViewControlleriPhone ? mVORNMP3MurmurcaseViewControlleriPhone->accent()
                                                                        : ui::Color::white(1, 0.2);
    for (auto const& item : { m_delete, m_putBack }) {
        item->setEnabled(enabled);
        item->setTintColor(colour);
    }
}

void DeletedViewController::checkAction()
{
    // The box's new state overwrites each row's mark, including those set by hand: with 2 of 5
    // rows checked, turning the box on marks all 5, and turning it off clears all 5.
    isCheckbox_button_ON = !isCheckbox_button_ON;
    showCheckAll();
    setTitleButtonsEnabled(isCheckbox_button_ON);
    for (auto& e : *i_files_deleted)
        e->setIsChecked(isCheckbox_button_ON);
    tableView()->reloadData();
}

void DeletedViewController::ckeckEnablingButtons()
{
    // An empty local bin closes the screen, and a missing host counts as local. In iCloud mode the
    // screen stays open when empty; any_of is then false, so both buttons are disabled.
    bool icloud = mVORNMP3MurmurcaseViewControlleriPhone && mVORNMP3MurmurcaseViewControlleriPhone->isIcloud();
    if (!icloud && i_files_deleted->empty()) {
        backAction();
        return;
    }
    setTitleButtonsEnabled(std::any_of(i_files_deleted->begin(), i_files_deleted->end(),
                                       [](auto const& e) { return e->isChecked(); }));
}

std::string DeletedViewController::rowText(std::int64_t row, std::string const& name, bool showExtension)
{
    // Rows count from 0 and labels from 1, and the cast matches the int that %d expects. The
    // extension is cut after the number is added, so row 2 with Rec1.mp3 becomes "3. Rec1".
    std::string text = fnd::stringWithFormat("%d", int(row + 1)) + ". " + name;
    return showExtension ? text : fnd::path::deletingPathExtension(text);
}

std::int64_t DeletedViewController::numberOfRows(ui::TableView&, std::int64_t)
{
    return std::int64_t(i_files_deleted->size());
}

std::shared_ptr<ui::TableViewCell> DeletedViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell("DeletedCell");
    // The labels and background views are made once per cell and reused with it. configureCell
    // finds the labels by tag and dereferences both background views, so a new cell needs all of
    // them before that call.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "DeletedCell");
        auto name = std::make_shared<ui::Label>();
        name->setTag(kNameTag);
        name->setFont(ui::Font::system(18));
        name->setFrame({ 15, 4, 260, 24 });
        auto category = std::make_shared<ui::Label>();
        category->setTag(kCategoryTag);
        category->setFont(ui::Font::system(12));
        category->setFrame({ 15, 27, 260, 14 });
        cell->contentView().addSubview(name);
        cell->contentView().addSubview(category);
        cell->setBackgroundView(std::make_shared<ui::View>());
        cell->setSelectedBackgroundView(std::make_shared<ui::View>());
    }
    configureCell(*cell, indexPath);
    return cell;
}

void DeletedViewController::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath)
{
    // The row indexes the list directly, so the table must be reloaded whenever the list changes
    // size; finishRun does this after an operation. New, recycled and visible cells all pass
    // through here, so everything that depends on the entry or the skin is set again.
    auto const& entry = *(*i_files_deleted)[std::size_t(indexPath.row)];
    bool isDark = dark();
    auto* name = cell.viewWithTagAs<ui::Label>(kNameTag);
    auto* category = cell.viewWithTagAs<ui::Label>(kCategoryTag);
    name->setText(rowText(indexPath.row, entry.name(), needToShowExtantionFile));
    name->setTextColor(isDark ? ui::Color::white(0.8) : ui::Color::blackColor());
    category->setText(entry.category());
    category->setTextColor(ui::Color::white(0.4));
    cell.setBackgroundColor(isDark ? ui::Color::blackColor() : ui::Color::whiteColor());
    cell.backgroundView()->setBackgroundColor(isDark ? ui::Color::blackColor() : ui::Color::whiteColor());
    cell.selectedBackgroundView()->setBackgroundColor(isDark ? ui::Color::grayColor() : ui::Color::white(0.9));
    if (entry.isChecked()) {
        auto check = std::make_shared<ui::ImageView>(ui::Image::named(isDark ? "check_list1.png" : "check_list.png"));
        check->setFrame({ 0, 0, 20, 20 });
        cell.setAccessoryView(check);
        cell.setAccessoryType(ui::CellAccessory::Checkmark);
    } else {
        // A recycled cell may still carry another row's check mark, so the unchecked case has to
        // clear both accessory settings.
        cell.setAccessoryView(nullptr);
        cell.setAccessoryType(ui::CellAccessory::None);
    }
}

void DeletedViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto& entry = *(*i_files_deleted)[std::size_t(indexPath.row)];
    entry.setIsChecked(!entry.isChecked());
    // The table may have no cell for this row, and then the changed mark in the entry is enough:
    // the next cell built for the row reads it.
    if (auto* cell = table.cellForRow(indexPath))
        configureCell(*cell, indexPath);
    // One checked row is enough to enable the buttons. The test is the same as in
    // ckeckEnablingButtons, but without its exit from the screen.
    setTitleButtonsEnabled(std::any_of(i_files_deleted->begin(), i_files_deleted->end(),
                                       [](auto const& e) { return e->isChecked(); }));
    table.deselectRow(indexPath, false);
}

void DeletedViewController::finishRun(bool failed, std::string const& message)
{
    // Dropping the run first lets another operation start, since putBack and deleteChecked return
    // while m_run is set. The local paths arrive here with m_run already null.
    m_run.reset();
    if (auto* table = tableView())
        table->reloadData();
    // An iCloud run can end after the user has left the screen, when there is no navigation
    // controller and no place to show the alert.
    if (failed && isViewLoaded() && navigationController())
        showAlert(*this, message);
    // This comes last because it pops the screen when a local bin has become empty.
    ckeckEnablingButtons();
}

void DeletedViewController::putBack()
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (!host || m_run)
        return;
    // The local bin is worked through inside this call, and the number of failures comes back
    // directly. The Dropbox sync starts after the records are filed and the screen is updated,
    // even if some of them failed.
    if (!host->isIcloud()) {
        int failed = lib::putBackChecked(*i_files_deleted, host->putBackHost());
        host->reloadShownCategory();
        finishRun(failed > 0, "Some records could not be put back");
        if (host->isAutoDropBox())
            host->syncStart2();
        return;
    }
    // The run may outlive the screen: it keeps the list, and reaches the screen only while it is there.
    auto weak = std::weak_ptr<DeletedViewController>(std::static_pointer_cast<DeletedViewController>(shared_from_this()));
    // A host made for this screen lives as long as the run needs it.
    auto keep = m_host;
    m_run = lib::BinRun::start(
        lib::BinRun::Kind::PutBack, i_files_deleted,
        { [host, keep](TTrackrInfoDeleted const& entry, std::string const& destination) {
             // The map may no longer hold the entry's category, so it is added before the import
             // files the record under it. A record from "Work" adds that key only when it is
             // missing, which avoids a duplicate, and an uncategorized entry adds none. The entry
             // leaves the iCloud bin list last, once the record is filed.
             auto putBack = host->putBackHost();
             auto const& keys = putBack.categories.keyArr();
             if (!lib::isUncategorizedBinCategory(entry.category())
                 && std::find(keys.begin(), keys.end(), entry.category()) == keys.end())
                 putBack.categories.addKey(entry.category());
             putBack.importTrackToCategory(destination, entry.category());
             host->removeFromICloudDeleted(entry.name());
         },
          [weak, host, keep](bool failed) {
              // The main screen is refreshed outside the weak check, because it has to show the
              // restored records even when the bin screen is gone.
              host->reloadShownCategory();
              if (auto self = weak.lock())
                  self->finishRun(failed, "Some records could not be put back");
          } });
}

void DeletedViewController::deleteFunc()
{
    // Nothing is removed until the Delete action calls deleteChecked. The action holds the
    // controller weakly, so the sheet does not keep the screen alive, and a tap after it is gone
    // does nothing.
    bool icloud = mVORNMP3MurmurcaseViewControlleriPhone && mVORNMP3MurmurcaseViewControlleriPhone->isIcloud();
    auto sheet = ui::AlertController::make(
        fnd::localized(icloud ? "The files will be deleted from iCloud and all your devices" : "Completely delete"), "",
        ui::AlertController::Style::ActionSheet);
    auto weak = std::weak_ptr<DeletedViewController>(std::static_pointer_cast<DeletedViewController>(shared_from_this()));
    sheet->addAction(ui::AlertAction::make(fnd::localized("Delete"), ui::AlertAction::Style::Destructive, [weak](ui::AlertAction&) {
        if (auto self = weak.lock())
            self->deleteChecked();
    }));
    sheet->addAction(ui::AlertAction::make(fnd::localized("Cancel"), ui::AlertAction::Style::Default));
    present(sheet, true);
}

void DeletedViewController::deleteChecked()
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (m_run)
        return;
    // A missing host is treated as a local bin here, whereas putBack returns without one because
    // it needs a host to restore into.
    if (!host || !host->isIcloud()) {
        int failed = lib::deleteChecked(*i_files_deleted);
        finishRun(failed > 0, "Some records could not be deleted");
        return;
    }
    auto weak = std::weak_ptr<DeletedViewController>(std::static_pointer_cast<DeletedViewController>(shared_from_this()));
    // The copy is null when the host was set through the raw pointer; such a host has to outlive
    // the run by itself.
    auto keep = m_host;
    m_run = lib::BinRun::start(lib::BinRun::Kind::Delete, i_files_deleted,
                               { [host, keep](TTrackrInfoDeleted const& entry, std::string const&) {
                                    host->removeFromICloudDeleted(entry.name());
                                },
                                 [weak](bool failed) {
                                     if (auto self = weak.lock())
                                         self->finishRun(failed, "Some records could not be deleted");
                                 } });
}
