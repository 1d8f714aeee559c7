// The second start's hand-over line, as the running copy reads it.
#include <cstdlib>
#include <string_view>

#include "host/detail/HandOver.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)host::detail::parseHandOver(std::string_view(reinterpret_cast<char const*>(data), size));
    return 0;
}
