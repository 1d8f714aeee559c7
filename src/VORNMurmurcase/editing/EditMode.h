#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The rules of the record list's multi-select edit mode, apart from the screen. Main thread.
namespace edit {

// Checked rows ("YES" entries), counting only entries that have a row.
std::size_t checkedCount(std::vector<std::string> const& checks, std::size_t rows);
// The lowest checked row, -1 for none.
std::int64_t firstChecked(std::vector<std::string> const& checks, std::size_t rows);

struct ToolbarEnabling {
    bool remove = false, join = false, rename = false, send = false, openIn = false, move = false;
};
// The six toolbar items for `checked` rows: rename, open in and join for exactly one (join not while a join
// runs), delete, send and move for one or more (move never in "All"); a busy list leaves only send.
ToolbarEnabling toolbarEnabling(std::size_t checked, bool categoryIsAll, bool joinRunning, bool listBusy);

}
