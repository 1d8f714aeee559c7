#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"

namespace cloudsync {

// What the comparison reads of a shown row: a copy taken on the main thread.
struct ShownRowCopy {
    std::string name;
    std::string path;          // the row's full path
    float size = 0;
    float duration = 0;        // milliseconds; 0 while not measured
    bool isConflict = false;
    bool beingRecorded = false;
};

// One change the comparison decides for the shown list, applied on the main thread in order.
struct UpkeepAction {
    enum class Kind { Remove, Insert, Update, Reselect };
    enum class After { Nothing, Remeasure, Redraw };

    Kind kind = Kind::Update;
    std::string path;          // the row's full path (the new row's for Insert)
    // Insert: the new row.
    std::string name, ext;
    bool measureNow = false;
    // Insert and Update.
    bool isConflict = false;
    bool setsConflict = false;
    float size = 0;
    bool setsSize = false;
    bool sizeFromFile = false;   // the row's size read from its file
    bool resetDuration = false;
    After after = After::Nothing;

    bool operator==(UpkeepAction const&) const = default;
};

// A matched row and its item: what the row becomes, and the item's flags as the comparison leaves them.
UpkeepAction decideRowUpdate(FileRepresentation& item, ShownRowCopy const& row);

// The live comparison of the shown rows with the new iCloud record list: rows whose record is gone (but the one
// being recorded), records of the category not shown yet, and matched rows brought up to date. Writes the items'
// flags: call it where the list is not yet shared (under the lists' lock, before it is published).
std::vector<UpkeepAction> compareICloudList(std::vector<ShownRowCopy> const& rows,
                                            std::vector<FileRepresentation>& items,
                                            std::function<bool(std::string const& name)> const& belongsToCategory,
                                            std::string const& rememberedPath, bool appendActive);

}
