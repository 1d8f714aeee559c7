#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/CaptureQueue.h"
#include "audio/Device.h"
#include "audio/SyntheticSource.h"
#include "support/TempDir.h"

// A fresh sandbox, settings store, manual main loop, application on a 320x480 phone in portrait and a synthetic
// sound device for one test.
class MeterTest : public testing::Test {
protected:
    MeterTest();
    ~MeterTest() override;

    // Makes the synthetic device play these segments (then silence) and resets the session over it.
    void useDevice(std::vector<audio::SyntheticSegment> segments, audio::DeviceProperties properties = {},
                   std::vector<audio::SyntheticConfig::Failure> failures = {});
    // A running capture queue of the device's microphone that hands every buffer straight back.
    std::unique_ptr<audio::CaptureQueue> startQueue(unsigned channels = 1);

    static audio::SyntheticSegment sine(double seconds, double dbfs);
    static audio::SyntheticSegment noise(double seconds, double dbfs, std::uint32_t seed = 7);
    void runFor(double seconds);

    testing_support::TempDir m_dir;
};
