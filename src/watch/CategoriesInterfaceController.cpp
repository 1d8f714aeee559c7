/*
 * Fills a watch page with the phone's categories and sends the chosen one back. Awakening takes
 * over the session, and each activation then asks for the list. The reply is turned into
 * categoriesNames, which both the table's rows and the selection read by the same index. The
 * vector and the table therefore have to change together, which applyCategories ensures by ending
 * in loadTableData.
 */
#include "watch/CategoriesInterfaceController.h"

#include "foundation/Locale.h"
#include "watch/shared/WatchProtocol.h"

namespace watch {

namespace wp = watchprotocol;

CategoryRowController::CategoryRowController()
{
    labelCat = wk::addLabel(group(), "labelCat", { 8, 0, 110, 36 }, ui::Font::system(15));
    numCutegories = wk::addLabel(group(), "numCutegories", { 118, 0, 34, 36 }, ui::Font::system(13),
                                 ui::TextAlignment::Right);
    numCutegories->setTextColor(ui::Color::lightGrayColor());
}

CategoriesInterfaceController::CategoriesInterfaceController()
{
    tableCategories = ui::make<wk::InterfaceTable>();
    tableCategories->setName("tableCategories");
    tableCategories->setFrame(group().bounds());
    tableCategories->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The row type has to be known before loadTableData asks for rows named "default"; its cast
    // relies on this factory making CategoryRowController objects.
    tableCategories->registerRowType("default", [] { return std::make_unique<CategoryRowController>(); });
    tableCategories->setDidSelectRow([this](std::size_t row) { table_didSelectRowAtIndex(row); });
    group().addSubview(tableCategories);
}

void CategoriesInterfaceController::awakeWithContext(fnd::Value const&)
{
    auto& session = DefaultSession::shared();
    // shared_from_this needs an owning shared_ptr, which does not exist yet in the constructor, so
    // the delegate is set here.
    session.setDelegate(std::static_pointer_cast<CategoriesInterfaceController>(shared_from_this()));
    session.activateSession();
    setTitle(fnd::localized("Done"));
}

void CategoriesInterfaceController::willActivate()
{
    std::weak_ptr<CategoriesInterfaceController> weak
        = std::static_pointer_cast<CategoriesInterfaceController>(shared_from_this());
    DefaultSession::shared().sendMessage(
        wp::makeCommand(wp::Command::Categories), weak,
        [weak](fnd::Value const& reply) {
            if (auto self = weak.lock())
                self->applyCategories(reply);
        },
        {});
}

void CategoriesInterfaceController::applyCategories(fnd::Value const& reply)
{
    // A reply without a list of names leaves the table as it was.
    if (!reply[wp::key::categoriesKey].isArray())
        return;
    categoriesNames = wp::categoriesOf(reply);
    // The two fixed rows go in front, in this order: a reply of "Work" and "Home" gives "All",
    // "Uncategorized", "Work", "Home", so row 2 is "Work".
    categoriesNames.insert(categoriesNames.begin(), fnd::localized("All"));
    categoriesNames.insert(categoriesNames.begin() + 1, fnd::localized("Uncategorized"));
    loadTableData();
}

void CategoriesInterfaceController::loadTableData()
{
    tableCategories->setNumberOfRows(categoriesNames.size(), "default");
    for (std::size_t i = 0; i < categoriesNames.size(); ++i)
        if (auto* row = dynamic_cast<CategoryRowController*>(tableCategories->rowControllerAtIndex(i)))
            row->labelCat->setText(categoriesNames[i]);
}

void CategoriesInterfaceController::table_didSelectRowAtIndex(std::size_t rowIndex)
{
    if (rowIndex >= categoriesNames.size())
        return;
    // Nothing waits for an answer: the message carries no callbacks and the page closes right
    // after it.
    DefaultSession::shared().sendMessage(wp::makeSetNewCategory(categoriesNames[rowIndex]), {}, {}, {});
    dismissController();
}

}
