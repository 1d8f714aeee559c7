/*
 * Works out which changes bring a copied set of shown rows into line with a new record list,
 * without touching the screen itself. compareICloudList emits the removals first, then walks the
 * items in list order, emitting an insert for a name with no row, or an update, sometimes preceded
 * by a reselect, for a name that has one. decideRowUpdate picks the update from the item's
 * download and conflict flags and writes some of those flags back, so a second run over the same
 * items can give different actions.
 */
#include "VORNMurmurcase/cloudsync/ICloudListUpkeep.h"

#include <unordered_map>
#include <unordered_set>

#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace cloudsync {

namespace {

UpkeepAction update(std::string const& path)
{
    UpkeepAction a;
    a.kind = UpkeepAction::Kind::Update;
    a.path = path;
    return a;
}

void setConflict(UpkeepAction& a, bool on)
{
    // Without this flag, an isConflict of false could not be told from one that was never decided.
    a.setsConflict = true;
    a.isConflict = on;
}

void setSize(UpkeepAction& a, std::int64_t size)
{
    a.setsSize = true;
    a.size = float(size);
}

}

// The cases are tried in order and the first that fits returns: not downloaded, newly downloaded,
// conflict ended, conflict begun, and last a plain change of size.
UpkeepAction decideRowUpdate(FileRepresentation& item, ShownRowCopy const& row)
{
    UpkeepAction a = update(row.path);
    // The item's size is narrowed to float as the row's was, so rounding alone never counts as a
    // change: 16777217 bytes becomes 16777216 on both sides.
    bool const sizeDiffers = row.size != float(item.sizeFile());
    if (!item.fileDownloaded()) {
        setConflict(a, item.isConflict());
        if (sizeDiffers) {
            // Counted as newly downloaded at the next update, which then measures it.
            a.resetDuration = true;
            item.setFileWasDownloaded(false);
            item.setFileDownloaded(false);
        }
        return a;
    }
    // A row that already has a duration, or is being recorded, gets an action with only its path
    // here. The item's own flags are not changed in this case.
    if (!item.fileWasDownloaded()) {
        if (!row.beingRecorded && row.duration == 0) {
            setConflict(a, item.isConflict());
            setSize(a, item.sizeFile());
            a.after = UpkeepAction::After::Remeasure;
        }
        return a;
    }
    // Clearing wasConflict makes the end of a conflict show up once; left set, the next comparison
    // would take this branch again.
    if (item.wasConflict() && !item.isConflict()) {
        setConflict(a, false);
        item.setWasConflict(false);
        // A row with duration 0 has no measurement to discard. A row of size 1000 and duration
        // 5000 whose item now has 1200 bytes is reset and measured again; with duration 0 it is
        // only redrawn.
        if (sizeDiffers && row.duration != 0) {
            a.resetDuration = true;
            a.sizeFromFile = true;
            a.after = UpkeepAction::After::Remeasure;
        } else {
            a.after = UpkeepAction::After::Redraw;
        }
        return a;
    }
    if (!item.wasConflict() && item.isConflict()) {
        setConflict(a, true);
        item.setWasConflict(true);
        // The same test as for an ended conflict, turned round; here the new size comes from the
        // item and not from the file.
        if (!sizeDiffers || row.duration == 0) {
            a.after = UpkeepAction::After::Redraw;
        } else {
            a.resetDuration = true;
            setSize(a, item.sizeFile());
            a.after = UpkeepAction::After::Remeasure;
        }
        return a;
    }
    if (!row.beingRecorded && sizeDiffers) {
        // The old duration stays until the new one is stored.
        setConflict(a, item.isConflict());
        setSize(a, item.sizeFile());
        a.after = UpkeepAction::After::Remeasure;
    }
    return a;
}

std::vector<UpkeepAction> compareICloudList(std::vector<ShownRowCopy> const& rows,
                                            std::vector<FileRepresentation>& items,
                                            std::function<bool(std::string const& name)> const& belongsToCategory,
                                            std::string const& rememberedPath, bool appendActive)
{
    std::vector<UpkeepAction> actions;
    // Names compared as the localised comparison does, through keys that are equal exactly when it answers equal.
    std::unordered_set<std::string> itemKeys, itemNames;
    for (auto const& item : items) {
        itemKeys.insert(fnd::Locale::collationKey(item.nameOfFile()));
        itemNames.insert(item.nameOfFile());
    }
    // Rows whose record is gone, last first; the record being recorded stays although the list lacks it.
    std::unordered_set<std::string> removed;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        bool keep = itemKeys.count(fnd::Locale::collationKey(it->name)) || itemNames.count(it->name)
            || it->beingRecorded;
        if (!keep) {
            UpkeepAction a;
            a.kind = UpkeepAction::Kind::Remove;
            a.path = it->path;
            actions.push_back(a);
            removed.insert(it->path);
        }
    }
    // The first remaining row of each name, and every remaining row by path.
    std::unordered_map<std::string, ShownRowCopy const*> byName, byPath;
    for (auto const& row : rows) {
        if (removed.count(row.path))
            continue;
        // emplace leaves an existing entry alone, which is what lets the first row of a name win.
        // Both maps point into rows, so rows must not change while they are in use.
        byName.emplace(fnd::Locale::collationKey(row.name), &row);
        byPath.emplace(row.path, &row);
    }
    std::string const rememberedName = fnd::path::lastPathComponent(rememberedPath);
    for (auto& item : items) {
        // Items outside the category add and update nothing, yet their names were counted above,
        // so a row bearing such a name is not removed.
        if (!belongsToCategory(item.nameOfFile()))
            continue;
        auto match = byName.find(fnd::Locale::collationKey(item.nameOfFile()));
        if (match == byName.end()) {
            UpkeepAction a;
            a.kind = UpkeepAction::Kind::Insert;
            a.path = item.URL();
            a.name = item.nameOfFile();
            auto dot = a.name.rfind('.');
            // Only the text after the last dot counts: "a.b.mp3" gives "mp3", and a name without a
            // dot gives "".
            a.ext = dot == std::string::npos ? std::string() : a.name.substr(dot + 1);
            setConflict(a, item.isConflict());
            setSize(a, item.sizeFile());
            a.measureNow = item.fileDownloaded();
            actions.push_back(a);
            continue;
        }
        // The remembered name is compared exactly with the row's own name, not with the item's
        // spelling. The reselect goes ahead of the row's update, and is emitted even if the lookup
        // by path below finds nothing.
        if (!rememberedPath.empty() && appendActive && rememberedName == match->second->name) {
            UpkeepAction a;
            a.kind = UpkeepAction::Kind::Reselect;
            a.path = rememberedPath;
            actions.push_back(a);
        }
        // The row is found again by the item's path; an item whose row is elsewhere is skipped.
        auto row = byPath.find(item.URL());
        if (row == byPath.end())
            continue;
        actions.push_back(decideRowUpdate(item, *row->second));
    }
    return actions;
}

}
