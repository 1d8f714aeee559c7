/*
 * Builds the record format names from one table of sample rates and MP3 bit rates, and looks them
 * up again. The rate list, the full format list and the names for one rate all derive from that
 * table, so they share its order. The stereo downgrades are a separate table whose names are
 * written out by hand and must match the built ones.
 */
#include "VORNMurmurcase/audio/record/RecordFormats.h"

#include <cstdio>

namespace rec {

namespace {

// `label` is the short kHz figure printed in names, `rate` the exact value in Hz: 11 stands for
// 11025.
struct RateRow {
    int label;
    double rate;
    std::vector<int> kbps;
};

std::vector<RateRow> const& rateRows()
{
    static std::vector<RateRow> const rows {
        { 8, 8000, { 8, 16, 32, 64, 96, 128 } },
        { 11, 11025, { 16, 32, 64, 96, 128 } },
        { 12, 12000, { 16, 32, 64, 96, 128 } },
        { 16, 16000, { 32, 64, 96, 128 } },
        { 22, 22050, { 32, 64, 96, 128 } },
        { 24, 24000, { 32, 64, 96, 128 } },
        { 32, 32000, { 64, 96, 128, 192, 256, 320 } },
        { 44, 44100, { 64, 96, 128, 192, 256, 320 } },
        { 48, 48000, { 64, 96, 128, 192, 256, 320 } },
        { 64, 64000, { 96, 128, 192, 256, 320 } },
    };
    return rows;
}

std::vector<RecordFormatInfo> namesOfRow(RateRow const& row)
{
    // Two WAV entries come first, then one MP3 entry per bit rate, so the 8 kHz row yields 2 + 6 =
    // 8 names. Changing a format string changes what findFormat accepts.
    std::vector<RecordFormatInfo> names;
    char buf[64];
    std::snprintf(buf, sizeof buf, "WAV PCM %dkHz", row.label);
    names.push_back({ buf, kRecFormatWAV, row.rate, 16, 0 });
    std::snprintf(buf, sizeof buf, "WAV PCM %dkHz 32 bits", row.label);
    names.push_back({ buf, kRecFormatWAV, row.rate, 32, 0 });
    for (int kbps : row.kbps) {
        std::snprintf(buf, sizeof buf, "MP3 %d kbps %dkHz", kbps, row.label);
        names.push_back({ buf, kRecFormatMP3, row.rate, 0, kbps });
    }
    return names;
}

}

std::vector<double> const& probeRates()
{
    // Built on the first call and kept for the program's life, so the reference stays valid; the
    // language makes this initialisation thread-safe.
    static std::vector<double> const rates = [] {
        std::vector<double> r;
        for (auto const& row : rateRows())
            r.push_back(row.rate);
        return r;
    }();
    return rates;
}

std::vector<RecordFormatInfo> const& allFormats()
{
    static std::vector<RecordFormatInfo> const all = [] {
        std::vector<RecordFormatInfo> v;
        for (auto const& row : rateRows())
            for (auto& f : namesOfRow(row))
                v.push_back(std::move(f));
        return v;
    }();
    return all;
}

std::vector<std::string> formatNamesForRate(double rate)
{
    std::vector<std::string> names;
    for (auto const& row : rateRows())
        if (row.rate == rate)
            for (auto const& f : namesOfRow(row))
                names.push_back(f.name);
    return names;
}

std::optional<RecordFormatInfo> findFormat(std::string_view name)
{
    for (auto const& f : allFormats())
        if (f.name == name)
            return f;
    return std::nullopt;
}

std::optional<StereoDowngrade> stereoDowngrade(std::string_view name)
{
    struct Row {
        std::string_view name;
        StereoDowngrade to;
    };
    // The bit rate is kept and only the sample rate drops: 64 kbps at 44 kHz goes to 22050 Hz.
    // Each target pair is itself in the rate table. A name spelled differently from the built one
    // would find no row, and the caller would see no downgrade.
    static Row const rows[] = {
        { "MP3 16 kbps 11kHz", { 8000, 16, "will_be_resample8khz" } },
        { "MP3 16 kbps 12kHz", { 8000, 16, "will_be_resample8khz" } },
        { "MP3 32 kbps 16kHz", { 11025, 32, "will_be_resample11khz" } },
        { "MP3 32 kbps 22kHz", { 11025, 32, "will_be_resample11khz" } },
        { "MP3 32 kbps 24kHz", { 11025, 32, "will_be_resample11khz" } },
        { "MP3 64 kbps 32kHz", { 22050, 64, "will_be_resample22khz" } },
        { "MP3 64 kbps 44kHz", { 22050, 64, "will_be_resample22khz" } },
        { "MP3 64 kbps 48kHz", { 22050, 64, "will_be_resample22khz" } },
        { "MP3 96 kbps 44kHz", { 32000, 96, "will_be_resample32khz" } },
        { "MP3 96 kbps 48kHz", { 32000, 96, "will_be_resample32khz" } },
    };
    for (auto const& r : rows)
        if (r.name == name)
            return r.to;
    return std::nullopt;
}

}
