#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "MeterEnv.h"
#include "MeterFakes.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "audio/AudioFile.h"
#include "audio/Player.h"
#include "graphics/Renderer.h"

namespace {

bool near(gfx::Pixel p, ui::Color c)
{
    auto close = [](int v, double want) { return std::abs(v - int(std::lround(want * 255))) <= 3; };
    return close(p.red, c.r) && close(p.green, c.g) && close(p.blue, c.b);
}

std::string show(gfx::Pixel p)
{
    return testing::PrintToString(std::vector<int> { p.red, p.green, p.blue, p.alpha });
}

// Where the pictures go: MURMURCASE_METER_PNG_DIR when set (to look at them), else the test's folder.
std::string pictureDir(std::string const& fallback)
{
    if (char const* dir = std::getenv("MURMURCASE_METER_PNG_DIR")) {
        std::filesystem::create_directories(dir);
        return dir;
    }
    return fallback;
}

}

class MeterRenderTest : public MeterTest {};

// Both meters drawn in both skins over the screen's background: the lit lights take the skin's colours from the
// left (bottom for a vertical meter), the unlit ones the background colour given to the meter.
TEST_F(MeterRenderTest, RecordingAndPlaybackMetersInBothSkins)
{
    audio::OSStatus status = 0;
    std::string const wav = m_dir.file("tone.wav");
    {
        auto writer = audio::AudioFileWriter::create(wav, audio::AudioFileWriter::Container::Wav,
                                                     audio::StreamDescription::linearPCM(44100, 2, 16), &status);
        ASSERT_EQ(status, audio::kNoErr);
        std::vector<std::int16_t> samples(44100 * 2 * 2);
        for (std::size_t f = 0; f < 44100 * 2; ++f) {
            samples[2 * f] = std::int16_t(f % 100 < 50 ? 30000 : -30000);   // about -0.8 dB
            samples[2 * f + 1] = std::int16_t(f % 100 < 50 ? 800 : -800);   // about -32 dB
        }
        ASSERT_EQ(writer->write(samples.data(), 44100 * 2), audio::kNoErr);
        ASSERT_EQ(writer->close(), audio::kNoErr);
    }
    std::string const dir = pictureDir(m_dir.path());

    for (int skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        skin_number = skin;
        ui::Color const screenColour = skin == 0 ? ui::Color::whiteColor() : ui::Color::blackColor();
        ui::Color const unlit = ui::Color::white(0.5);
        auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 240, 130));
        root->setBackgroundColor(screenColour);
        FakeMeterScreen screen;
        screen.smartPause = false;

        auto recording = std::make_shared<AQLevelMeter>(ui::Rect(10, 10, 220, 12));
        recording->setViewController(&screen);
        recording->setBackgroundColor(unlit);
        root->addSubview(recording);
        auto playback = std::make_shared<CALevelMeter>(ui::Rect(10, 40, 220, 12));
        playback->setViewController(&screen);
        playback->setBackgroundColor(unlit);
        root->addSubview(playback);
        auto upright = std::make_shared<AQLevelMeter>(ui::Rect(110, 60, 20, 64));
        upright->setViewController(&screen);
        upright->setBackgroundColor(unlit);
        root->addSubview(upright);

        useDevice({ sine(0, -12) });
        auto queue = startQueue(1);
        recording->setAq(queue.get());
        upright->setAq(queue.get());
        auto player = audio::Player::make(wav);
        ASSERT_TRUE(player);
        ASSERT_TRUE(player->play());
        playback->setPlayer(player.get());
        runFor(0.5);

        std::string const png = dir + (skin == 0 ? "/meters-light.png" : "/meters-dark.png");
        ASSERT_TRUE(gfx::Renderer::writePng(*root, png, 2));
        auto picture = gfx::Surface::readPng(png);
        ASSERT_TRUE(picture);
        auto at = [&](double x, double y) { return picture->pixel(int(x * 2), int(y * 2)); };
        auto const& colours = recording->subLevelMeters()[0]->colorThresholds();

        // Recording, both bars at -15 dB: the first light in the first colour, the eleventh in the second, the last light unlit; 35 lights of 220/35 points.
        double const light = 220.0 / 35;
        for (double y : { 10.0 + 2, 10.0 + 6 }) {
            EXPECT_TRUE(near(at(10 + light / 2, y), colours[0].color)) << show(at(10 + light / 2, y));
            EXPECT_TRUE(near(at(10 + light * 10.5, y), colours[1].color)) << show(at(10 + light * 10.5, y));
            EXPECT_TRUE(near(at(10 + light * 34.5 - 1, y), unlit)) << show(at(10 + light * 34.5 - 1, y));
        }
        // Playback: the loud left channel on the first bar reaches red, the quiet right one stays low.
        EXPECT_TRUE(near(at(10 + light * 31.5, 42), colours[2].color)) << show(at(10 + light * 31.5, 42));
        EXPECT_TRUE(near(at(10 + light * 2.5, 46), colours[0].color)) << show(at(10 + light * 2.5, 46));
        EXPECT_TRUE(near(at(10 + light * 20.5, 46), unlit)) << show(at(10 + light * 20.5, 46));
        // The vertical meter fills from the bottom.
        EXPECT_TRUE(near(at(112, 123), colours[0].color)) << show(at(112, 123));
        EXPECT_TRUE(near(at(112, 61), unlit)) << show(at(112, 61));
        // Between the meters the screen shows through.
        EXPECT_TRUE(near(at(5, 30), screenColour));

        recording->setAq(nullptr);
        upright->setAq(nullptr);
        playback->setPlayer(nullptr);
    }
    skin_number = 1;
}
