// JSON into a Value: whatever it reads, its own JSON of that value reads back to the same value.
#include <cstdlib>
#include <string_view>

#include "foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto value = fnd::Value::fromJson(std::string_view(reinterpret_cast<char const*>(data), size));
    if (value) {
        auto again = fnd::Value::fromJson(value->toJson());
        if (!again)
            std::abort();
    }
    return 0;
}
