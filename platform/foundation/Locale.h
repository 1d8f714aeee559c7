#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// Locale-aware text comparison over ICU, for the current locale (LANG / LC_ALL, or setCurrentLocale).
// Each answers <0, 0 or >0. Any thread.
namespace Locale {

// localizedCompare: collation with letter case and accents mattering; canonically equivalent spellings (a
// precomposed and a decomposed "é") are equal.
int compare(std::string_view a, std::string_view b);
// A key for hashing under compare(): two texts have equal keys exactly when compare() answers 0 for them. Valid
// for the current locale only.
std::string collationKey(std::string_view s);
// caseInsensitiveCompare: by code point after case folding, not locale-aware.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
// localizedCaseInsensitiveCompare.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// localizedStandardCompare: digit runs compare by value ("Take 2" < "Take 10"), letter case ignored.
int naturalCompare(std::string_view a, std::string_view b);

std::string currentIdentifier();                     // "en_US"
void setCurrentLocale(std::string const& identifier);   // tests and the settings
std::vector<std::string> preferredLanguages();       // "en", "de", ... from LANGUAGE / LANG

// Upper and lower case in the current locale.
std::string uppercase(std::string_view s);
std::string lowercase(std::string_view s);

}

// The key in English, or its translation from resources/strings/<language>.json for the first preferred language
// that has a table. A key that table lacks answers its text from strings/en.json (for the few English texts that
// are not their keys), else the key itself. Tables are read once. Any thread.
std::string localized(std::string const& key);

}
