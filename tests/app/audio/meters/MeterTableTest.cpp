/*
 * Checks the table that turns a level in dB into a meter position from 0 to 1: its values, its
 * order, and the inputs that no entry covers.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioViews/MeterTable.h"

TEST(MeterTable, LooksUpLevelsOnTheMeterScale)
{
    MeterTable const table(-80, 400, 2);
    ASSERT_EQ(table.table().size(), 400u);
    struct Case {
        float db;
        float expected;
        float tolerance;
    };
    // Entry 199 is -39.9 dB: the square root of its amplitude above the floor.
    float const entry199 = float(std::sqrt((std::pow(10., 0.05 * 199 * (-80. / 399)) - 1e-4) / (1 - 1e-4)));
    // A level finds its entry by cutting the index down, not rounding: -40 * 399 / -80 = 199.5
    // gives entry 199, and -20 gives 99.75, so entry 99. Levels below -80 read 0, and 0 dB or more
    // reads 1.
    for (auto const& [db, expected, tolerance] : std::vector<Case> {
             { -90, 0, 0 },
             { -80.01f, 0, 0 },
             { 0, 1, 0 },
             { 3, 1, 0 },
             { -0.1f, 1, 0 },                 // entry 0
             { -40, entry199, 1e-6f },         // about 0.1
             { -80, 0.000005f, 0.000005f },    // entry 399, close to 0
             { -20, 0.3187f, 0.001f },
         }) {
        SCOPED_TRACE(db);
        EXPECT_NEAR(table.ValueAt(db), expected, tolerance);
    }
    EXPECT_NEAR(table.ValueAt(-40), 0.1, 0.01);
    EXPECT_EQ(table.ValueAt(-80), table.table()[399]);
}

TEST(MeterTable, RisesWithTheLevel)
{
    MeterTable const table;
    float previous = -1;
    // An entry spans 80 / 399, about 0.2 dB, so neighbouring steps of 0.05 often share one; equal
    // values must pass.
    for (float db = -80; db < 0; db += 0.05f) {
        float const v = table.ValueAt(db);
        ASSERT_GE(v, previous) << db;
        ASSERT_GE(v, 0.f);
        ASSERT_LE(v, 1.f);
        previous = v;
    }
}

TEST(MeterTable, NonNegativeMinimumBuildsNoTableAndNaNReadsZero)
{
    testing::internal::CaptureStdout();
    MeterTable const table(0, 400, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MeterTable inMinDecibels must be negative");
    EXPECT_TRUE(table.table().empty());
    EXPECT_EQ(table.ValueAt(-10), 0.f);
    EXPECT_EQ(table.ValueAt(0), 1.f);

    MeterTable const normal;
    // NaN compares false with both ends of the range, so it needs an answer that does not come
    // from a table index.
    EXPECT_EQ(normal.ValueAt(std::numeric_limits<float>::quiet_NaN()), 0.f);
}
