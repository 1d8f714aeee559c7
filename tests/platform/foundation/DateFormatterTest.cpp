/*
 * Formats one fixed instant with many patterns and parses the texts back. The fixture pins the
 * default time zone to Berlin and the locale to en_US, so the expected texts do not depend on the
 * machine. Formatters made without a zone or locale of their own use these defaults.
 */
#include <gtest/gtest.h>

#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"

using fnd::Date;
using fnd::DateFormatter;

namespace {

// 5 March 2016, 14:07:09.250 in Berlin (UTC+1 in winter).
Date const kMarch5 = Date::fromUnix(1457183229.25);

struct BerlinDates : ::testing::Test {
    void SetUp() override
    {
        DateFormatter::setDefaultTimeZoneForTesting("Europe/Berlin");
        fnd::Locale::setCurrentLocale("en_US");
    }
    void TearDown() override
    {
        DateFormatter::setDefaultTimeZoneForTesting("");
        fnd::Locale::setCurrentLocale("");
    }
};

}

TEST_F(BerlinDates, PatternsFormatAFixedDateAndParseBack)
{
    // roundTrips is true only where the pattern spells out the date and the time down to the
    // second. The other texts must still parse, but "05.03.2016 14-07", for one, has lost its
    // seconds.
    struct Case { std::string pattern, text; bool roundTrips; };
    for (auto const& [pattern, text, roundTrips] : std::vector<Case> {
             { "yyyy-MM-dd' 'HH:mm:ss", "2016-03-05 14:07:09", true },
             { "yyyy_MM_dd_HH_mm_ss", "2016_03_05_14_07_09", true },
             { "yyyy-MM-dd-HH:mm:ss", "2016-03-05-14:07:09", true },
             { "dd.MM.yyyy HH-mm", "05.03.2016 14-07", false },
             { "'Memo 'dd'%x'", "Memo 05%x", false },
             { "MMM d, yyyy", "Mar 5, 2016", false },
             { "EEEE h:mm a", "Saturday 2:07 PM", false },
             { "mm:ss", "07:09", false },
             { "HH:mm:ss.SSS", "14:07:09.250", false } }) {
        SCOPED_TRACE(pattern);
        DateFormatter f(pattern);
        EXPECT_EQ(f.pattern(), pattern);
        EXPECT_EQ(f.string(kMarch5), text);
        auto back = f.date(text);
        ASSERT_TRUE(back);
        if (roundTrips) {
            // The text ends at whole seconds, so 14:07:09.250 comes back as 14:07:09.
            EXPECT_DOUBLE_EQ(back->seconds, kMarch5.seconds - 0.25);
        }
    }
}

TEST_F(BerlinDates, ParsingFillsMissingFieldsFromTheYear2000AndRejectsJunk)
{
    DateFormatter minutes("mm:ss");
    auto d = minutes.date("07:09");
    ASSERT_TRUE(d);
    EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm:ss").string(*d), "2000-01-01 00:07:09");
    // The whole text has to match: a missing field, trailing text, values out of range and letters
    // are each refused.
    for (std::string junk : { "", "7", "07:09 extra", "99:99", "ab:cd" }) {
        SCOPED_TRACE(junk);
        EXPECT_FALSE(minutes.date(junk));
    }
}

TEST_F(BerlinDates, ZoneAndLocaleCanBeGiven)
{
    // A zone given here beats the default: the instant that is 14:07 in Berlin is 13:07 in UTC.
    EXPECT_EQ(DateFormatter("HH:mm", "", "UTC").string(kMarch5), "13:07");
    EXPECT_EQ(DateFormatter("HH:mm", "", "America/New_York").string(kMarch5), "08:07");
    EXPECT_EQ(DateFormatter("d MMMM yyyy", "de_DE").string(kMarch5), "5 M\xC3\xA4rz 2016");
    // Summer time: 1 July 2016 12:00 UTC is 14:00 in Berlin.
    EXPECT_EQ(DateFormatter("HH:mm zzz").string(Date::fromUnix(1467374400)), "14:00 GMT+2");
    auto moved = DateFormatter("yyyy");
    DateFormatter target("MM");
    // The assignment must replace the "MM" pattern completely, so the result is the year and not
    // the month.
    target = std::move(moved);
    EXPECT_EQ(target.string(kMarch5), "2016");
}
