// The XML bookmark file: whatever it reads, the file it writes of it reads back to the same bookmarks and the same
// play route. Bookmarks that share a position may come back in another order among themselves.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "VORNMurmurcase/library/Bookmarks.h"

namespace {

using Entry = std::tuple<std::int32_t, std::wstring, std::int32_t, std::wstring, std::vector<std::wstring>>;

std::vector<Entry> entries(Bookmarks const& marks)
{
    std::vector<Entry> out;
    for (int i = 0; i < marks.size(); ++i) {
        auto const& b = marks.get_bookmark(i);
        out.emplace_back(b.position, b.name, b.isDefault, b.textPathFile, b.photoPaths);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::wstring> route(Bookmarks const& marks)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < marks.get_route_size(); ++i)
        out.push_back(marks.get_route(i).name);
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto marks = Bookmarks::fromXml(std::string_view(reinterpret_cast<char const*>(data), size));
    auto again = Bookmarks::fromXml(marks.toXml());
    if (entries(again) != entries(marks) || route(again) != route(marks))
        std::abort();
    return 0;
}
