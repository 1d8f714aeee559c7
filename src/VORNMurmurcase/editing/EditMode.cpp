/*
 * Works out from the check marks which rows are selected and which toolbar items may be used.
 */
#include "VORNMurmurcase/editing/EditMode.h"

#include <algorithm>

namespace edit {

std::size_t checkedCount(std::vector<std::string> const& checks, std::size_t rows)
{
    // Checks beyond the last row are ignored: five checks and three rows look at three.
    std::size_t const n = std::min(checks.size(), rows);
    return std::size_t(std::count(checks.begin(), checks.begin() + std::ptrdiff_t(n), "YES"));
}

std::int64_t firstChecked(std::vector<std::string> const& checks, std::size_t rows)
{
    std::size_t const n = std::min(checks.size(), rows);
    for (std::size_t i = 0; i < n; ++i)
        if (checks[i] == "YES")
            return std::int64_t(i);
    return -1;
}

ToolbarEnabling toolbarEnabling(std::size_t checked, bool categoryIsAll, bool joinRunning, bool listBusy)
{
    ToolbarEnabling e;
    e.rename = e.openIn = checked == 1;
    e.join = checked == 1 && !joinRunning;
    e.remove = e.send = checked >= 1;
    e.move = checked >= 1 && !categoryIsAll;
    // Comes last so that it overrides the rules above; send alone keeps its value.
    if (listBusy)
        e.move = e.remove = e.rename = e.openIn = e.join = false;
    return e;
}

}
