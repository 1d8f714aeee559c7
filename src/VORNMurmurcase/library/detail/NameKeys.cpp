/*
 * Makes the collation keys that let equal names with different bytes meet in a hash table, and
 * decides when that cost can be skipped. A printable ASCII name can be hashed by its bytes if the
 * current locale keeps such characters apart: isPlainName tests the name, plainNamesCompareByBytes
 * the locale. nameKeys keys a whole list and shares a long one among threads.
 */
#include "VORNMurmurcase/library/detail/NameKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Locale.h"

namespace lib::detail {

namespace {

constexpr std::size_t kNamesPerThread = 2048;

}

bool isPlainName(std::string_view name)
{
    // Eight bytes at a time: none with its high bit set, none below 0x20, none 0x7F.
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, name.data() + i, 8);
        // The first test leaves only bytes below 0x80, so adding 1 cannot carry into the next byte
        // and reaches 0x80 only from 0x7F. Subtracting 0x20 sets the high bit of a byte below it:
        // 0x1F gives 0xFF, 0x20 gives 0x00.
        if ((w & highs) || ((w - 0x20 * ones) & ~w & highs) || ((w + ones) & highs))
            return false;
    }
    for (; i < name.size(); ++i) {
        auto const c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool plainNamesCompareByBytes()
{
    static std::mutex mutex;
    static std::map<std::string, bool> byLocale;
    auto locale = fnd::Locale::currentIdentifier();
    // Held through the trial below, so that a locale's answer is worked out once while other
    // callers wait for it.
    std::lock_guard lock(mutex);
    if (auto it = byLocale.find(locale); it != byLocale.end())
        return it->second;
    bool apart = true;
    for (char a = 0x20; a <= 0x7E && apart; ++a) {
        std::string one(1, a);
        // Not ignored before or after a letter...
        apart = fnd::Locale::compare("x" + one, "x") != 0 && fnd::Locale::compare(one + "x", "x") != 0;
        // ...and apart from every other printable character.
        for (char b = char(a + 1); b <= 0x7E && apart; ++b)
            apart = fnd::Locale::compare(one, std::string(1, b)) != 0;
    }
    byLocale.emplace(locale, apart);
    return apart;
}

std::string nameKey(std::string_view name)
{
    return fnd::Locale::collationKey(name);
}

std::vector<std::string> nameKeys(std::vector<std::string> const& names)
{
    std::vector<std::string> keys(names.size());
    auto keyRange = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            keys[i] = nameKey(names[i]);
    };
    std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // 4095 names give a quotient of 1 and stay on the calling thread; 4096 give 2.
    std::size_t threads = std::min({ cores, std::size_t(8), names.size() / kNamesPerThread });
    if (threads <= 1) {
        keyRange(0, names.size());
        return keys;
    }
    // Each worker keys its own slice; the collator is per thread.
    {
        std::vector<std::jthread> workers;
        // Rounded up so that no tail is left over: 6145 names on 3 threads make slices of 2049,
        // 2049 and 2047.
        std::size_t slice = (names.size() + threads - 1) / threads;
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(keyRange, t * slice, std::min(names.size(), (t + 1) * slice));
        keyRange(0, std::min(names.size(), slice));
    }   // joined here, before the keys leave
    return keys;
}

}
