/*
 * Fills the table that ValueAt indexes: each entry turns its decibel step into an amplitude,
 * rescales it so that the floor is 0 and 0 dB is 1, and takes the root.
 */
#include "VORNMurmurcase/audio/AudioViews/MeterTable.h"

#include <cstdio>

namespace {

double dbToAmp(double db) { return std::pow(10., 0.05 * db); }

}

MeterTable::MeterTable(float inMinDecibels, unsigned inTableSize, float inRoot)
    : mMinDecibels(inMinDecibels)
{
    if (inMinDecibels >= 0.f) {
        std::printf("MeterTable inMinDecibels must be negative");
        std::fflush(stdout);
        return;
    }
    // Negative, like its inverse, so negative decibels give a positive index: with -80 and 400
    // entries, -20 dB reads entry 99.
    mDecibelResolution = mMinDecibels / float(inTableSize - 1);
    mScaleFactor = 1.f / mDecibelResolution;
    mTable.resize(inTableSize);

    double const minAmp = dbToAmp(mMinDecibels);
    double const ampRange = 1. - minAmp;
    double const invAmpRange = 1. / ampRange;
    double const rroot = 1. / inRoot;
    for (unsigned i = 0; i < inTableSize; ++i) {
        double const decibels = double(i) * mDecibelResolution;
        double const amp = dbToAmp(decibels);
        double const adjAmp = (amp - minAmp) * invAmpRange;
        mTable[i] = float(std::pow(adjAmp, rroot));
    }
}
