/*
 * Drives the bookmarks screen through its rows, buttons and dialogs, then checks both the list in
 * memory and the file on disk. Each test writes a record and its bookmark file first, since open()
 * reaches the screen through the first row of the main screen. Leaving the screen is part of what
 * is tested: changes are looked for in the file after leave(), and a second open() shows what was
 * kept.
 */
#include "BookmarkScreenFixture.h"

TEST_F(BookmarkScreen, RowButtonOpensTheRecordsRowsToRenameAndDelete)
{
    writeRecord();
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->filePath, bm());
    EXPECT_EQ(screen->fullTime, 12000);
    // The route comes first, 9000 then 0, and the unticked 5000 follows. The row indices used
    // below refer to this order.
    EXPECT_EQ(starts(*screen), (std::vector<float> { 9000, 0, 5000 }));
    auto& table = *screen->listView;
    ASSERT_EQ(table.numberOfRows(0), 3);
    auto* first = table.cellForRow(ui::IndexPath::make(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->contentView().viewWithTagAs<ui::Label>(2)->text(), "0:09,00");
    EXPECT_EQ(first->contentView().viewWithTagAs<ui::Label>(3)->text(), "0:12,00");
    EXPECT_TRUE(first->contentView().viewWithTagAs<ui::Switch>(4)->isOn());

    // Edit mode: a row at 0 ms opens no dialog; the third row is renamed through its dialog.
    screen->editButton();
    ASSERT_TRUE(screen->isEdit);
    table.tapRow(ui::IndexPath::make(1));
    EXPECT_EQ(ui::Alert::topmost(), nullptr);
    table.tapRow(ui::IndexPath::make(2));
    auto* dialog = ui::Alert::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->alertTitle(), "Edit name:");
    ASSERT_EQ(dialog->alertTextFields().size(), 1u);
    dialog->alertTextFields()[0]->setText("");
    // Button 1 accepts the dialog. With an empty name it brings up a refusal instead, and the row
    // is tapped again for a second try.
    dialog->pressButton(std::size_t(1));
    auto* refusal = ui::Alert::topmost();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->alertMessage(), "Please enter the string");
    refusal->pressButton(std::size_t(0));
    table.tapRow(ui::IndexPath::make(2));
    dialog = ui::Alert::topmost();
    ASSERT_NE(dialog, nullptr);
    dialog->alertTextFields()[0]->setText("Chorus");
    dialog->pressButton(std::size_t(1));
    // The new name is in the file before the screen is left. The index follows time order here, so
    // 1 is the bookmark at 5000, which is row 2 on the screen.
    EXPECT_EQ(Bookmarks(bm()).get_bookmark(1).name, L"Chorus");

    // Deleting the route's second row: the file keeps two bookmarks after leaving.
    screen->commitEditingStyle(table, ui::CellEditingStyle::Delete, ui::IndexPath::make(1));
    EXPECT_EQ(starts(*screen), (std::vector<float> { 9000, 5000 }));
    screen->editButton();
    leave();
    Bookmarks after(bm());
    ASSERT_EQ(after.size(), 2);
    // With 0 gone, 5000 is the earliest and takes index 0, keeping its new name; the route holds
    // just 9000.
    EXPECT_EQ(after.get_bookmark(0).position, 5000);
    EXPECT_EQ(after.get_bookmark(0).name, L"Chorus");
    EXPECT_EQ(after.get_route_size(), 1);
}

TEST_F(BookmarkScreen, SelectedRowBecomesTheDefaultOfTheNextOpening)
{
    writeRecord();
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->selected, 0);
    // Row 2 is the bookmark at 5000, which is not ticked: being the default does not depend on
    // being in the route.
    screen->listView->tapRow(ui::IndexPath::make(2));
    leave();
    auto bytes = fnd::FileManager::readFile(bm()).value_or("");
    EXPECT_NE(bytes.find("Name=\"five\" Position=\"5000\" Play=\"false\" IsDefault=\"true\""), std::string::npos);
    // The row selected on opening must not carry the mark once another has been chosen.
    EXPECT_EQ(bytes.find("Name=\"nine\" Position=\"9000\" Play=\"true\" IsDefault=\"true\""), std::string::npos);
    screen = open();
    ASSERT_NE(screen, nullptr);
    // The unticked row is again listed last, so the stored default comes back as index 2.
    EXPECT_EQ(screen->selected, 2);
}

TEST_F(BookmarkScreen, DeleteAllRemovesTheFileButAnUnreadableOneStays)
{
    writeRecord();
    int saved = 0;
    // Counts the announcements of a changed bookmark file; the total is checked after the deletion
    // and again at the end.
    fnd::NotificationCenter::defaultCenter().addObserver(this, "bookmarkSaved",
                                                         [&](fnd::Notification const&) { ++saved; });
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->deleteAllButton();
    auto* confirm = ui::Alert::topmost();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->alertMessage(), "Delete all bookmarks?");
    confirm->pressButton(std::size_t(1));
    // The file goes as soon as the dialog is confirmed, before the screen is left, and the removal
    // is announced once.
    EXPECT_FALSE(fnd::FileManager::exists(bm()));
    EXPECT_TRUE(screen->i_bookmarks.empty());
    EXPECT_EQ(saved, 1);
    leave();

    // A damaged file reads as no rows but is kept byte for byte, after leaving and after edit mode.
    writeFile("Bookmarks/Rec.wav.bm", "<Bookmarks><Bookmark Name=");
    screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->i_bookmarks.empty());
    // Two presses, into edit mode and out again, since ending it is a moment at which an empty
    // list could replace the file.
    screen->editButton();
    screen->editButton();
    leave();
    EXPECT_EQ(fnd::FileManager::readFile(bm()).value_or(""), "<Bookmarks><Bookmark Name=");
    // Still 1: neither leaving the emptied screen nor the visit to the damaged file announced a
    // save.
    EXPECT_EQ(saved, 1);
    // Ends the callback while the local counter it refers to still exists.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}
