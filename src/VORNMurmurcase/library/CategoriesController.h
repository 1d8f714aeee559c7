#pragma once
#include <memory>
#include <string>

#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"
#include "ui/UI.h"

class BinScreenHost;

// What the categories screen reads and changes of the main screen: the category map and the category shown, and
// the operations that show a category, move the chosen records and store the map. The main screen provides it.
class CategoriesScreenHost {
public:
    virtual ~CategoriesScreenHost() = default;
    virtual MyMap& categories() = 0;
    virtual std::string shownCategory() const = 0;
    virtual void loadCategory(std::string const& category, bool forseLoad) = 0;
    virtual void moveToCategory(std::string const& category) = 0;
    virtual void storeCategories() = 0;
    virtual std::int64_t deletedCount() = 0;   // records in the bin
    virtual void setIsCategoriesWindow(bool on) = 0;
    virtual int skinNumber() const = 0;
    virtual ui::Color accent() const = 0;
    virtual std::shared_ptr<BinScreenHost> binScreenHost() = 0;
};

// The categories screen: "All", "Uncategorized" and the bin with their counts, then the user's categories; shows,
// creates, renames and deletes categories, and in move mode asks for the target of the chosen records. It owns no
// category data. Main thread only.
class CategoriesController : public ui::TableViewController {
public:
    CategoriesController();
    ~CategoriesController() override;
    char const* className() const override { return "CategoriesController"; }

    CategoriesScreenHost* mVORNMP3MurmurcaseViewControlleriPhone = nullptr;   // not owned
    bool isForMoveMode = false;
    bool isEdit = false;
    std::int32_t deletedCount = 0;
    std::string initialNameCategory;
    void setIsForMoveMode(bool on) { isForMoveMode = on; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void backAction();
    void editButton();
    void addButton();
    void showDialog();
    void showDialog(std::string const& name);
    void textEdit(std::string const& text);
    void reloadCategories();
    void ckeckEnablingButtons();

    std::int64_t numberOfSections(ui::TableView&) override;
    std::int64_t numberOfRows(ui::TableView&, std::int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::string titleForHeader(ui::TableView&, std::int64_t section) override;
    void willDisplayHeaderView(ui::TableView&, ui::View& view, std::int64_t section) override;
    bool canEditRow(ui::TableView&, ui::IndexPath indexPath) override;
    void commitEditingStyle(ui::TableView&, ui::CellEditingStyle style, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

private:
    void configure(ui::TableViewCell& cell, std::string const& name, std::string const& count, std::string const& key);
    void alert(std::string const& message);
    bool dark() const;

    std::shared_ptr<ui::BarButtonItem> m_edit, m_add;
};
