/*
 * Checks the table of recording formats through its lookups: by exact name, by sample rate and by
 * the need to lower the rate for stereo. The order of the table matters as well as its content, so
 * fixed positions are compared. A name without a row gives a result that tests false.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/record/RecordFormats.h"

using namespace rec;

TEST(RecordFormats, SeventyOneNamesInProbeOrder)
{
    auto const& all = allFormats();
    ASSERT_EQ(all.size(), 71u);
    EXPECT_EQ(all.front().name, "WAV PCM 8kHz");
    EXPECT_EQ(all[1].name, "WAV PCM 8kHz 32 bits");
    EXPECT_EQ(all[2].name, "MP3 8 kbps 8kHz");
    // The 8 kHz group fills indices 0 to 7, which agrees with the eight names that
    // formatNamesForRate(8000) must return.
    EXPECT_EQ(all[8].name, "WAV PCM 11kHz");
    EXPECT_EQ(all[52].name, "MP3 128 kbps 44kHz");
    EXPECT_EQ(all.back().name, "MP3 320 kbps 64kHz");
    for (auto const& f : all) {
        SCOPED_TRACE(f.name);
        auto found = findFormat(f.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, f.name);
    }
}

TEST(RecordFormats, NamesTakenApart)
{
    // The kHz in a name is rounded: 11kHz stands for 11025 and 44kHz for 44100. WAV rows have 0
    // kbps and MP3 rows 0 bits.
    struct Case { char const* name; RECFORMAT format; double rate; int bits; int kbps; };
    for (auto const& c : std::vector<Case> {
             { "WAV PCM 11kHz", kRecFormatWAV, 11025, 16, 0 },
             { "WAV PCM 64kHz 32 bits", kRecFormatWAV, 64000, 32, 0 },
             { "MP3 8 kbps 8kHz", kRecFormatMP3, 8000, 0, 8 },
             { "MP3 128 kbps 44kHz", kRecFormatMP3, 44100, 0, 128 },
             { "MP3 320 kbps 48kHz", kRecFormatMP3, 48000, 0, 320 } }) {
        SCOPED_TRACE(c.name);
        auto f = findFormat(c.name);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(f->sampleRate, c.rate);
        EXPECT_EQ(f->bits, c.bits);
        EXPECT_EQ(f->kbps, c.kbps);
    }
    // Matching is exact: wrong case, a trailing space, a bit rate not offered at that sample rate
    // and an unlisted bit depth all fail.
    for (char const* bad : { "mp3 128 kbps 44kHz", "MP3 128 kbps 44kHz ", "MP3 8 kbps 44kHz", "WAV PCM 44kHz 24 bits", "" })
        EXPECT_FALSE(findFormat(bad)) << bad;
}

TEST(RecordFormats, NamesPerRate)
{
    auto r44 = formatNamesForRate(44100);
    auto r48 = formatNamesForRate(48000);
    ASSERT_EQ(r44.size() + r48.size(), 16u);
    EXPECT_EQ(r44.front(), "WAV PCM 44kHz");
    EXPECT_EQ(r48.back(), "MP3 320 kbps 48kHz");
    EXPECT_EQ(formatNamesForRate(8000).size(), 8u);
    EXPECT_EQ(formatNamesForRate(64000).size(), 7u);
    // A rate without rows gives an empty list.
    EXPECT_TRUE(formatNamesForRate(96000).empty());
    EXPECT_EQ(probeRates().size(), 10u);
}

TEST(RecordFormats, StereoRows)
{
    // The bit rate stays as named and only the sample rate drops: 96 kbps at 48 kHz becomes 96
    // kbps at 32000.
    struct Case { char const* name; double rate; int kbps; char const* key; };
    for (auto const& c : std::vector<Case> {
             { "MP3 16 kbps 12kHz", 8000, 16, "will_be_resample8khz" },
             { "MP3 32 kbps 24kHz", 11025, 32, "will_be_resample11khz" },
             { "MP3 64 kbps 44kHz", 22050, 64, "will_be_resample22khz" },
             { "MP3 96 kbps 48kHz", 32000, 96, "will_be_resample32khz" } }) {
        SCOPED_TRACE(c.name);
        auto d = stereoDowngrade(c.name);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->sampleRate, c.rate);
        EXPECT_EQ(d->kbps, c.kbps);
        EXPECT_STREQ(d->alertKey, c.key);
    }
    // Names that already have a low enough rate for their bit rate, such as 96 kbps at 32 kHz, get
    // no downgrade, and neither does the WAV name.
    for (char const* plain : { "MP3 128 kbps 44kHz", "MP3 96 kbps 32kHz", "WAV PCM 44kHz", "MP3 16 kbps 8kHz" })
        EXPECT_FALSE(stereoDowngrade(plain)) << plain;
}
