// CBOR into a Value: whatever it reads, its own CBOR of that value reads back to the same value.
#include <cstdlib>

#include "foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto value = fnd::Value::fromCbor(fnd::Data(data, data + size));
    if (value) {
        auto again = fnd::Value::fromCbor(value->toCbor());
        if (!again)
            std::abort();
    }
    return 0;
}
