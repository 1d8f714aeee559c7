// The bookmark editor in the real program: opened by the add button while a record plays, a note typed on its
// Note tab, and the bookmark with its note file read back; a trim of the record carries the bookmark over. Voice
// activation marks where the voice comes back after a long silence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;


// xmllint's answer to an XPath over `file`, without its line end.
std::string xpath(std::string const& file, std::string const& expression)
{
    std::string out = e2e::outputOf("xmllint --xpath '" + expression + "' '" + file + "'");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool ok(App& app, std::string const& command)
{
    fnd::Value answer = app.ask(command);
    EXPECT_TRUE(answer["ok"].boolValue()) << command << ": " << answer.toJson();
    return answer["ok"].boolValue();
}

bool waitForFile(App& app, std::string const& path)
{
    for (int i = 0; i < 40 && !fnd::FileManager::exists(path); ++i)
        app.ask("wait 0.25");
    return fnd::FileManager::exists(path);
}

double attribute(std::string const& file, std::string const& name)
{
    std::string const text = xpath(file, "string(/Bookmarks/Bookmark/@" + name + ")");
    return text.empty() ? -1 : std::stod(text);
}

}

TEST(BookmarkEditorEndToEnd, TheAddButtonWritesTheBookmarkWithItsNoteAndATrimCarriesItOver)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json",
               R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true})");
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 10));

    // Playing, at about 3 s: the row's add-time button (the phone's layout gives the add-bookmark button no place)
    // opens the editor on its Time tab; the note goes on the Note tab.
    ASSERT_TRUE(ok(app, "until playButton enabled true 10"));
    ASSERT_TRUE(ok(app, "tap playButton"));
    ASSERT_TRUE(ok(app, "until stopButton enabled true 5"));
    app.ask("wait 3");
    ASSERT_TRUE(ok(app, "row listView 0 addTimeButton"));
    ASSERT_TRUE(ok(app, "until sliderStartTime hidden false 5"));
    ASSERT_TRUE(ok(app, "until bookmarkNameText editing true 5")) << "the name takes the focus";
    ASSERT_TRUE(ok(app, "tap tab2"));
    app.ask("wait 0.5");
    ASSERT_TRUE(ok(app, "tap textView"));
    ASSERT_TRUE(ok(app, "type Chorus starts"));
    ASSERT_TRUE(ok(app, "shot " + home.file("note.png")));
    ASSERT_TRUE(ok(app, "tap noteDoneButton"));
    std::string const marks = home.file("Documents/Bookmarks/Record1.wav.bm");
    ASSERT_TRUE(waitForFile(app, marks));
    double const position = attribute(marks, "Position");
    EXPECT_NEAR(position, 3000, 600);
    std::string const note = xpath(marks, "string(/Bookmarks/Bookmark/@textPathFile)");
    ASSERT_FALSE(note.empty());
    auto bytes = fnd::FileManager::readFile(home.file("Documents/Bookmarks/Data/" + note));
    ASSERT_TRUE(bytes);
    std::u16string const expected = u"\uFEFFChorus starts";
    EXPECT_EQ(*bytes, std::string(reinterpret_cast<char const*>(expected.data()), expected.size() * 2))
        << "the note in UTF-16 after its mark";

    // Stopped, trimmed to 2 s ... 8 s typed in the time editor: the new record's bookmark sits 2 s earlier.
    ASSERT_TRUE(ok(app, "tap stopButton"));
    ASSERT_TRUE(ok(app, "until stopButton enabled false 10"));
    fnd::Value on = e2e::tapWhenReady(app, "appendButton");
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    ASSERT_TRUE(ok(app, "until appendButton enabled true 5"));
    ASSERT_TRUE(ok(app, "tap currentTime"));
    ASSERT_TRUE(ok(app, "until startTimeTextSEC enabled true 5"));
    for (auto const& [field, text] : std::vector<std::pair<std::string, std::string>> {
             { "startTimeTextSEC", "2" }, { "startTimeTextMSEC", "0" }, { "stopTimeTextSEC", "8" },
             { "stopTimeTextMSEC", "0" } }) {
        ASSERT_TRUE(ok(app, "tap " + field));
        ASSERT_TRUE(ok(app, "type " + text));
    }
    ASSERT_TRUE(ok(app, "tap timeDoneButton"));
    ASSERT_TRUE(ok(app, "until currentTime text 0:02,00-0:08,00 5"));
    app.ask("wait 0.6");
    double const startMs = 2000;
    ASSERT_TRUE(ok(app, "tap settingsButton"));
    ASSERT_TRUE(ok(app, "alert YES"));
    std::string const trimmed = home.file("Documents/Bookmarks/Record1_trimmed1.wav.bm");
    ASSERT_TRUE(waitForFile(app, trimmed));
    EXPECT_NEAR(attribute(trimmed, "Position"), position - startMs, 11);
    EXPECT_NEAR(attribute(trimmed, "Position"), 1000, 700);
    EXPECT_TRUE(app.quit());
}

// The row's add-photo button opens the Photo tab; a JPEG tagged to be turned right is picked from the pictures
// folder and Done writes it upright as the bookmark's PNG.
TEST(BookmarkEditorEndToEnd, ThePhotoTabPicksAPictureAndDoneWritesItUpright)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json",
               R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true})");
    std::string const pictures = home.file("Pictures");
    fnd::FileManager::createDirectory(pictures);
    std::string const jpeg = pictures + "/side.jpg";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i 'color=red:s=320x160[a];color=blue:s=320x160[b];[a][b]hstack' "
                           "-frames:v 1 -y '" + jpeg + "' && exiftool -q -overwrite_original -Orientation=6 -n '" +
                           jpeg + "'").c_str()),
              0);
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" },
              { "MURMURCASE_PHOTOS", pictures } },
            App::Display::Keep, std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 3));
    ASSERT_TRUE(ok(app, "until playButton enabled true 10"));
    ASSERT_TRUE(ok(app, "row listView 0 addPhotoButton"));
    ASSERT_TRUE(ok(app, "until photoLibraryButton enabled true 5"));
    ASSERT_FALSE(app.ask("until photoTrashButton enabled true 0.5")["ok"].boolValue()) << "no picture yet";
    ASSERT_TRUE(ok(app, "tap photoLibraryButton"));
    ASSERT_TRUE(ok(app, "until side.jpg hidden false 5"));
    ASSERT_TRUE(ok(app, "shot " + home.file("picker.png")));
    ASSERT_TRUE(ok(app, "tap side.jpg"));
    ASSERT_TRUE(ok(app, "until photoTrashButton enabled true 5"));
    app.ask("wait 0.5");
    ASSERT_TRUE(ok(app, "shot " + home.file("photo.png")));
    // Taller than the tab: shrunk, and pinched up to full size, never beyond, and back.
    auto in = app.ask("pinch photoPanView 4");
    ASSERT_TRUE(in["ok"].boolValue()) << in.toJson();
    EXPECT_DOUBLE_EQ(in["zoomScale"].doubleValue(), 1);
    ASSERT_TRUE(ok(app, "shot " + home.file("zoomed.png")));
    auto out = app.ask("pinch photoPanView 0.1");
    EXPECT_LT(out["zoomScale"].doubleValue(), 1) << out.toJson();
    ASSERT_TRUE(ok(app, "tap photoDoneButton"));
    std::string const marks = home.file("Documents/Bookmarks/Record1.wav.bm");
    ASSERT_TRUE(waitForFile(app, marks));
    std::string const photo = xpath(marks, "string(/Bookmarks/Bookmark/PhotoPaths/*[1])");
    ASSERT_FALSE(photo.empty()) << fnd::FileManager::readFile(marks).value_or("");
    std::string const png = home.file("Documents/Bookmarks/Data/" + photo);
    EXPECT_EQ(e2e::outputOf("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + png + "'"),
              "png,160,640\n")
        << "upright: the stored 640 x 160 turned right";
    // The top of the upright picture is the stored left side: red.
    EXPECT_EQ(e2e::outputOf("ffmpeg -v error -i '" + png + "' -vf crop=1:1:80:40 -f rawvideo -pix_fmt rgb24 - | "
                            "od -An -tu1 | tr -s ' '"),
              " 254 0 0\n");
    EXPECT_TRUE(app.quit());
}

// Voice, a silence longer than the bookmark interval, voice again: one bookmark named by the minute it was made.
TEST(BookmarkEditorEndToEnd, VoiceBackAfterALongSilenceAddsOneBookmark)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json",
               R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true, "isSmartPause": true,)"
               R"( "bookmarkInterval": 2})");
    std::string const script = home.write("voice.txt", "1.5 sine:440:-6\n4 silence\n3 sine:440:-6\n");
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", script } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 8));
    std::string const marks = home.file("Documents/Bookmarks/Record1.wav.bm");
    ASSERT_TRUE(waitForFile(app, marks));
    EXPECT_EQ(xpath(marks, "count(/Bookmarks/Bookmark)"), "1");
    std::string const name = xpath(marks, "string(/Bookmarks/Bookmark/@Name)");
    EXPECT_TRUE(std::regex_match(name, std::regex("\\d{4}-\\d{2}-\\d{2}-\\d{2}:\\d{2}"))) << name;
    double const position = attribute(marks, "Position");
    EXPECT_GT(position, 1000) << "after the first voice";
    EXPECT_LT(position, 4000) << "the gate kept the silence out of the record";
    EXPECT_TRUE(app.quit());
}
