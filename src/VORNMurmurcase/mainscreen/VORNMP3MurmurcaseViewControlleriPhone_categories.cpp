// The category operations on the controller's state: libraryState, restoreCategories, storeCategories,
// sweepingCategories, renameCategory.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/library/Categories.h"

// Bundles the controller's library fields into one LibraryState, which the category methods build
// afresh for each lib call and do not copy back themselves. Restoring, storing and sweeping pass
// straight through, while a category rename arrives as a notification and may also change the bar
// title.
LibraryState VORNMP3MurmurcaseViewControlleriPhone::libraryState()
{
    return LibraryState { isIcloud,        isAutoDropBox,          strFolderName, strCategoryName,
                          i_files_categories, m_strRecordingPathName, iCloudFiles,   iCloudDeletedFiles };
}

void VORNMP3MurmurcaseViewControlleriPhone::restoreCategories()
{
    auto state = libraryState();
    lib::restoreCategories(state);
}

void VORNMP3MurmurcaseViewControlleriPhone::storeCategories()
{
    auto state = libraryState();
    lib::storeCategories(state);
}

void VORNMP3MurmurcaseViewControlleriPhone::sweepingCategories()
{
    auto state = libraryState();
    lib::sweepingCategories(state);
}

void VORNMP3MurmurcaseViewControlleriPhone::renameCategory(fnd::Notification const& notification)
{
    fnd::Array names = notification.userInfo.isArray() ? notification.userInfo.arrayValue() : fnd::Array {};
    // The payload must be exactly two strings, passed on in that order; anything else is ignored,
    // including a userInfo that is not an array.
    if (names.size() != 2 || !names[0].isString() || !names[1].isString())
        return;
    auto state = libraryState();
    if (!lib::renameCategory(state, names[0].stringValue(), names[1].stringValue()))
        return;
    // Checked after the rename has succeeded: with names "A" and "B", the title becomes "B" only
    // if strCategoryName is now "B".
    if (strCategoryName == names[1].stringValue()) {
        if (auto item = navigationItem().rightBarButtonItem())
            item->setTitle(strCategoryName);
    }
}
