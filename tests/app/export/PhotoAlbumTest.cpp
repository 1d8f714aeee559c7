/*
 * Tests the making of a title picture video from a record, and the library that stores it, without
 * any screen. makeVideo() goes the whole way: it draws the picture, encodes it as a still video
 * and lays the record's audio under it. The finished file is read back with ffprobe and ffmpeg,
 * which have to be installed, so the encoder is not judged by its own code.
 */
#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "VORNMurmurcase/export/PhotoAlbumVideo.h"
#include "audio/AudioChecks.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "graphics/Surface.h"
#include "services/PhotoLibrary.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "ui/Font.h"

namespace {

using audio_checks::run;

// ffprobe's answer for one stream entry of a file ("" when absent).
std::string probe(std::string const& path, std::string const& stream, std::string const& entries)
{
    int status = 0;
    // These output options print bare values, one to a line, without keys or section marks, so
    // several entries come back as "h264\n1024\n1024".
    auto out = run("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                       " -of default=nw=1:nk=1 '" + path + "'",
                   &status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    // A failed call gives the same answer as an absent stream, so a comparison with a real value
    // fails in both cases.
    return status == 0 ? out : "";
}

class PhotoAlbumVideoTest : public ::testing::Test {
protected:
    PhotoAlbumVideoTest()
    {
        fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
        fnd::UserDefaults::resetStandardForTesting();
    }
    ~PhotoAlbumVideoTest() override { fnd::Locations::setSandboxForTesting(""); }

    // The title picture's video with a silent record of `ms` milliseconds under it.
    std::string makeVideo(std::string const& name, int ms)
    {
        std::atomic<bool> cancel { false };
        auto picture = photoalbum::titlePicture(name, "2026 Dec 19 10:11:12", "VORN Murmurcase");
        // The file names are fixed, so a second call in the same test overwrites the video
        // returned by the first.
        auto still = m_dir.file("imagevideo.mp4"), final = m_dir.file("final_video.mp4");
        auto record = m_dir.write(name + ".wav", testing_support::silentWavBytes(ms));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(photoalbum::writeStillVideo(picture, still, cancel));
        auto s = photoalbum::addAudioToVideo(still, record, final, cancel);
        EXPECT_TRUE(s) << s.message;
        return final;
    }

    testing_support::TempDir m_dir;
};

TEST_F(PhotoAlbumVideoTest, TextsFillTheirWidthsWhateverTheirLength)
{
    for (std::string name : { "A", "Talk", "Meeting with the whole team about the new budget 2027" }) {
        SCOPED_TRACE(name);
        auto sizes = photoalbum::titleFontSizes(name, "2026 Dec 19 10:11:12", "VORN Murmurcase");
        // 924 is the 1024-pixel picture less 50 on either side, and 341.33 is a third of 1024. The
        // name may miss its width by 3 percent, about 28 pixels.
        EXPECT_NEAR(ui::TextMeasure::width(name, ui::Font::system(sizes.name)), 924, 924 * 0.03);
        EXPECT_NEAR(ui::TextMeasure::width("VORN Murmurcase", ui::Font::italicSystem(sizes.appName)), 341.33, 12);
    }
    auto shortName = photoalbum::titleFontSizes("Talk", "d", "a").name;
    auto longName = photoalbum::titleFontSizes("Meeting with the whole team", "d", "a").name;
    // Both names fill the same width, so the font shrinks as the text grows. With 4 characters
    // against 27 the ratio is well above 3, which leaves room for letters of unequal width.
    EXPECT_GT(shortName, 3 * longName);
}

TEST_F(PhotoAlbumVideoTest, PictureDateUsesTheLocalZoneAndThePicturesPattern)
{
    // The zone is pinned so that the expected text does not depend on the machine: 1766138400 is
    // 10:00:00 in UTC.
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    EXPECT_EQ(photoalbum::pictureDate(fnd::Date::fromUnix(1766138400)), "2025 Dec 19 10:00:00");
    fnd::DateFormatter::setDefaultTimeZoneForTesting("");
}

TEST_F(PhotoAlbumVideoTest, VideoIsTheStillPictureOverTheRecordsAudio)
{
    auto video = makeVideo("Interview", 5000);
    EXPECT_EQ(probe(video, "v:0", "codec_name,width,height"), "h264\n1024\n1024");
    EXPECT_EQ(probe(video, "a:0", "codec_name"), "aac");
    double audioSeconds = std::atof(probe(video, "a:0", "duration").c_str());
    // The length may be off by one AAC frame: 1024 samples at 8000 a second last 0.128 s.
    EXPECT_NEAR(audioSeconds, 5.0, 1024.0 / 8000);
    EXPECT_TRUE(svc::PhotoLibrary::isVideoCompatibleWithSavedPhotosAlbum(video));

    // One frame, decoded by ffmpeg: bright where the name is, dark where nothing is drawn.
    auto png = m_dir.file("frame.png");
    int status = 0;
    run("ffmpeg -v error -y -i '" + video + "' -frames:v 1 '" + png + "'", &status);
    ASSERT_EQ(status, 0);
    auto frame = gfx::Surface::readPng(png);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->pixelWidth(), 1024);
    auto sizes = photoalbum::titleFontSizes("Interview", "2026 Dec 19 10:11:12", "VORN Murmurcase");
    int brightest = 0;
    // Scans the band where the name stands, as high as its font size and between the 50-pixel
    // margins. Every second pixel is enough to meet a stroke, and the limits of 200 and 40 leave
    // room for smoothed edges and lossy coding.
    for (int y = 0; y < int(sizes.name); y += 2)
        for (int x = 50; x < 974; x += 2)
            brightest = std::max(brightest, int(frame->pixel(x, y).green));
    EXPECT_GT(brightest, 200);
    int brightestEmpty = 0;
    for (int y = 700; y < 860; y += 2)
        for (int x = 600; x < 1000; x += 2)
            brightestEmpty = std::max(brightestEmpty, int(frame->pixel(x, y).green));
    EXPECT_LT(brightestEmpty, 40);
}

TEST_F(PhotoAlbumVideoTest, FailuresAndCancelsLeaveNoVideo)
{
    std::atomic<bool> go { false }, stop { true };
    auto picture = photoalbum::titlePicture("x", "d", "a");
    auto still = m_dir.file("imagevideo.mp4");
    // A good still video is made first, so that each case below has just one thing wrong with it.
    ASSERT_TRUE(photoalbum::writeStillVideo(picture, still, go));
    auto record = m_dir.write("r.wav", testing_support::silentWavBytes(500));
    auto notAudio = m_dir.write("n.wav", "not a record at all");
    struct Case {
        char const* what;
        std::string still, audio;
        // A pointer, because std::atomic cannot be copied into the case.
        std::atomic<bool>* cancel;
    };
    for (auto const& c : { Case { "no record", still, m_dir.file("missing.wav"), &go },
                           Case { "not audio", still, notAudio, &go },
                           Case { "no video track", record, record, &go },
                           Case { "cancelled", still, record, &stop } }) {
        SCOPED_TRACE(c.what);
        auto out = m_dir.file("final_video.mp4");
        auto s = photoalbum::addAudioToVideo(c.still, c.audio, out, *c.cancel);
        EXPECT_FALSE(s);
        EXPECT_FALSE(s.message.empty());
        // All cases write to the same path, so a file left by one would also spoil the next.
        EXPECT_FALSE(fnd::FileManager::exists(out));
    }
    auto cancelledStill = m_dir.file("other.mp4");
    // Cancelling has a message of its own, by which a caller can tell it from a real failure.
    EXPECT_EQ(photoalbum::writeStillVideo(picture, cancelledStill, stop).message, photoalbum::kCancelled);
    EXPECT_FALSE(fnd::FileManager::exists(cancelledStill));
}

TEST_F(PhotoAlbumVideoTest, LibraryKeepsEveryVideoAndRefusesWhatItCannotTake)
{
    // Neither level of this folder exists yet; the first save has to make both.
    auto library = m_dir.path() + "/Videos/album";
    fnd::UserDefaults::standard().setString(svc::PhotoLibrary::kFolderKey, library);
    auto video = makeVideo("Talk", 300);
    std::string first, second;
    ASSERT_TRUE(svc::PhotoLibrary::saveVideo(video, "Talk", &first));
    ASSERT_TRUE(svc::PhotoLibrary::saveVideo(video, "Talk", &second));
    EXPECT_EQ(first, library + "/Talk.mp4");
    // A name already taken gets a number, so the second "Talk" is stored beside the first and does
    // not replace it.
    EXPECT_EQ(second, library + "/Talk 2.mp4");
    EXPECT_TRUE(svc::PhotoLibrary::isVideoCompatibleWithSavedPhotosAlbum(second));

    auto wav = m_dir.write("plain.wav", testing_support::silentWavBytes(300));
    EXPECT_FALSE(svc::PhotoLibrary::isVideoCompatibleWithSavedPhotosAlbum(wav));
    // The name may not lead out of the library folder.
    EXPECT_FALSE(svc::PhotoLibrary::saveVideo(video, "../escape"));

    // A folder that cannot be made (a file stands in its way) refuses, as an unwritable one does.
    fnd::UserDefaults::standard().setString(svc::PhotoLibrary::kFolderKey, m_dir.write("blocked", "x") + "/album");
    EXPECT_FALSE(svc::PhotoLibrary::saveVideo(video, "Talk"));
}

}
