#pragma once
#include <memory>
#include <string>
#include <vector>

#include "watch/WatchSession.h"
#include "watch/kit/WatchKit.h"

namespace watch {

// A row of the category table: the category's name, and a second label the page leaves alone.
class CategoryRowController : public wk::RowController {
public:
    CategoryRowController();
    std::shared_ptr<wk::InterfaceLabel> labelCat;
    std::shared_ptr<wk::InterfaceLabel> numCutegories;
};

// The category page: asks the phone for its categories each time it is shown and lists "All", "Uncategorized" and
// them; a chosen row tells the phone to show that category and closes the pages. It is the default session's
// delegate from its awakening. Main thread; the reply arrives posted there, and not at all once the page is gone.
class CategoriesInterfaceController : public wk::InterfaceController, public SessionDelegate {
public:
    CategoriesInterfaceController();

    void awakeWithContext(fnd::Value const& context) override;
    void willActivate() override;
    void loadTableData();
    void table_didSelectRowAtIndex(std::size_t rowIndex);

    std::shared_ptr<wk::InterfaceTable> tableCategories;
    std::vector<std::string> categoriesNames;

private:
    void applyCategories(fnd::Value const& reply);
};

}
