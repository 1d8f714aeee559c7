// The XML bookmark file: whatever it reads, the file it writes of it reads back to the same bookmarks.
#include <cstdlib>
#include <string_view>

#include "VORNMurmurcase/library/Bookmarks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto marks = Bookmarks::fromXml(std::string_view(reinterpret_cast<char const*>(data), size));
    auto again = Bookmarks::fromXml(marks.toXml());
    if (again.size() != marks.size() || again.get_route_size() != marks.get_route_size())
        std::abort();
    for (int i = 0; i < marks.size(); ++i)
        if (again.get_bookmark(i).name != marks.get_bookmark(i).name
            || again.get_bookmark(i).position != marks.get_bookmark(i).position)
            std::abort();
    return 0;
}
