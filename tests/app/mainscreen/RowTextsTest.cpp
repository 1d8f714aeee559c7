/*
 * Pins down the exact texts that list rows show for size, duration, name and date, using plain
 * function calls without a screen.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/mainscreen/RowTexts.h"
#include "foundation/DateFormatter.h"

TEST(RowTexts, SizesInSinglePrecisionDecimalUnits)
{
    struct Case { float bytes; char const* text; };
    // The unit changes only above 1000000 bytes, so 999999 rounds to 1000.00 Kb and 1000000 still
    // reads in Kb.
    for (auto const& [bytes, text] : std::vector<Case> {
             { 123456, "123.46 Kb" }, { 999999, "1000.00 Kb" }, { 1000000, "1000.00 Kb" },
             { 1000001, "1.00 Mb" }, { 2500000, "2.50 Mb" }, { 0, "0.00 Kb" } }) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(rowtext::size(bytes), text);
    }
}

TEST(RowTexts, RecordingSizeTakesTheUnitOfTheRecordItself)
{
    // An insert take makes the total cross 1 MB while the record itself is below it.
    EXPECT_EQ(rowtext::size(1500000, 900000), "1500.00 Kb");
    // The second argument picks the unit, the first gives the number: 0 bytes read in Mb because
    // the record has 2000000.
    EXPECT_EQ(rowtext::size(0, 2000000), "0.00 Mb");
}

TEST(RowTexts, DurationsOnPhoneAndPad)
{
    struct Case { float ms; char const* phone; char const* pad; };
    // Fractions are cut, not rounded: 59999 ms gives 59,99. The hour form starts only past 3600000
    // ms.
    for (auto const& [ms, phone, pad] : std::vector<Case> {
             { 0, "", "" }, { -5, "", "" }, { 61500, "01:01", "1:01,50" }, { 3600000, "00:00", "60:00,00" },
             { 3600500, "01:00:00", "01:00:00,50" }, { 59999, "00:59", "0:59,99" },
             { 7322250, "02:02:02", "02:02:02,25" }, { 999, "00:00", "0:00,99" } }) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(rowtext::duration(ms, false), phone);
        EXPECT_EQ(rowtext::duration(ms, true), pad);
    }
}

TEST(RowTexts, NamesCarryTheRowNumberAndLoseTheExtension)
{
    // Row indexes start at 0, so 2 shows as 3. Only the last extension is dropped.
    EXPECT_EQ(rowtext::name(2, "Rec.mp3", false, false), "3. Rec");
    EXPECT_EQ(rowtext::name(2, "Rec.mp3", false, true), "3. Rec.mp3");
    EXPECT_EQ(rowtext::name(0, "Talk.v2.final.wav", false, false), "1. Talk.v2.final");
    EXPECT_EQ(rowtext::name(4, "Rec.mp3", true, false), "Rec");
}

TEST(RowTexts, DateInTheLocalZone)
{
    // The text uses the local zone, so a fixed one keeps the expected hour the same on every
    // machine.
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    // 2026-12-19 04:17:45 UTC.
    fnd::Date d = fnd::Date::fromUnix(1797653865);
    EXPECT_EQ(rowtext::dateAndSize(d, "1.00 Mb"), "2026-12-19 04:17:45 / 1.00 Mb");
}
