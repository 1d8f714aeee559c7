#pragma once
#include <cmath>
#include <vector>

// Turns a level in decibels into the meter scale 0 to 1: a square-root-like curve of the amplitude above a floor,
// looked up in a table built once. The voice-activation threshold is on the same scale. Any thread; not shared.
class MeterTable {
public:
    // `inMinDecibels` must be negative; otherwise a line is printed and no table is built (every level below 0 dB
    // then reads 0). `inTableSize` entries cover 0 dB down to the minimum; `inRoot` 2 gives the square root.
    MeterTable(float inMinDecibels = -80.f, unsigned inTableSize = 400, float inRoot = 2.f);

    // 0 below the minimum, 1 at 0 dB and above.
    float ValueAt(float inDecibels) const
    {
        if (inDecibels < mMinDecibels)
            return 0.f;
        if (inDecibels >= 0.f)
            return 1.f;
        float const position = inDecibels * mScaleFactor;
        // NaN passes both comparisons above; it reads 0, and rounding at the floor stays inside the table.
        if (!(position >= 0.f) || mTable.empty())
            return 0.f;
        auto const index = static_cast<std::size_t>(position);
        return mTable[index < mTable.size() ? index : mTable.size() - 1];
    }

    float minDecibels() const { return mMinDecibels; }
    float resolution() const { return mDecibelResolution; }
    float scaleFactor() const { return mScaleFactor; }
    std::vector<float> const& table() const { return mTable; }

private:
    float mMinDecibels;
    float mDecibelResolution = 0;
    float mScaleFactor = 0;
    std::vector<float> mTable;
};
