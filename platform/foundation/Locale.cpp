/*
 * Compares, keys and case-maps text through ICU under one current locale, and looks up translated
 * strings. The locale is the identifier given to setCurrentLocale or, while that is empty, what
 * the environment says. Locale-aware comparisons use a per-thread collator cache that a generation
 * counter invalidates, so they need g_mutex only while building a collator. localized() turns the
 * same locale settings into a language list, then reads JSON tables that stay in memory under that
 * mutex.
 */
#include "foundation/Locale.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Value.h"

namespace fnd {

namespace {

std::mutex g_mutex;
std::string g_current;                 // set by setCurrentLocale; guarded by g_mutex
std::atomic<unsigned> g_generation { 0 };   // bumps when the current locale changes

std::string env(char const* name)
{
    char const* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "".
std::string identifierFromPosix(std::string value)
{
    if (auto cut = value.find_first_of(".@"); cut != std::string::npos)
        value.resize(cut);
    if (value == "C" || value == "POSIX")
        return {};
    return value;
}

std::string localeFromEnvironment(char const* category)
{
    // An empty or unset variable passes the question on, but C or POSIX ends the search: with
    // LC_ALL=C and LANG=de_DE.UTF-8 the answer is en_US, not de_DE.
    for (char const* name : { "LC_ALL", category, "LANG" }) {
        auto id = identifierFromPosix(env(name));
        if (!id.empty())
            return id;
        if (!env(name).empty())
            break;   // set to C or POSIX: that decides
    }
    return "en_US";
}

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The values index Cache::collators, so a new kind needs a larger array there.
enum class Kind { Exact, CaseInsensitive, Natural };

// ICU collators are built once per thread, locale and kind; a locale change rebuilds them.
icu::Collator* collator(Kind kind)
{
    struct Cache {
        unsigned generation = ~0u;
        std::unique_ptr<icu::Collator> collators[3];
    };
    thread_local Cache cache;
    if (cache.generation != g_generation.load()) {
        for (auto& c : cache.collators)
            c.reset();
        // Recorded before the locale is read below: a change landing in between bumps the counter
        // again, and the next call rebuilds.
        cache.generation = g_generation.load();
    }
    auto& slot = cache.collators[int(kind)];
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        icu::Locale locale(Locale::currentIdentifier().c_str());
        slot.reset(icu::Collator::createInstance(locale, err));
        // A failed creation is retried with the root collation; null is left only when that fails
        // too, and callers then work on raw bytes.
        if (U_FAILURE(err) || !slot) {
            err = U_ZERO_ERROR;
            slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), err));
        }
        if (!slot)
            return nullptr;
        err = U_ZERO_ERROR;
        slot->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, err);
        // Tertiary strength tells "a" from "A"; secondary drops that but still tells "e" from "é",
        // for Natural too.
        slot->setStrength(kind == Kind::Exact ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
        if (kind == Kind::Natural)
            slot->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, err);
    }
    return slot.get();
}

int collate(Kind kind, std::string_view a, std::string_view b)
{
    auto* c = collator(kind);
    if (!c)
        return sign(a.compare(b));
    UErrorCode err = U_ZERO_ERROR;
    auto r = c->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                            icu::StringPiece(b.data(), int32_t(b.size())), err);
    if (U_FAILURE(err))
        return sign(a.compare(b));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

icu::UnicodeString unicode(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

std::string utf8(icu::UnicodeString const& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

// "pt_BR" -> "pt"; the tables are per language.
std::string languageOf(std::string const& id)
{
    auto cut = id.find_first_of("_-");
    return cut == std::string::npos ? id : id.substr(0, cut);
}

// Translation tables by file, loaded once; a missing or unreadable table is remembered as empty.
std::map<std::string, Dictionary> g_tables;   // guarded by g_mutex

// The caller must hold g_mutex. The pointer stays good because std::map nodes do not move on
// insertion and nothing here erases them.
Dictionary const* table(std::string const& file)
{
    auto it = g_tables.find(file);
    if (it == g_tables.end()) {
        Dictionary entries;
        if (auto text = FileManager::readFile(file)) {
            auto parsed = Value::fromJson(*text);
            if (parsed && parsed->isDictionary())
                entries = parsed->dictionaryValue();
            else
                logLine("Unreadable strings table " + file);
        }
        it = g_tables.emplace(file, std::move(entries)).first;
    }
    return &it->second;
}

}

namespace Locale {

int compare(std::string_view a, std::string_view b)
{
    return collate(Kind::Exact, a, b);
}

std::string collationKey(std::string_view s)
{
    auto* c = collator(Kind::Exact);
    if (!c)
        return std::string(s);
    auto u = unicode(s);
    std::string key(64, '\0');
    // getSortKey answers the length it needs even when the buffer is short. A 90-byte key first
    // reports 90 against 64, the buffer grows to 90, and the second pass fits. Zero means failure,
    // and the text itself becomes the key.
    for (;;) {
        auto n = c->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        if (n <= 0)
            return std::string(s);
        if (std::size_t(n) <= key.size()) {
            key.resize(std::size_t(n));
            return key;
        }
        key.resize(std::size_t(n));
    }
}

int caseInsensitiveCompare(std::string_view a, std::string_view b)
{
    auto ua = unicode(a);
    auto ub = unicode(b);
    // Code point order matters beyond the BMP: by UTF-16 unit, U+1F600 (starting with D83D) would
    // sort before U+FF01.
    return sign(ua.caseCompare(ub, U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER));
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    return collate(Kind::CaseInsensitive, a, b);
}

int naturalCompare(std::string_view a, std::string_view b)
{
    return collate(Kind::Natural, a, b);
}

std::string currentIdentifier()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_current.empty())
            return g_current;
    }
    return localeFromEnvironment("LC_COLLATE");
}

void setCurrentLocale(std::string const& identifier)
{
    {
        std::lock_guard lock(g_mutex);
        g_current = identifier;
    }
    // Bumped after the identifier is stored, so a thread that sees the new count also reads the
    // new locale; the other order could cache an old collator as current.
    ++g_generation;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> out;
    // Cuts an entry to its language and keeps the first of duplicates: "de_AT:de:en" gives de, en.
    auto add = [&](std::string const& id) {
        auto language = languageOf(identifierFromPosix(id));
        if (language.empty())
            return;
        for (auto const& l : out)
            if (l == language)
                return;
        out.push_back(language);
    };
    {
        std::lock_guard lock(g_mutex);
        if (!g_current.empty())
            add(g_current);
    }
    auto list = env("LANGUAGE");
    // The <= lets the piece after the last colon through; an empty variable gives one empty piece,
    // which add() drops.
    for (std::size_t start = 0; start <= list.size();) {
        auto end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        add(list.substr(start, end - start));
        start = end + 1;
    }
    add(localeFromEnvironment("LC_MESSAGES"));
    // Reached with an identifier such as "_DE", whose language part is empty; callers can count on
    // at least one entry.
    if (out.empty())
        out.push_back("en");
    return out;
}

std::string uppercase(std::string_view s)
{
    auto u = unicode(s);
    // The locale changes the result: under tr, "i" becomes "İ" rather than "I".
    u.toUpper(icu::Locale(currentIdentifier().c_str()));
    return utf8(u);
}

std::string lowercase(std::string_view s)
{
    auto u = unicode(s);
    u.toLower(icu::Locale(currentIdentifier().c_str()));
    return utf8(u);
}

}

std::string localized(std::string const& key)
{
    auto folder = Locations::bundle() + "/strings/";
    auto languages = Locale::preferredLanguages();
    // Taken only after preferredLanguages(), which locks the same non-recursive mutex itself.
    std::lock_guard lock(g_mutex);
    // The first preferred language that has a table answers; English texts that are not their keys sit in en.json.
    for (auto const& language : languages) {
        auto file = folder + language + ".json";
        if (!FileManager::exists(file) && !g_tables.count(file))
            continue;
        auto const* entries = table(file);
        if (auto it = entries->find(key); it != entries->end() && it->second.isString())
            return it->second.stringValue();
        // Later languages are not tried once a table was found. With fr, de and en preferred and
        // no fr.json, a key that de.json lacks or maps to a non-string goes straight to en.json.
        break;
    }
    auto const* english = table(folder + "en.json");
    if (auto it = english->find(key); it != english->end() && it->second.isString())
        return it->second.stringValue();
    return key;
}

}
