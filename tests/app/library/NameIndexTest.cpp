/*
 * Checks that the name index treats two spellings as one key exactly when the locale compares them
 * as equal. Names of printable ASCII can be compared by bytes in some locales, while other names
 * need a key from the locale, and both kinds must meet in one index. The tests therefore cover the
 * index, the locale question and the byte scan that tells plain names apart. The locale is
 * process-wide, so a scope object sets it and puts the old one back.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "foundation/Locale.h"

using lib::detail::NameIndex;

namespace {

struct LocaleScope {
    explicit LocaleScope(std::string const& id) : old(fnd::Locale::currentIdentifier()) { fnd::Locale::setCurrentLocale(id); }
    ~LocaleScope() { fnd::Locale::setCurrentLocale(old); }
    std::string old;
};

}

TEST(NameIndex, EqualNamesMeetWhicheverSpellingCameFirst)
{
    LocaleScope scope("en_US");
    // Without this the cases below would not exercise the byte comparison at all.
    ASSERT_TRUE(lib::detail::plainNamesCompareByBytes());
    struct Case { std::string stored, asked; bool equal; };
    for (auto const& c : std::vector<Case> {
             { "Memo1", "Memo1", true },
             { "Memo1", "memo1", false },
             { "Kelvin K", "Kelvin \xE2\x84\xAA", true },           // KELVIN SIGN is canonically K
             { "Kelvin \xE2\x84\xAA", "Kelvin K", true },
             { "Take 12", "Take \xD9\xA1\xD9\xA2", true },          // Arabic-Indic digits sort as the same digits
             { "Take \xD9\xA1\xD9\xA2", "Take 12", true },
             { "caf\xC3\xA9", "cafe\xCC\x81", true },
             { "a\x01" "b", "ab", true },                           // a control character is ignored
             { "Memo 1", "Memo1", false } }) {
        SCOPED_TRACE(c.stored + " / " + c.asked);
        NameIndex<int> index;
        index.insert("other", 0);
        EXPECT_TRUE(index.insert(c.stored, 7));
        EXPECT_EQ(index.find(c.asked) != nullptr, c.equal);
        // For an equal spelling the insert is refused and 7 stays. Otherwise the asked name gets
        // its own entry with 8.
        EXPECT_EQ(index.insert(c.asked, 8), !c.equal);
        EXPECT_EQ(*index.find(c.stored), 7);
        EXPECT_TRUE(index.erase(c.asked));
        // Erasing by the asked spelling removes the stored entry if the two are equal, and just
        // the second entry if not.
        EXPECT_EQ(index.find(c.stored) == nullptr, c.equal);
    }
}

TEST(NameIndex, LocalesThatIgnorePunctuationHashEveryNameByKey)
{
    LocaleScope scope("th_TH");
    EXPECT_FALSE(lib::detail::plainNamesCompareByBytes());
    // Whether the space is ignored depends on the collation data, so the expected result is asked
    // of the locale rather than fixed.
    bool ignored = fnd::Locale::compare("Memo 1", "Memo1") == 0;
    NameIndex<int> index;
    index.insert("Memo 1", 1);
    EXPECT_EQ(index.find("Memo1") != nullptr, ignored);
}

TEST(NameIndex, PlainNamesArePrintableAsciiAtEveryPosition)
{
    // Each byte at every place of a 19-byte name: in the eight-byte steps and in the tail.
    struct Byte { unsigned char c; bool plain; };
    for (Byte b : { Byte { 0x1F, false }, Byte { 0x20, true }, Byte { 0x41, true }, Byte { 0x7E, true },
                    Byte { 0x7F, false }, Byte { 0x80, false }, Byte { 0xC3, false }, Byte { 0xFF, false },
                    Byte { 0x00, false } }) {
        // 19 = 8 + 8 + 3, so positions 0 to 15 fall in two full steps and 16 to 18 in the tail.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string name(19, 'a');
            name[at] = char(b.c);
            EXPECT_EQ(lib::detail::isPlainName(name), b.plain) << int(b.c) << " at " << at;
        }
    }
    EXPECT_TRUE(lib::detail::isPlainName(""));
    EXPECT_FALSE(lib::detail::isPlainName("/Documents/R\xC3\xA9union.mp3"));
}
