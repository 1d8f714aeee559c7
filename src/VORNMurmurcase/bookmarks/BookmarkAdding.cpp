/*
 * Adds bookmarks in two steps: the data files are created first, then the list entry naming them
 * is inserted and saved, so a saved entry lists only photos that were really created. The local
 * path does this in one call. The iCloud path writes and moves the files on a global queue and
 * returns to the main queue for the list. Both remove the files they placed when the second step
 * fails.
 */
#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"

#include <cmath>

#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "icloud/Ubiquity.h"

namespace bm {

namespace {

// "/r/Bookmarks/Rec1.mp3.bm" gives "/r/Bookmarks/Data".
std::string dataFolderOf(std::string const& bookmarkFile)
{
    return fnd::path::deletingLastPathComponent(bookmarkFile) + "/Data";
}

// 1234.9 gives 1234. Checks and inserts both go through here, so they agree on what counts as the
// same position. The time must fit 32 bits, about 24.8 days of milliseconds.
std::int32_t wholeMs(float timeMs)
{
    return std::int32_t(std::trunc(timeMs));
}

bool holds(Bookmarks const& list, std::int32_t position)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.get_bookmark(i).position == position)
            return true;
    return false;
}

std::vector<std::wstring> wide(std::vector<std::string> const& names)
{
    std::vector<std::wstring> out;
    for (auto const& n : names)
        out.push_back(Bookmarks::NSStringToStringW(n));
    return out;
}

void removeAll(std::string const& folder, std::vector<std::string> const& names)
{
    // An empty name would make the path the folder itself, so it is skipped.
    for (auto const& n : names)
        if (!n.empty() && fnd::FileManager::exists(folder + "/" + n))
            fnd::FileManager::remove(folder + "/" + n);
}

// Inserts into `list` (the file's content) and saves; false, touching nothing, when the position is taken.
bool insertAndSave(Bookmarks& list, NewBookmark const& b, std::string const& note,
                   std::vector<std::string> const& photos)
{
    auto position = wholeMs(b.timeMs);
    // Checked here even though addBookmarkLocal has already done so: the iCloud path arrives after
    // asynchronous work, during which the position may have been taken.
    if (holds(list, position))
        return false;
    list.insert(position, Bookmarks::NSStringToStringW(b.name), Bookmarks::NSStringToStringW(note), wide(photos));
    return list.save(b.bookmarkFile);
}

}

float stepBackAtEnd(float timeMs, float durationMs)
{
    if (timeMs < durationMs)
        return timeMs;
    // Computed in double because float loses the 0.02 on long records: at 10,000,000 ms
    // neighbouring floats are 1 ms apart. There the result is 9,999,999; for 5000 it is
    // trunc(4999.98) = 4999.
    return float(std::trunc(double(durationMs) - 0.02));
}

bool isPositionTaken(std::string const& bookmarkFile, float timeMs)
{
    return holds(Bookmarks(bookmarkFile), wholeMs(timeMs));
}

DataNames chooseDataNames(NewBookmark const& b, std::vector<std::string> const& dataFolders, fnd::Date now)
{
    auto base = recordBaseName(b.bookmarkFile);
    // One stamp serves the note and all photos, so the files of a bookmark share a prefix. The
    // note name is chosen even when there is no note.
    auto stamp = freeDataFileStamp(dataFolders, base, b.photos.size(), now);
    DataNames names { noteFileName(base, stamp), {} };
    for (std::size_t i = 0; i < b.photos.size(); ++i)
        names.photos.push_back(photoFileName(base, stamp, i));
    return names;
}

bool addBookmarkLocal(NewBookmark const& b, fnd::Date now)
{
    Bookmarks list(b.bookmarkFile);
    if (holds(list, wholeMs(b.timeMs)))
        return false;
    auto data = dataFolderOf(b.bookmarkFile);
    // Creating the intermediates also creates the bookmark file's own folder when it is new.
    if (!fnd::FileManager::exists(data))
        fnd::FileManager::createDirectory(data, fnd::Intermediates::Yes);
    auto names = chooseDataNames(b, { data }, now);
    std::vector<std::string> written;
    if (b.note && createWithoutReplacing(data + "/" + names.note, bytesWriter(encodeNote(*b.note))))
        written.push_back(names.note);
    std::vector<std::string> photos;
    // A photo that can't be created is left out and the rest go on. Names keep their index, so if
    // photo 0 fails the entry may start with the "_1" name.
    for (std::size_t i = 0; i < b.photos.size(); ++i)
        if (createWithoutReplacing(data + "/" + names.photos[i], b.photos[i]))
            photos.push_back(names.photos[i]);
    written.insert(written.end(), photos.begin(), photos.end());
    // The note name is stored whether or not a note file was written; readNote gives "" for a
    // missing file.
    if (insertAndSave(list, b, names.note, photos))
        return true;
    // `written` holds just the files this call created, so files that were there before are not
    // touched.
    removeAll(data, written);
    return false;
}

void addBookmarkICloud(NewBookmark b, std::string const& localDataFolder, fnd::Date now,
                       std::function<void(bool added)> done)
{
    auto data = dataFolderOf(b.bookmarkFile);
    if (!icloud::isUbiquitousItem(data))
        fnd::FileManager::createDirectory(data, fnd::Intermediates::Yes);
    // The closure owns its copies, since the caller's arguments may be gone when it runs.
    fnd::DispatchQueue::global().async([b = std::move(b), data, localDataFolder, now, done = std::move(done)] {
        if (!fnd::FileManager::exists(localDataFolder))
            fnd::FileManager::createDirectory(localDataFolder, fnd::Intermediates::Yes);
        // The names must be free in both folders: each file is created in the local one and then
        // moved to the other, and neither step replaces an existing file.
        auto names = chooseDataNames(b, { data, localDataFolder }, now);
        std::vector<std::string> moved;
        if (b.note && !b.note->empty()
            && createWithoutReplacing(localDataFolder + "/" + names.note, bytesWriter(encodeNote(*b.note)))) {
            if (fnd::FileManager::move(localDataFolder + "/" + names.note, data + "/" + names.note, fnd::Replace::No))
                moved.push_back(names.note);
            else
                fnd::log("Failed to move file33: %@", names.note);
        }
        std::vector<std::string> photos;
        for (std::size_t i = 0; i < b.photos.size(); ++i) {
            auto const& name = names.photos[i];
            if (!createWithoutReplacing(localDataFolder + "/" + name, b.photos[i]))
                continue;
            if (fnd::FileManager::move(localDataFolder + "/" + name, data + "/" + name, fnd::Replace::No))
                photos.push_back(name);
            else
                fnd::log("Failed to move file337: %@", name);
        }
        moved.insert(moved.end(), photos.begin(), photos.end());
        fnd::DispatchQueue::main().async([b, data, names, photos, moved, done] {
            // The list is loaded here and not before the file work, so that changes saved in the
            // meantime are kept.
            Bookmarks list(b.bookmarkFile);
            bool added = insertAndSave(list, b, names.note, photos);
            if (!added)
                removeAll(data, moved);
            if (done)
                done(added);
        });
    });
}

bool addSpecialBookmark(std::string const& bookmarkFile, float timeMs, std::string const& name)
{
    auto folder = fnd::path::deletingLastPathComponent(bookmarkFile);
    if (!fnd::FileManager::exists(folder))
        fnd::FileManager::createDirectory(folder, fnd::Intermediates::Yes);
    Bookmarks list(bookmarkFile);
    list.insert(wholeMs(timeMs), Bookmarks::NSStringToStringW(name));
    return list.save(bookmarkFile);
}

}
