// A recorded record sent to the photo library through the send chooser: one H.264 video with the record's audio
// lands in the library folder, and nothing is left of the work files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// Runs ffprobe through the shell and returns only the bare values, one per line, so asking for
// codec, width and height can give "h264\n1024\n1024". Standard error is merged into the result,
// so a failed probe shows its message in the comparison that fails. A command that can't be
// started gives an empty string.
std::string ffprobe(std::string const& path, std::string const& stream, std::string const& entries)
{
    std::string command = "ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                          " -of default=nw=1:nk=1 '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    // The last newline goes, so the expected strings are written without one.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}

TEST(PhotoAlbumEndToEnd, ARecordBecomesOneVideoInTheLibrary)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    std::string const library = home.file("Videos");
    // Written before the app is launched, so that its first read of the settings already finds the
    // folder.
    home.write("Library/Preferences/settings.json", R"({"photoLibraryFolder": ")" + library + R"("})");
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 5));
    ASSERT_TRUE(app.ask("until playButton enabled true 10")["ok"].boolValue());

    // The new record's row is open: its share button asks for the method.
    fnd::Value share = app.ask("row listView 0 shareButton");
    ASSERT_TRUE(share["ok"].boolValue()) << share.toJson();
    fnd::Value album = app.ask("alert By Photo album");
    ASSERT_TRUE(album["ok"].boolValue()) << album.toJson();
    bool done = false;
    // At most 120 rounds of a quarter second, about 30 seconds besides the dumps. The wait is
    // asked of the app itself, and the loop ends with the first dump that holds the message.
    for (int i = 0; i < 120 && !done; ++i) {
        app.ask("wait 0.25");
        done = app.ask("dump").toJson().find("Sending files to Photo album completed successfully") != std::string::npos;
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(app.ask("shot " + home.file("done.png"))["ok"].boolValue());

    std::vector<std::string> videos;
    // A directory iterator throws on a missing folder. With this check a library that was never
    // made gives an empty list, and the count below reports it.
    if (std::filesystem::is_directory(library))
        for (auto const& entry : std::filesystem::directory_iterator(library))
            videos.push_back(entry.path().string());
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(ffprobe(videos[0], "v:0", "codec_name,width,height"), "h264\n1024\n1024");
    // atof turns error text into 0, which is outside the accepted 4.4 to 5.6 seconds, so a video
    // without an audio stream fails here too.
    EXPECT_NEAR(std::atof(ffprobe(videos[0], "a:0", "duration").c_str()), 5.0, 0.6);
    // The whole sandbox is walked, since a work file left in any folder counts as a leftover.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        auto const name = entry.path().filename().string();
        EXPECT_TRUE(name != "imagevideo.mp4" && name != "final_video.mp4") << entry.path();
    }
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}
