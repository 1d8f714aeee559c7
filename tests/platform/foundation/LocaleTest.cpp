/*
 * Checks text handling that depends on the locale: string ordering, case mapping, the choice of
 * locale and languages from an override or the environment, and the lookup of translated strings.
 * The current locale and the bundle path are shared by the whole process, so the tests run under a
 * fixture that starts from en_US and clears both afterwards. Ordering tests hand a table of string
 * pairs to one helper, which tries each pair in both directions. Where the environment is under
 * test, the variables are put in place first and an empty locale name then makes them count.
 */
#include <gtest/gtest.h>

#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace locale = fnd::Locale;
using testing_support::TempDir;

namespace {

// Only the sign of a comparison result is part of the contract, so -7 and -1 must both count as -1
// before they meet an expected value.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

struct EnglishLocale : ::testing::Test {
    void SetUp() override { locale::setCurrentLocale("en_US"); }
    void TearDown() override
    {
        // An empty name drops the override and hands the choice back to the environment; without
        // this the last locale a test chose would leak into the next one.
        locale::setCurrentLocale("");
        fnd::Locations::setBundleForTesting("");
    }
};

// Five bytes against six, so a plain byte comparison would call these two different.
std::string const kPrecomposed = "Caf\xC3\xA9";   // "Café" with U+00E9
std::string const kDecomposed = "Cafe\xCC\x81";   // "Cafe" and U+0301

struct Case {
    std::string a, b;
    int expected;
};

// The swapped call must give the negated sign, so a comparison that answers "less" in both
// directions fails even if the listed direction is right. A pair expected to be 0 must give 0 both
// ways.
void check(int (*compare)(std::string_view, std::string_view), std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.a + " <> " + c.b);
        EXPECT_EQ(sign(compare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(compare(c.b, c.a)), -c.expected);
    }
}

}

TEST_F(EnglishLocale, LocalizedCompareMindsCaseAndAccentsButNotTheSpelling)
{
    // "Take 10" precedes "Take 2" because 1 sorts before 2 at the first difference; naturalCompare
    // is expected to put the same pair the other way round.
    check(locale::compare, {
                               { "Memo1", "Memo1", 0 },
                               { kPrecomposed, kDecomposed, 0 },   // canonically equivalent
                               { "record", "Record", -1 },         // case matters: lower first
                               { "Cafe", kPrecomposed, -1 },       // accent matters
                               { "apple", "Banana", -1 },          // not by bytes ("B" < "a")
                               { "\xC3\x84pfel", "Zebra", -1 },    // "Äpfel" sorts with A
                               { "Take 10", "Take 2", -1 },        // digits one by one
                               { "Memo", "Memo1", -1 },
                           });
}

TEST_F(EnglishLocale, CaseInsensitiveComparesIgnoreOnlyCase)
{
    // No locale takes part here, only folded code points: e is 101 and é is 233, while Z folds to
    // z, 122, below ä at 228. Folding can change the length, as ß becomes ss.
    check(locale::caseInsensitiveCompare, {
                                              { "Memo", "MEMO", 0 },
                                              { "stra\xC3\x9F" "e", "STRASSE", 0 },   // full case folding
                                              { "a", "B", -1 },
                                              { "e", "\xC3\xA9", -1 },                // by code point
                                              { "Z", "\xC3\xA4", -1 },                // not locale-aware
                                          });
    // English collation files ä beside a, so the Z and ä pair turns round compared with the table
    // above. Precomposed É also has to match e plus a combining accent, so case and spelling are
    // evened out together.
    check(locale::localizedCaseInsensitiveCompare, {
                                                       { "CAF\xC3\x89", kDecomposed, 0 },
                                                       { "cafe", kPrecomposed, -1 },
                                                       { "Z", "\xC3\xA4", 1 },
                                                   });
}

TEST_F(EnglishLocale, NaturalCompareReadsDigitRunsAsNumbers)
{
    // In "Record10" against "Record9a" the numbers 10 and 9 decide before the trailing letter is
    // reached. Case is ignored as well.
    check(locale::naturalCompare, {
                                      { "Take 2", "Take 10", -1 },
                                      { "Record9", "Record10", -1 },
                                      { "take 2", "Take 2", 0 },
                                      { "Record10", "Record9a", 1 },
                                  });
}

TEST_F(EnglishLocale, CollationFollowsTheCurrentLocale)
{
    std::string const a = "\xC3\xA4pple";   // "äpple"
    EXPECT_LT(locale::compare(a, "zebra"), 0);
    locale::setCurrentLocale("sv_SE");   // Swedish puts "ä" after "z"
    EXPECT_GT(locale::compare(a, "zebra"), 0);
    EXPECT_EQ(locale::currentIdentifier(), "sv_SE");
    // Turkish pairs the dotted i with a dotted capital, U+0130, written as the bytes C4 B0. The
    // same call under en_US below must give a plain I.
    locale::setCurrentLocale("tr_TR");
    EXPECT_EQ(locale::uppercase("istanbul"), "\xC4\xB0STANBUL");
    locale::setCurrentLocale("en_US");
    EXPECT_EQ(locale::uppercase("istanbul"), "ISTANBUL");
    EXPECT_EQ(locale::lowercase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(EnglishLocale, PreferredLanguagesComeFromTheEnvironment)
{
    ScopedEnv language("LANGUAGE", "de_DE:fr");
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    // LC_ALL and the LC_ variables outrank LANG, so values from the machine running the tests must
    // not take part.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv collate("LC_COLLATE", nullptr);
    locale::setCurrentLocale("");
    // The entries of LANGUAGE come first, in their order, then the language of LANG, each cut to
    // its bare code. The identifier below comes from LANG, with the encoding suffix removed and
    // the region kept.
    EXPECT_EQ(locale::preferredLanguages(), (std::vector<std::string> { "de", "fr", "en" }));
    EXPECT_EQ(locale::currentIdentifier(), "en_GB");
    // An explicit locale goes in front of the environment's languages and does not replace them.
    locale::setCurrentLocale("pt_BR");
    EXPECT_EQ(locale::preferredLanguages(), (std::vector<std::string> { "pt", "de", "fr", "en" }));
    // LC_ALL wins over the LANG value still in force, and the C locale names no language, so the
    // identifier falls back to en_US.
    ScopedEnv c("LC_ALL", "C");
    locale::setCurrentLocale("");
    EXPECT_EQ(locale::currentIdentifier(), "en_US");
}

TEST_F(EnglishLocale, LocalizedAnswersTheKeyOrTheTablesText)
{
    TempDir bundle;
    bundle.write("strings/de.json", R"({"Record": "Aufnahme", "Cancel": "Abbrechen"})");
    bundle.write("strings/en.json", R"({"delimiter": "%", "yearFormatIOS": "yyyy"})");
    bundle.write("strings/fr.json", "{ not json");
    // The folder goes away with the test body; the fixture clears this path right afterwards.
    fnd::Locations::setBundleForTesting(bundle.path());
    ScopedEnv language("LANGUAGE", nullptr);
    ScopedEnv lang("LANG", "C");
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);

    struct Row { std::string language, key, text; };
    // The region plays no part in the file name: de_DE reads strings/de.json. A key is sought
    // there, then in the English table, and is itself the last answer, which is why "Ok" and
    // "yearFormatIOS" end differently in German.
    for (auto const& [language, key, text] : std::vector<Row> {
             { "en_US", "Record", "Record" },      // English: the key itself
             { "en_US", "delimiter", "%" },        // unless the table says otherwise
             { "de_DE", "Record", "Aufnahme" },
             { "de_DE", "Ok", "Ok" },              // no translation: the key
             { "de_DE", "yearFormatIOS", "yyyy" }, // no translation: the English text
             { "fr_FR", "Record", "Record" },      // unreadable table
             { "ja_JP", "Cancel", "Cancel" } }) {  // no table
        SCOPED_TRACE(language + " " + key);
        locale::setCurrentLocale(language);
        EXPECT_EQ(fnd::localized(key), text);
    }
}
