/*
 * Shows the categories with their track counts in a table, either to browse and edit them or, when
 * isForMoveMode is set, to pick the target of a move. It keeps no copy of the categories: the
 * table methods read the host's map afresh, with the row number as position in the map, so each
 * change is followed by a sort and a reload. Adding and deleting change the map here and ask the
 * host to store it. A rename is posted as a notification instead, and "reloadCategories" refreshes
 * the table afterwards. Without a host the screen still works but has no user categories.
 */
#include "VORNMurmurcase/library/CategoriesController.h"

#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/DeletedViewController.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"

namespace {

// cellForRow puts these tags on the two labels of a cell, and configure finds the labels by them,
// so it needs cells that carry both.
constexpr std::int64_t kNameTag = 6;
constexpr std::int64_t kCountTag = 5;

// "%d" takes an int, hence the cast from the 64-bit count.
std::string count(std::int64_t n)
{
    return fnd::stringWithFormat("%d", int(n));
}

}

CategoriesController::CategoriesController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

// The observer's callback captures this, so it has to be removed before the object goes. The flag
// is cleared here as well for a screen that closes without backAction. The host is a plain
// pointer, so it must outlive this screen or have been set to null.
CategoriesController::~CategoriesController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (mVORNMP3MurmurcaseViewControlleriPhone)
        mVORNMP3MurmurcaseViewControlleriPhone->setIsCategoriesWindow(false);
}

// Skin number 1 is the dark one; any other number, or no host, gives the light look.
bool CategoriesController::dark() const
{
    return mVORNMP3MurmurcaseViewControlleriPhone && mVORNMP3MurmurcaseViewControlleriPhone->skinNumber() == 1;
}

void CategoriesController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    deletedCount = 0;
    isEdit = false;
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (host) {
        host->setIsCategoriesWindow(true);
        // Sorted before the first rows are asked for, because the table shows the map's own order.
        host->categories().sort();
    }
    auto back = std::make_shared<ui::BarButtonItem>(ui::Image::named(dark() ? "back_image1.png" : "back_image.png"),
                                                    ui::BarButtonItem::Style::Plain, [this](ui::BarButtonItem&) { backAction(); });
    back->setName("backButton");
    navigationItem().setLeftBarButtonItem(back);
    m_edit = std::make_shared<ui::BarButtonItem>(ui::Image::named(dark() ? "edit1.png" : "edit.png"),
                                                 ui::BarButtonItem::Style::Plain, [this](ui::BarButtonItem&) { editButton(); });
    m_edit->setName("editButton");
    m_add = std::make_shared<ui::BarButtonItem>(ui::Image::named(dark() ? "add1.png" : "add.png"),
                                                ui::BarButtonItem::Style::Plain, [this](ui::BarButtonItem&) { addButton(); });
    m_add->setName("addButton");
    navigationItem().setRightBarButtonItems({ m_edit, m_add });
    // Needs m_edit and m_add, so it comes after both are made.
    ckeckEnablingButtons();
    fnd::NotificationCenter::defaultCenter().addObserver(this, lib::kReloadCategories,
                                                         [this](fnd::Notification const&) { reloadCategories(); });
    auto background = dark() ? ui::Color::blackColor() : ui::Color::whiteColor();
    view()->setBackgroundColor(background);
    tableView()->setBackgroundColor(background);
}

void CategoriesController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // The bin count is a snapshot taken at each appearance, so coming back from the bin screen
    // picks up the new number. It must be set before the reload, which writes it into the
    // "Deleted" row.
    if (mVORNMP3MurmurcaseViewControlleriPhone)
        deletedCount = std::int32_t(mVORNMP3MurmurcaseViewControlleriPhone->deletedCount());
    tableView()->reloadData();
}

void CategoriesController::backAction()
{
    // Cleared at once rather than left to the destructor, which runs only when the last owner lets
    // go of the screen.
    if (mVORNMP3MurmurcaseViewControlleriPhone)
        mVORNMP3MurmurcaseViewControlleriPhone->setIsCategoriesWindow(false);
    if (auto* nav = navigationController())
        nav->pop(true);
}

// The rows are read from the map on reload, so nothing needs to be carried over from the
// notification.
void CategoriesController::reloadCategories()
{
    if (isViewLoaded())
        tableView()->reloadData();
}

void CategoriesController::ckeckEnablingButtons()
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    std::int64_t users = host ? host->categories().size() : 0;
    // With no category left there is nothing to edit, so editing ends and adding, which editButton
    // blocks during editing, is allowed again. With at least one category and no editing, Edit
    // becomes available. In the remaining cases the buttons stay as they are.
    if (users == 0 && isEditing()) {
        ui::TableViewController::setEditing(false, false);
        m_add->setEnabled(true);
        m_edit->setEnabled(false);
    } else if (users > 0 && !isEditing()) {
        m_edit->setEnabled(true);
    }
}

void CategoriesController::editButton()
{
    isEdit = !isEdit;
    tableView()->setEditing(isEdit, true);
    // Taps must reach didSelectRow during editing, since tapping a category there opens the rename
    // dialog.
    tableView()->setAllowsSelectionDuringEditing(true);
    // The skin adds its own ending: editing in the dark skin gives "edit_active1.png", not editing
    // in the light one gives "edit.png".
    std::string image = isEdit ? "edit_active" : "edit";
    m_edit->setImage(ui::Image::named(image + (dark() ? "1.png" : ".png")));
    m_add->setEnabled(!isEdit);
}

// The message is looked up by localized, so callers pass the untranslated key.
void CategoriesController::alert(std::string const& message)
{
    auto a = ui::AlertController::make(fnd::localized("Alert"), fnd::localized(message));
    a->addAction(ui::AlertAction::make(fnd::localized("Ok"), ui::AlertAction::Style::Default));
    present(a, true);
}

void CategoriesController::addButton()
{
    showDialog();
}

void CategoriesController::showDialog()
{
    auto dialog = ui::AlertController::make(fnd::localized("New category"), "");
    dialog->addTextField([](ui::TextField& f) { f.setAutocapitalizationType(ui::AutocapitalizationType::Words); });
    // The dialog owns the action and the action owns this closure; a shared pointer to the dialog
    // inside it would form a cycle and keep the dialog alive.
    std::weak_ptr<ui::AlertController> weakDialog = dialog;
    // shared_from_this requires the screen to be held by a shared_ptr. The closure keeps only a
    // weak one, so an open dialog does not prolong the screen's life.
    auto self = std::static_pointer_cast<CategoriesController>(shared_from_this());
    std::weak_ptr<CategoriesController> weak = self;
    dialog->addAction(ui::AlertAction::make(fnd::localized("Cancel"), ui::AlertAction::Style::Cancel));
    dialog->addAction(ui::AlertAction::make(fnd::localized("Ok"), ui::AlertAction::Style::Default, [weak, weakDialog](ui::AlertAction&) {
        auto s = weak.lock();
        auto d = weakDialog.lock();
        if (s && d)
            s->textEdit(d->textFields().front()->text());
    }));
    present(dialog, true);
}

// Takes the name typed for a new category. Each refused name gets its own alert and leaves the map
// untouched.
void CategoriesController::textEdit(std::string const& text)
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (text.empty()) {
        alert("Please enter the string");
        return;
    }
    if (!host)
        return;
    auto& map = host->categories();
    if (map.isTheKey(text)) {
        alert("Already exists");
        return;
    }
    // The name becomes a bin folder and a Dropbox folder.
    if (!fnd::isSafeFileName(text)) {
        alert("Invalid name");
        return;
    }
    // The map is changed and sorted before the reload, because a row number is a position in the
    // sorted map. The button check comes last: a first category makes Edit available.
    map.addKey(text);
    map.sort();
    tableView()->reloadData();
    host->storeCategories();
    ckeckEnablingButtons();
}

void CategoriesController::showDialog(std::string const& name)
{
    // The Ok handler reads this twice: to notice an unchanged name, and as the old name in the
    // rename request.
    initialNameCategory = name;
    auto dialog = ui::AlertController::make(fnd::localized("Edit name:"), "");
    dialog->addTextField([name](ui::TextField& f) {
        f.setAutocapitalizationType(ui::AutocapitalizationType::Words);
        f.setText(name);
    });
    std::weak_ptr<ui::AlertController> weakDialog = dialog;
    std::weak_ptr<CategoriesController> weak = std::static_pointer_cast<CategoriesController>(shared_from_this());
    dialog->addAction(ui::AlertAction::make(fnd::localized("Cancel"), ui::AlertAction::Style::Cancel));
    dialog->addAction(ui::AlertAction::make(fnd::localized("Ok"), ui::AlertAction::Style::Default, [weak, weakDialog](ui::AlertAction&) {
        auto s = weak.lock();
        auto d = weakDialog.lock();
        if (!s || !d)
            return;
        std::string text = d->textFields().front()->text();
        if (text.empty()) {
            s->alert("Please enter the string");
            return;
        }
        // Must come before the check for existing names, which would find the category itself and
        // report "Already exists" when "Work" is confirmed as "Work".
        if (fnd::Locale::compare(text, s->initialNameCategory) == 0)
            return;
        auto* host = s->mVORNMP3MurmurcaseViewControlleriPhone;
        // The map refuses another category's name, a reserved one and one that cannot be a folder.
        if (host && (host->categories().isTheKey(text) || lib::isReservedCategoryName(text))) {
            s->alert("Already exists");
            return;
        }
        if (!fnd::isSafeFileName(text)) {
            s->alert("Invalid name");
            return;
        }
        // Sends the old name first, then the new one. The map is not touched here; the list is
        // redrawn when "reloadCategories" comes back after a successful rename.
        fnd::NotificationCenter::defaultCenter().post("renameCategory", nullptr,
                                                      fnd::Value(fnd::Array { fnd::Value(s->initialNameCategory), fnd::Value(text) }));
    }));
    present(dialog, true);
}

std::int64_t CategoriesController::numberOfSections(ui::TableView&)
{
    return isForMoveMode ? 1 : 2;
}

std::int64_t CategoriesController::numberOfRows(ui::TableView&, std::int64_t section)
{
    std::int64_t users = mVORNMP3MurmurcaseViewControlleriPhone ? mVORNMP3MurmurcaseViewControlleriPhone->categories().size() : 0;
    // The extra row at the end is "Uncategorized": with 4 categories there are 5 rows, and row 4
    // is the extra one.
    if (isForMoveMode)
        return users + 1;
    // The 3 fixed rows are "All", "Uncategorized" and "Deleted"; cellForRow and didSelectRow
    // depend on this order.
    return section == 0 ? 3 : users;
}

std::string CategoriesController::titleForHeader(ui::TableView&, std::int64_t section)
{
    if (isForMoveMode)
        return "";
    if (section == 0)
        return fnd::localized("Permanent category");
    // No title is shown above an empty section.
    bool any = mVORNMP3MurmurcaseViewControlleriPhone && mVORNMP3MurmurcaseViewControlleriPhone->categories().size() > 0;
    return any ? fnd::localized("Modifiable categories") : "";
}

void CategoriesController::willDisplayHeaderView(ui::TableView&, ui::View& view, std::int64_t)
{
    bool isDark = dark();
    view.setBackgroundColor(ui::Color::white(isDark ? 0.5 : 0.9));
    // Only a header of this class has a text label to colour; another view just gets the
    // background.
    if (auto* header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view)) {
        header->setBackgroundColor(ui::Color::white(isDark ? 0.5 : 0.9));
        header->textLabel().setTextColor(isDark ? ui::Color::blackColor() : ui::Color::white(0.4));
    }
}

// The name is the text to show, while the key is what is compared with the host's shown category
// to highlight its row. Cells are reused, so each property is set on every call; otherwise a row
// could inherit the highlight or arrow of the one that had the cell before.
void CategoriesController::configure(ui::TableViewCell& cell, std::string const& name, std::string const& countText,
                                     std::string const& key)
{
    bool isDark = dark();
    auto* nameLabel = cell.viewWithTagAs<ui::Label>(kNameTag);
    auto* countLabel = cell.viewWithTagAs<ui::Label>(kCountTag);
    nameLabel->setText(name);
    countLabel->setText(countText);
    ui::Color text = isDark ? ui::Color::white(0.9) : ui::Color::white(0.1);
    bool shown = mVORNMP3MurmurcaseViewControlleriPhone && key == mVORNMP3MurmurcaseViewControlleriPhone->shownCategory();
    nameLabel->setTextColor(shown ? mVORNMP3MurmurcaseViewControlleriPhone->accent() : text);
    countLabel->setTextColor(text);
    cell.setBackgroundColor(isDark ? ui::Color::blackColor() : ui::Color::whiteColor());
    cell.setSelectionStyle(isDark ? ui::CellSelectionStyle::Gray : ui::CellSelectionStyle::Default);
    cell.setAccessoryType(ui::CellAccessory::None);
}

std::shared_ptr<ui::TableViewCell> CategoriesController::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell("CategoryCell");
    // The labels are made once per cell and then reused. The name spans 15 to 235 (15 + 220),
    // where the count begins, right-aligned and ending at 285.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, "CategoryCell");
        auto name = std::make_shared<ui::Label>();
        name->setTag(kNameTag);
        name->setFont(ui::Font::boldSystem(18));
        name->setFrame({ 15, 10, 220, 24 });
        auto number = std::make_shared<ui::Label>();
        number->setTag(kCountTag);
        number->setFont(ui::Font::boldSystem(18));
        number->setTextAlignment(ui::TextAlignment::Right);
        number->setFrame({ 235, 10, 50, 24 });
        cell->contentView().addSubview(name);
        cell->contentView().addSubview(number);
    }
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (!host)
        return cell;
    auto& map = host->categories();
    if (isForMoveMode || indexPath.section == 1) {
        // Tested before keyByIndex is called, since this row lies one past the map's last
        // category.
        if (isForMoveMode && indexPath.row == map.size()) {
            configure(*cell, fnd::localized("Uncategorized"), count(map.untitledTracks()), lib::uncategorizedName());
        } else {
            auto key = map.keyByIndex(indexPath.row);
            configure(*cell, key, count(map.quantityByKey(key)), key);
        }
        return cell;
    }
    switch (indexPath.row) {
    case 0: configure(*cell, fnd::localized("All"), count(map.countAllTracks()), lib::allCategoryName()); break;
    case 1: configure(*cell, fnd::localized("Uncategorized"), count(map.untitledTracks()), lib::uncategorizedName()); break;
    default:
        // The bin count is part of the name, so the count label stays blank.
        configure(*cell, fnd::localized("Deleted") + " (" + count(deletedCount) + ")", "", "");
        // Has to follow configure, which clears the accessory. The arrow appears under the same
        // condition that lets didSelectRow open the bin.
        cell->setAccessoryType(deletedCount >= 1 ? ui::CellAccessory::DisclosureIndicator : ui::CellAccessory::None);
        break;
    }
    return cell;
}

// In move mode the last row, "Uncategorized", is not a category of the map and cannot be edited;
// when browsing, the fixed section cannot.
bool CategoriesController::canEditRow(ui::TableView&, ui::IndexPath indexPath)
{
    if (isForMoveMode)
        return mVORNMP3MurmurcaseViewControlleriPhone && indexPath.row < mVORNMP3MurmurcaseViewControlleriPhone->categories().size();
    return indexPath.section == 1;
}

void CategoriesController::commitEditingStyle(ui::TableView& table, ui::CellEditingStyle style, ui::IndexPath indexPath)
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    if (style != ui::CellEditingStyle::Delete || !host)
        return;
    auto& map = host->categories();
    // Taken before the deletion, after which the same row number would mean the following category
    // or none.
    auto name = map.keyByIndex(indexPath.row);
    map.deleteValueByKey(name);
    // The main screen must not go on showing a category that no longer exists, so it falls back to
    // "All".
    if (fnd::Locale::compare(name, host->shownCategory()) == 0)
        host->loadCategory(lib::allCategoryName(), false);
    // The map has already shrunk by now, as the table expects: after deleting one of 4 categories,
    // numberOfRows must answer 3.
    table.deleteRows({ indexPath }, ui::RowAnimation::Fade);
    fnd::Analytics::logEvent("Delete Category");
    map.sort();
    table.reloadData();
    // When the last category goes, this removes the stored archive, so the deletion lasts.
    host->storeCategories();
    ckeckEnablingButtons();
}

void CategoriesController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto* host = mVORNMP3MurmurcaseViewControlleriPhone;
    table.deselectRow(indexPath, true);
    if (!host)
        return;
    auto& map = host->categories();
    if (isForMoveMode) {
        // The row after the last category stands for "Uncategorized", as in cellForRow.
        auto target = indexPath.row == map.size() ? lib::uncategorizedName() : map.keyByIndex(indexPath.row);
        // Choosing the category already shown moves nothing and keeps the screen open for another
        // choice.
        if (fnd::Locale::compare(target, host->shownCategory()) == 0) {
            alert("It's the same category");
            return;
        }
        // Only the target is passed on; which records move is up to the host.
        host->moveToCategory(target);
        fnd::Analytics::logEvent("MoveToCat");
        backAction();
        return;
    }
    if (indexPath.section == 0) {
        // The fixed rows cannot be renamed, so taps on them do nothing during editing.
        if (isEdit)
            return;
        if (indexPath.row == 2) {
            // An empty bin is not opened; its row shows no arrow either.
            if (deletedCount < 1)
                return;
            auto bin = std::make_shared<DeletedViewController>();
            bin->setBinHost(host->binScreenHost());
            if (auto* nav = navigationController())
                nav->push(bin, true);
            return;
        }
        host->loadCategory(indexPath.row == 0 ? lib::allCategoryName() : lib::uncategorizedName(), false);
        backAction();
        return;
    }
    auto key = map.keyByIndex(indexPath.row);
    // The same tap has two meanings: during editing it renames the category, otherwise it shows
    // the category and leaves the screen.
    if (isEdit) {
        showDialog(key);
        return;
    }
    host->loadCategory(key, false);
    backAction();
}
