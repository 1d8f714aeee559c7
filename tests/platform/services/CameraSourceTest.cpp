/*
 * Checks how the camera device is chosen and that frames come out with the right size and colours.
 * The pictures are generated by lavfi graphs, so no camera hardware is needed. One helper polls an
 * open camera until its first frame is there, the other reads a single pixel for comparison.
 * Settings are reset around the device test because they are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/UserDefaults.h"
#include "services/CameraSource.h"
#include "support/ScopedEnv.h"

namespace {

// The first frame the camera gives, waiting up to five seconds.
std::shared_ptr<gfx::Picture const> firstFrame(svc::CameraSource& camera)
{
    // 250 rounds of 20 ms make up the five seconds; a camera that has just been opened may have no
    // frame yet.
    for (int i = 0; i < 250; ++i) {
        if (auto frame = camera.latestFrame())
            return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

std::uint32_t rgbAt(gfx::Picture const& p, int x, int y)
{
    // Rows lie end to end without padding: in a picture 64 wide, pixel (10, 10) is at 10 * 64 + 10
    // = 650. The mask drops the alpha byte.
    return p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] & 0xffffffu;
}

}

TEST(CameraSource, TheDeviceComesFromTheEnvironmentThenTheSetting)
{
    fnd::UserDefaults::resetStandardForTesting();
    {
        ScopedEnv camera("MURMURCASE_CAMERA", "lavfi:color=red");
        EXPECT_EQ(svc::CameraSource::device(), "lavfi:color=red");
    }
    {
        ScopedEnv camera("MURMURCASE_CAMERA", "/nonexistent/video7");
        EXPECT_EQ(svc::CameraSource::device(), "") << "a device file that is not there is no camera";
    }
    ScopedEnv camera("MURMURCASE_CAMERA", nullptr);
    fnd::UserDefaults::standard().setString(svc::CameraSource::kDeviceKey, "lavfi:color=blue");
    EXPECT_EQ(svc::CameraSource::device(), "lavfi:color=blue");
    fnd::UserDefaults::resetStandardForTesting();
}

// Generated pictures in the pixel formats webcams and filters give, read as they look.
TEST(CameraSource, GivesTheLatestFrameOfEachFormat)
{
    struct Case {
        char const* graph;
        std::uint32_t rgb;
    };
    for (auto const& c : std::vector<Case> {
             { "color=0xff0000:s=64x48,format=yuvj420p", 0xff0000 },
             { "color=0x0000ff:s=64x48,format=rgb24", 0x0000ff },
             { "color=0x00ff00:s=64x48,format=yuyv422", 0x00ff00 },
             { "color=0xff8000:s=64x48,format=yuv420p", 0xff8000 },
             { "color=0x808080:s=64x48,format=gray", 0x808080 },
         }) {
        SCOPED_TRACE(c.graph);
        std::string error;
        auto camera = svc::CameraSource::open(std::string("lavfi:") + c.graph, &error);
        ASSERT_TRUE(camera) << error;
        auto frame = firstFrame(*camera);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 64);
        EXPECT_EQ(frame->height, 48);
        std::uint32_t const got = rgbAt(*frame, 10, 10);
        // Each channel is compared by itself, 0xff8000 giving 0xff, 0x80 and 0x00. The tolerance
        // of 6 leaves room for rounding in the YUV formats.
        for (int shift : { 16, 8, 0 })
            EXPECT_NEAR(int((got >> shift) & 0xff), int((c.rgb >> shift) & 0xff), 6) << std::hex << got;
    }
    std::string error;
    EXPECT_FALSE(svc::CameraSource::open("/nonexistent/video7", &error));
    EXPECT_NE(error.find("cannot open /nonexistent/video7"), std::string::npos) << error;
    EXPECT_FALSE(svc::CameraSource::open("lavfi:nosuchfilter", &error));
}
