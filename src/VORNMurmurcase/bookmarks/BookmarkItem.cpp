/*
 * Converts between the bookmark model and the rows of a list, and formats times. loadRows puts the
 * route's bookmarks first, in route order, then the others in model order. Stop times are worked
 * out on loading and never saved; saveRows builds a new model from the rows alone.
 */
#include "VORNMurmurcase/bookmarks/BookmarkItem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Format.h"

namespace bm {

namespace {

BookmarkItem rowOf(Bookmarks::Bookmark const& b, bool inRoute)
{
    BookmarkItem row(Bookmarks::StringWToNSString(b.name));
    row.needToPlay = inRoute;
    row.isDefault = b.isDefault != 0;
    row.startTime = float(b.position);
    row.fileNoteName = Bookmarks::StringWToNSString(b.textPathFile);
    for (auto const& p : b.photoPaths)
        row.arrPhotoNames.push_back(Bookmarks::StringWToNSString(p));
    return row;
}

}

std::vector<BookmarkItem> loadRows(std::string const& bookmarkFile, float fullTime, Bookmarks::FileState& state)
{
    auto model = Bookmarks::read(bookmarkFile, state);
    std::vector<float> positions;
    positions.reserve(std::size_t(model.size()));
    // The binary search below needs these ascending, so it relies on the model handing out its
    // bookmarks in position order. The rows can't serve, as the route may reorder them.
    for (int i = 0; i < model.size(); ++i)
        positions.push_back(float(model.get_bookmark(i).position));
    std::vector<BookmarkItem> rows;
    rows.reserve(std::size_t(model.size()));
    for (int slot = 0; slot < model.get_route_size(); ++slot)
        rows.push_back(rowOf(model.get_route(slot), true));
    for (int i = 0; i < model.size(); ++i)
        if (model.get_bookmark(i).route == -1)
            rows.push_back(rowOf(model.get_bookmark(i), false));
    for (auto& row : rows) {
        // Finds the first position strictly after the start. With positions 0, 4000 and 9000 and a
        // fullTime of 12000, the row at 4000 stops at 9000 and the one at 9000 stops at 12000.
        auto next = std::upper_bound(positions.begin(), positions.end(), row.startTime);
        row.stopTime = next == positions.end() ? fullTime : *next;
    }
    return rows;
}

bool saveRows(std::vector<BookmarkItem> const& rows, std::string const& bookmarkFile)
{
    // An empty list leaves the existing file as it was.
    if (rows.empty())
        return false;
    Bookmarks model;
    for (auto const& row : rows) {
        std::vector<std::wstring> photos;
        for (auto const& p : row.arrPhotoNames)
            photos.push_back(Bookmarks::NSStringToStringW(p));
        model.add(std::int32_t(std::trunc(row.startTime)), Bookmarks::NSStringToStringW(row.name), row.needToPlay,
                  row.isDefault ? 1 : 0, Bookmarks::NSStringToStringW(row.fileNoteName), photos);
    }
    return model.save(bookmarkFile);
}

bool deleteLeavesNothing(std::vector<BookmarkItem> const& rows, float fullTime)
{
    // The comparison is exact, so fullTime must be the very value given to loadRows, which copies
    // it into the last stop time.
    return rows.empty() || (rows.size() == 1 && rows[0].startTime == 0 && rows[0].stopTime == fullTime);
}

std::string bookmarkTimeText(float ms, char const* zero)
{
    if (ms <= 0)
        return zero;
    float s = ms / 1000.0f;
    auto whole = std::int64_t(s);
    // Cut, not rounded: 1999 ms shows as "0:01,99".
    int hundredths = int((std::int64_t(std::trunc(ms)) % 1000) / 10);
    // 3725450 ms gives "01:02:05,45". Exactly one hour still takes the short form, "60:00,00".
    if (s > 3600) {
        int hours = int(s / 3600);
        int minutes = int((s - float(hours) * 3600) / 60);
        return fnd::stringWithFormat("%02d:%02d:%02d,%2.2d", hours, minutes, int(whole % 60), hundredths);
    }
    return fnd::stringWithFormat("%d:%02d,%02d", int(whole / 60), int(whole % 60), hundredths);
}

}
