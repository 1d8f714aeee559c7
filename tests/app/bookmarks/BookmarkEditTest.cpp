// Editing bookmarks on the bookmarks screen: the data files an edit writes, keeps and removes, and the screen's
// editor opened from a row's note area, answered through the view tree.
#include "BookmarkScreenFixture.h"
#include "VORNMurmurcase/bookmarks/AddBookmark/BookmarkAddPhotoControllerViewController.h"
#include "VORNMurmurcase/bookmarks/BookmarkAddText.h"
#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "VORNMurmurcase/bookmarks/BookmarkEdit.h"
#include "VORNMurmurcase/bookmarks/BookmarkTabsController/BookmarkTabsController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "foundation/Path.h"
#include "support/TempDir.h"

namespace {

std::string readAll(std::string const& path)
{
    return fnd::FileManager::readFile(path).value_or("<none>");
}

// A bookmark file naming `note` and `photo` for its bookmark at 0 ms.
void writeBookmarkFile(std::string const& path, std::string const& note, std::string const& photo)
{
    Bookmarks b;
    std::vector<std::wstring> photos;
    if (!photo.empty())
        photos.push_back(Bookmarks::NSStringToStringW(photo));
    b.add(0, L"zero", false, 0, Bookmarks::NSStringToStringW(note), photos);
    ASSERT_TRUE(b.save(path));
}

bool writePng(std::string const& path, std::string const& bytes)
{
    return fnd::FileManager::writeAtomically(path, bytes).ok;
}

}

// The files an edit touches, on a temporary folder: own files are replaced in place, a file another record's
// bookmark file also names (a cut or trimmed record) is never changed, and a name that is no path component writes
// a fresh file inside the data folder.
TEST(BookmarkEditFiles, OwnFilesChangeSharedAndUnsafeOnesNever)
{
    testing_support::TempDir dir;
    std::string const bookmarks = dir.path() + "/Bookmarks", data = bookmarks + "/Data";
    fnd::FileManager::createDirectory(data);
    std::string const own = bookmarks + "/Rec.wav.bm", other = bookmarks + "/Rec_trimmed1.wav.bm";
    dir.write("Bookmarks/Data/mine.txt", bm::encodeNote("old"));
    dir.write("Bookmarks/Data/shared.txt", bm::encodeNote("source's note"));
    dir.write("Bookmarks/Data/mine.png", "old png");
    dir.write("Bookmarks/Data/shared.png", "source's png");
    dir.write("x.txt", "outside");
    writeBookmarkFile(other, "shared.txt", "shared.png");
    fnd::Date const now = fnd::Date::now();
    auto png = [](std::string bytes) { return [bytes](std::string const& path) { return writePng(path, bytes); }; };

    struct Case {
        char const* what;
        std::string oldName;
        bool keepsName;
    };
    for (auto const& c : std::vector<Case> { { "own note", "mine.txt", true },
                                             { "never written", "", false },
                                             { "shared with the trimmed record", "shared.txt", false },
                                             { "a path out of the folder", "../../x.txt", false },
                                             { "named but not there", "gone.txt", false } }) {
        SCOPED_TRACE(c.what);
        auto name = bm::writeNoteLocal({ own, data, c.oldName, now }, "new text");
        ASSERT_TRUE(name);
        EXPECT_EQ(*name == c.oldName, c.keepsName);
        EXPECT_TRUE(fnd::isSafeFileName(*name));
        EXPECT_EQ(bm::readNote(data, *name), "new text");
        if (!c.keepsName)
            fnd::FileManager::remove(data + "/" + *name);
    }
    EXPECT_EQ(bm::readNote(data, "shared.txt"), "source's note");
    EXPECT_EQ(readAll(dir.path() + "/x.txt"), "outside");

    // Photos: replaced in place when own, a fresh file for a shared one; removal drops only an own file.
    auto kept = bm::writePhotoLocal({ own, data, "mine.png", now }, png("new png"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, "mine.png");
    EXPECT_EQ(readAll(data + "/mine.png"), "new png");
    auto fresh = bm::writePhotoLocal({ own, data, "shared.png", now }, png("edited png"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, "shared.png");
    EXPECT_EQ(fnd::path::pathExtension(*fresh), "png");
    EXPECT_EQ(readAll(data + "/shared.png"), "source's png");
    EXPECT_FALSE(bm::writePhotoLocal({ own, data, "", now }, [](std::string const&) { return false; }))
        << "a failed write names nothing";

    EXPECT_EQ(bm::removePhotoLocal({ own, data, "", now }), bm::Removal::Nothing);
    EXPECT_EQ(bm::removePhotoLocal({ own, data, "gone.png", now }), bm::Removal::Nothing);
    EXPECT_EQ(bm::removePhotoLocal({ own, data, "../../x.txt", now }), bm::Removal::Nothing);
    EXPECT_EQ(bm::removePhotoLocal({ own, data, "shared.png", now }), bm::Removal::Removed);
    EXPECT_TRUE(fnd::FileManager::exists(data + "/shared.png"));
    EXPECT_EQ(bm::removePhotoLocal({ own, data, "mine.png", now }), bm::Removal::Removed);
    EXPECT_FALSE(fnd::FileManager::exists(data + "/mine.png"));
    EXPECT_EQ(readAll(dir.path() + "/x.txt"), "outside");
}

namespace {

// The photo tab as the editor reads it, answering what a person did on it.
class PhotoTab : public ui::ViewController, public BookmarkPhotoSource {
public:
    PhotoTab(bool photo, bool unchanged, std::string png) : m_photo(photo), m_unchanged(unchanged), m_png(std::move(png)) {}
    bool hasPhoto() const override { return m_photo; }
    bool isPhotoUnchanged() const override { return m_unchanged; }
    bool writePhotoPng(std::string const& path) const override
    {
        return fnd::FileManager::writeAtomically(path, m_png).ok;
    }

private:
    bool m_photo, m_unchanged;
    std::string m_png;
};

class BookmarkEditing : public BookmarkScreen {
protected:
    using B = BookmarkViewController;

    std::string data() const { return docs() + "/Bookmarks/Data"; }

    // A 12 s record with bookmarks at 0, 5000 (note "five.txt") and 9000 ms, none ticked.
    void writeNotedRecord()
    {
        writeWav("Rec.wav", 12000);
        fnd::FileManager::createDirectory(data());
        writeFile("Bookmarks/Data/five.txt", bm::encodeNote("five's note"));
        Bookmarks b;
        b.add(0, L"zero", false, 0);
        b.add(5000, L"five", false, 0, L"five.txt", {});
        b.add(9000, L"nine", false, 0);
        ASSERT_TRUE(b.save(bm()));
    }

    // Taps the note area of `row` as a person does.
    void tapNote(B& screen, std::int64_t row) { tapArea(screen, row, 6); }

    // Taps the view tagged `tag` (6 the note, 5 the photo) in the cell of `row`.
    void tapArea(B& screen, std::int64_t row, std::int64_t tag)
    {
        auto* cell = screen.listView->cellForRow(ui::IndexPath::make(row));
        ASSERT_NE(cell, nullptr);
        auto* area = cell->contentView().viewWithTag(tag);
        ASSERT_NE(area, nullptr);
        ui::Point at = area->convertPoint({ 5, 5 }, nullptr);
        m_window->touchDown(at);
        m_window->touchUp(at);
        settle();
        fnd::RunLoop::main().runFor(0.5);
    }

    void tap(std::shared_ptr<ui::Button> const& button)
    {
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::TouchUpInside);
        settle();
    }

    // The open editor's photo tab (between Time and Note) replaced by one answering as given.
    void withPhotoTab(B& screen, bool photo, bool unchanged, std::string const& png)
    {
        auto* tabs = editor(screen);
        ASSERT_NE(tabs, nullptr);
        auto children = tabs->viewControllers();
        ASSERT_EQ(children.size(), 3u);
        children[1] = std::make_shared<ui::NavigationController>(std::make_shared<PhotoTab>(photo, unchanged, png));
        tabs->setViewControllers(children);
    }

    // A bookmarks screen in iCloud mode over the container's "Rec.wav.bm" with bookmarks at 0, 5000 and 9000 ms.
    std::shared_ptr<B> openICloudScreen(std::string& file)
    {
        auto container = LibraryLocations::getRootiCloudURL();
        EXPECT_TRUE(container);
        if (!container)
            return nullptr;
        file = *container + "/Bookmarks/Rec.wav.bm";
        fnd::FileManager::createDirectory(*container + "/Bookmarks/Data");
        Bookmarks b;
        b.add(0, L"zero", false, 0);
        b.add(5000, L"five", false, 0);
        b.add(9000, L"nine", false, 0);
        EXPECT_TRUE(b.save(file));
        writeRecordWith(12000, { 0 }, {});
        make();
        m_window = std::make_shared<ui::Window>();
        m_nav = std::make_shared<ui::NavigationController>(m_screen);
        m_window->setRootViewController(m_nav);
        m_window->makeKeyAndVisible();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setBool("isIcloud", true);
        defaults.setBool("isFullIcloud", true);
        auto screen = std::make_shared<B>(file, 12000.f, docs() + "/Rec.wav", m_screen.get());
        m_nav->push(screen, false);
        settle();
        fnd::RunLoop::main().runFor(0.5);
        defaults.setBool("isIcloud", false);
        return screen;
    }

    BookmarkTabsController* editor(B& screen) { return screen.bookmarksTabBarController.lock().get(); }

    BookmarkAddText* noteTab(B& screen)
    {
        auto* tabs = editor(screen);
        if (!tabs)
            return nullptr;
        for (auto const& child : tabs->viewControllers())
            if (auto* nav = dynamic_cast<ui::NavigationController*>(child.get()))
                if (auto* note = dynamic_cast<BookmarkAddText*>(nav->topViewController()))
                    return note;
        return nullptr;
    }

    // Types the note into the shown note tab and taps its Done.
    void editNote(B& screen, std::string const& text)
    {
        auto* note = noteTab(screen);
        ASSERT_NE(note, nullptr);
        note->view();
        ASSERT_TRUE(note->textView);
        note->textView->setText(text);
        note->navigationItem().rightBarButtonItems().at(0)->press();
        settle();
        fnd::RunLoop::main().runFor(0.5);
    }

    // Types the time into the editor's Time tab as seconds and milliseconds and taps its Done.
    void editTime(B& screen, int seconds, int milliseconds)
    {
        auto* tabs = editor(screen);
        ASSERT_NE(tabs, nullptr);
        tabs->setSelectedIndex(0);
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers().at(0).get());
        auto* time = nav ? dynamic_cast<EditTimesViewController*>(nav->topViewController()) : nullptr;
        ASSERT_NE(time, nullptr);
        time->view();
        time->startTimeTextHH->setText("0");
        time->startTimeTextMM->setText("0");
        time->startTimeTextSEC->setText(std::to_string(seconds));
        time->startTimeTextMSEC->setText(std::to_string(milliseconds));
        ASSERT_TRUE(time->navigationItem().rightBarButtonItem()->press());
        settle();
        fnd::RunLoop::main().runFor(0.5);
    }
};

}

TEST_F(BookmarkEditing, NoteAreaOpensTheEditorAndDoneWritesTheNote)
{
    writeNotedRecord();
    auto* s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(starts(*s), (std::vector<float> { 0, 5000, 9000 }));

    // While playing the note area does nothing.
    tap(s->playButton);
    tapNote(*s, 1);
    EXPECT_EQ(editor(*s), nullptr);
    tap(s->stopButton);

    // The note changed: the own file keeps its name and takes the text.
    tapNote(*s, 1);
    ASSERT_NE(noteTab(*s), nullptr);
    EXPECT_EQ(noteTab(*s)->textStringOriginal.value_or(""), "five's note");
    editNote(*s, "the chorus starts");
    EXPECT_EQ(editor(*s), nullptr) << "the editor closed";
    EXPECT_EQ(bm::readNote(data(), "five.txt"), "the chorus starts");
    EXPECT_EQ(Bookmarks(bm()).get_bookmark(1).textPathFile, L"five.txt");

    // Changed back to what it was: nothing is written.
    auto before = fnd::FileManager::attributes(data() + "/five.txt")->modificationDate;
    tapNote(*s, 1);
    editNote(*s, "the chorus starts");
    EXPECT_EQ(fnd::FileManager::attributes(data() + "/five.txt")->modificationDate, before);

    // A bookmark whose note was never written gets a note file of its own.
    tapNote(*s, 2);
    editNote(*s, "last part");
    auto name = Bookmarks::StringWToNSString(Bookmarks(bm()).get_bookmark(2).textPathFile);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(bm::readNote(data(), name), "last part");
    EXPECT_EQ(name.rfind("Rec", 0), 0u) << name;
}

TEST_F(BookmarkEditing, TimeEditMovesTheRowAndRefusesATakenPosition)
{
    writeNotedRecord();
    auto* s = open();
    ASSERT_NE(s, nullptr);

    // The Time tab opens on the row's start.
    tapNote(*s, 1);
    auto* tabs = editor(*s);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 2u) << "the Note tab first";
    auto* time = dynamic_cast<EditTimesViewController*>(
        dynamic_cast<ui::NavigationController*>(tabs->viewControllers().at(0).get())->topViewController());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->bookmarkTimeOriginal, 5000);

    // Onto another bookmark's position: refused, the editor stays open and nothing is written.
    noteTab(*s)->view();
    noteTab(*s)->textView->setText("moved");
    editTime(*s, 9, 0);
    auto* alert = ui::Alert::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Bookmark could not be added!");
    EXPECT_EQ(alert->alertMessage(), "One of your bookmarks has the same position time.");
    alert->pressButton(std::size_t(0));
    EXPECT_NE(editor(*s), nullptr);
    EXPECT_EQ(bm::readNote(data(), "five.txt"), "five's note");
    EXPECT_EQ(Bookmarks(bm()).get_bookmark(1).position, 5000);

    // To a free position past the others: the rows reorder and the edited one is selected again by its name.
    editTime(*s, 10, 500);
    ASSERT_EQ(editor(*s), nullptr);
    EXPECT_EQ(starts(*s), (std::vector<float> { 0, 9000, 10500 }));
    EXPECT_EQ(s->selected, 2);
    EXPECT_EQ(s->i_bookmarks[2].name, "five");
    EXPECT_EQ(Bookmarks(bm()).get_bookmark(2).position, 10500);
    EXPECT_EQ(bm::readNote(data(), "five.txt"), "moved");

    // To the record's end: kept a millisecond inside it.
    tapNote(*s, 2);
    editTime(*s, 12, 0);
    EXPECT_EQ(Bookmarks(bm()).get_bookmark(2).position, 11999);
}

TEST_F(BookmarkEditing, NoteOfATrimmedRecordLeavesTheSourcesNote)
{
    writeNotedRecord();
    // The trimmed record's bookmark file names the source's note.
    writeWav("Rec_trimmed1.wav", 12000);
    Bookmarks trimmed;
    trimmed.add(0, L"zero", false, 0);
    trimmed.add(5000, L"five", false, 0, L"five.txt", {});
    ASSERT_TRUE(trimmed.save(docs() + "/Bookmarks/Rec_trimmed1.wav.bm"));
    std::string const source = readAll(data() + "/five.txt");

    auto* s = open();
    ASSERT_NE(s, nullptr);
    tapNote(*s, 1);
    editNote(*s, "only the source's");
    EXPECT_EQ(readAll(data() + "/five.txt"), source);
    auto name = Bookmarks::StringWToNSString(Bookmarks(bm()).get_bookmark(1).textPathFile);
    EXPECT_NE(name, "five.txt");
    EXPECT_EQ(bm::readNote(data(), name), "only the source's");
    EXPECT_EQ(Bookmarks(docs() + "/Bookmarks/Rec_trimmed1.wav.bm").get_bookmark(1).textPathFile, L"five.txt");
}

TEST_F(BookmarkEditing, AddedBookmarkReloadsTheRowsAndTellsTheMainListAtTwo)
{
    writeRecordWith(12000, { 0 }, {});
    auto* s = open();
    ASSERT_NE(s, nullptr);
    int reloads = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(&reloads, "reloadMainList",
                                                         [&reloads](fnd::Notification const&) { ++reloads; });
    for (int count : { 2, 3 }) {
        SCOPED_TRACE(count);
        Bookmarks b(bm());
        b.add(count * 1000, L"more", false, 0);
        ASSERT_TRUE(b.save(bm()));
        fnd::NotificationCenter::defaultCenter().post("addedBookmark", nullptr);
        settle();
        EXPECT_EQ(s->i_bookmarks.size(), std::size_t(count));
        EXPECT_EQ(s->listView->numberOfRows(0), count);
    }
    EXPECT_EQ(reloads, 1) << "at two rows only";
    fnd::NotificationCenter::defaultCenter().removeObserver(&reloads);
}

// iCloud mode: a note without a file of its own is written locally and moved into the container by a work item
// that ends after Done returned and the time edit reordered the rows; its name still lands on the edited bookmark.
TEST_F(BookmarkEditing, ICloudNoteFindsItsBookmarkAfterTheRowsMoved)
{
    std::string file;
    auto screen = openICloudScreen(file);
    ASSERT_TRUE(screen && screen->isIcloud);
    auto container = LibraryLocations::getRootiCloudURL();
    tapNote(*screen, 1);
    ASSERT_NE(noteTab(*screen), nullptr);
    noteTab(*screen)->view();
    noteTab(*screen)->textView->setText("from the cloud");
    editTime(*screen, 10, 500);
    ASSERT_EQ(editor(*screen), nullptr);
    EXPECT_EQ(starts(*screen), (std::vector<float> { 0, 9000, 10500 }));
    settle();
    settle();
    auto const& row = screen->i_bookmarks[2];
    EXPECT_EQ(row.name, "five");
    ASSERT_FALSE(row.fileNoteName.empty());
    EXPECT_EQ(bm::readNote(*container + "/Bookmarks/Data", row.fileNoteName), "from the cloud");
    EXPECT_EQ(Bookmarks::StringWToNSString(Bookmarks(file).get_bookmark(2).textPathFile), row.fileNoteName);
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Bookmarks/Data/" + row.fileNoteName)) << "moved, not copied";
}

TEST_F(BookmarkEditing, PhotoReplacedRemovedOrLeftAndASharedOneNeverTouched)
{
    writeNotedRecord();
    writeFile("Bookmarks/Data/five.png", "old picture");
    writeFile("Bookmarks/Data/zero.png", "zero picture");
    {
        Bookmarks out;
        out.add(0, L"zero", false, 0, L"", { L"zero.png" });
        out.add(5000, L"five", false, 0, L"five.txt", { L"five.png" });
        out.add(9000, L"nine", false, 0);
        ASSERT_TRUE(out.save(bm()));
    }
    // A trimmed record's bookmark file shares the first bookmark's photo.
    Bookmarks trimmed;
    trimmed.add(0, L"zero", false, 0, L"", { L"zero.png" });
    ASSERT_TRUE(trimmed.save(docs() + "/Bookmarks/Rec_trimmed1.wav.bm"));
    auto* s = open();
    ASSERT_NE(s, nullptr);

    struct Case {
        char const* what;
        std::int64_t row;
        bool photo, unchanged;
        std::vector<std::string> names;   // the row's photo names after Done
        char const* five;                 // five.png's bytes after Done, null when it is gone
    };
    for (auto const& c : std::vector<Case> {
             { "unchanged", 1, true, true, { "five.png" }, "old picture" },
             { "replaced, the name kept", 1, true, false, { "five.png" }, "new picture" },
             { "removing none does nothing", 2, false, false, {}, "new picture" },
             { "a shared one removed: only the row lets go", 0, false, false, {}, "new picture" },
             { "removed", 1, false, false, {}, nullptr } }) {
        SCOPED_TRACE(c.what);
        tapNote(*s, c.row);
        withPhotoTab(*s, c.photo, c.unchanged, "new picture");
        editNote(*s, c.row == 1 ? "five's note" : "");
        EXPECT_EQ(editor(*s), nullptr);
        EXPECT_EQ(s->i_bookmarks[std::size_t(c.row)].arrPhotoNames, c.names);
        EXPECT_EQ(readAll(data() + "/five.png"), c.five ? c.five : "<none>");
    }
    EXPECT_EQ(readAll(data() + "/zero.png"), "zero picture") << "the trimmed record's photo stays";
    EXPECT_FALSE(fnd::FileManager::exists(data() + "/five.png"));
    // The removals reach the file with the screen's next save.
    leave();
    EXPECT_TRUE(Bookmarks(bm()).get_bookmark(1).photoPaths.empty());
    EXPECT_TRUE(Bookmarks(bm()).get_bookmark(0).photoPaths.empty());
    EXPECT_EQ(Bookmarks(docs() + "/Bookmarks/Rec_trimmed1.wav.bm").get_bookmark(0).photoPaths.size(), 1u);
}

// The photo area opens the editor on its Photo tab holding the row's picture; a picture picked there replaces the
// file under the row's own name.
TEST_F(BookmarkEditing, PhotoAreaOpensThePhotoTabWithTheRowsPicture)
{
    writeNotedRecord();
    gfx::Picture old { 40, 20, std::vector<std::uint32_t>(800, 0xff00ff00u) };
    ASSERT_TRUE(gfx::writePng(old, data() + "/five.png"));
    {
        Bookmarks out;
        out.add(0, L"zero", false, 0);
        out.add(5000, L"five", false, 0, L"five.txt", { L"five.png" });
        ASSERT_TRUE(out.save(bm()));
    }
    auto* s = open();
    ASSERT_NE(s, nullptr);
    tapArea(*s, 1, 5);
    auto* tabs = editor(*s);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 1u) << "the Photo tab";
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->viewControllers().at(1).get());
    ASSERT_NE(nav, nullptr);
    auto* photo = dynamic_cast<BookmarkAddPhotoControllerViewController*>(nav->topViewController());
    ASSERT_NE(photo, nullptr);
    ASSERT_EQ(photo->imageArray.size(), 1u);
    EXPECT_EQ(photo->imageArray[0]->width, 40);
    EXPECT_TRUE(photo->isPhotoUnchanged());
    EXPECT_TRUE(photo->trashItem()->isEnabled());

    gfx::Picture fresh { 30, 60, std::vector<std::uint32_t>(1800, 0xffff0000u) };
    photo->imagePickerDidFinishPicking(*std::make_shared<svc::ImagePicker>(), fresh);
    photo->donButton();
    settle();
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(editor(*s), nullptr);
    EXPECT_EQ(s->i_bookmarks[1].arrPhotoNames, std::vector<std::string> { "five.png" });
    auto back = gfx::decodePicture(data() + "/five.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 30);
    EXPECT_EQ(back->height, 60);
    EXPECT_EQ(back->argb[0], 0xffff0000u);
}

// iCloud mode: a new picture for a bookmark without one is moved into the container after Done returned and the
// time edit reordered the rows; its name lands on the edited bookmark and is in the file after its save.
TEST_F(BookmarkEditing, ICloudPhotoFindsItsBookmarkAfterTheRowsMoved)
{
    std::string file;
    auto screen = openICloudScreen(file);
    ASSERT_TRUE(screen && screen->isIcloud);
    auto container = LibraryLocations::getRootiCloudURL();
    tapNote(*screen, 1);
    withPhotoTab(*screen, true, false, "cloud picture");
    editTime(*screen, 10, 500);
    ASSERT_EQ(editor(*screen), nullptr);
    EXPECT_EQ(starts(*screen), (std::vector<float> { 0, 9000, 10500 }));
    settle();
    settle();
    auto const& row = screen->i_bookmarks[2];
    EXPECT_EQ(row.name, "five");
    ASSERT_EQ(row.arrPhotoNames.size(), 1u);
    EXPECT_EQ(readAll(*container + "/Bookmarks/Data/" + row.arrPhotoNames[0]), "cloud picture");
    ASSERT_EQ(Bookmarks(file).get_bookmark(2).photoPaths.size(), 1u);
    EXPECT_EQ(Bookmarks::StringWToNSString(Bookmarks(file).get_bookmark(2).photoPaths[0]), row.arrPhotoNames[0]);
    EXPECT_TRUE(Bookmarks(file).get_bookmark(1).photoPaths.empty()) << "not on the row that took its place";
}
