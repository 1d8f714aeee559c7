// The bookmarks screen in the real program: a record's bookmark file written by the test, opened from the record's
// row, a row renamed through its dialog, and the file read back with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "platform/services/SessionBus.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The texts of the views named `name` below `view`, top to bottom on the screen (cells are not kept in row order).
void collect(fnd::Value const& view, std::string const& name, double y, std::vector<std::pair<double, std::string>>& out)
{
    auto const& frame = view["frame"].arrayValue();
    double top = y + (frame.size() == 4 ? frame[1].doubleValue() : 0);
    if (view["name"].stringValue() == name)
        out.emplace_back(top, view["text"].stringValue());
    for (auto const& child : view["subviews"].arrayValue())
        collect(child, name, top, out);
}

std::vector<std::string> texts(App& app, std::string const& name)
{
    std::vector<std::pair<double, std::string>> found;
    collect(app.ask("dump")["tree"], name, 0, found);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

// The left end of the time label ("0:09,53-0:12,00" or "0:05,00"), in seconds; -1 when unreadable.
double leftSeconds(App& app)
{
    std::string text = e2e::findNamed(app.ask("dump")["tree"], "currentTime")["text"].stringValue();
    int m = 0, s = 0, c = 0;
    if (std::sscanf(text.c_str(), "%d:%d,%d", &m, &s, &c) != 3)
        return -1;
    return m * 60 + s + c / 100.0;
}

// The time label followed for `seconds`: the stretches it showed, each its first and last left end, a new one at
// every backward step or forward leap.
std::vector<std::pair<double, double>> followTimeLabel(App& app, double seconds)
{
    std::vector<std::pair<double, double>> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    double last = -1;
    while (std::chrono::steady_clock::now() < end) {
        double t = leftSeconds(app);
        if (t >= 0) {
            if (out.empty() || t < last - 0.05 || t > last + 1)
                out.emplace_back(t, t);
            out.back().second = t;
            last = t;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

std::string describe(std::vector<std::pair<double, double>> const& stretches)
{
    std::string out;
    for (auto const& [a, b] : stretches)
        out += std::to_string(a) + "-" + std::to_string(b) + " ";
    return out;
}

// Every shown control of the screen that holds `name` lies inside W x H (window coordinates).
void expectControlsInside(fnd::Value const& tree, std::string const& name, double W, double H)
{
    // The view whose child is `name`, with its origin on the screen.
    std::function<bool(fnd::Value const&, double, double)> walk = [&](fnd::Value const& v, double x, double y) {
        auto const& f = v["frame"].arrayValue();
        double ox = x + (f.size() == 4 ? f[0].doubleValue() : 0), oy = y + (f.size() == 4 ? f[1].doubleValue() : 0);
        for (auto const& child : v["subviews"].arrayValue())
            if (child["name"].stringValue() == name) {
                int checked = 0;
                for (auto const& c : v["subviews"].arrayValue()) {
                    if (c["hidden"].boolValue() || c["alpha"].doubleValue() == 0)
                        continue;
                    auto const& cf = c["frame"].arrayValue();
                    double cx = ox + cf[0].doubleValue(), cy = oy + cf[1].doubleValue();
                    SCOPED_TRACE(c["name"].stringValue());
                    EXPECT_GE(cx, 0);
                    EXPECT_GE(cy, 0);
                    EXPECT_LE(cx + cf[2].doubleValue(), W);
                    EXPECT_LE(cy + cf[3].doubleValue(), H);
                    ++checked;
                }
                EXPECT_GE(checked, 8);
                return true;
            }
        for (auto const& child : v["subviews"].arrayValue())
            if (walk(child, ox, oy))
                return true;
        return false;
    };
    EXPECT_TRUE(walk(tree, 0, 0)) << "no view named " << name;
}

std::string run(std::string const& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}

static void renameOn(std::string const& device)
{
    testing_support::TempDir home;
    home.write("Documents/Rec.wav", testing_support::silentWavBytes(12000));
    std::string const bm = home.write(
        "Documents/Bookmarks/Rec.wav.bm",
        "<?xml version=\"1.0\"?>\n<Bookmarks>"
        "<Bookmark Name=\"nine\" Position=\"9000\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "<Bookmark Name=\"zero\" Position=\"0\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "<Bookmark Name=\"five\" Position=\"5000\" Play=\"false\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "</Bookmarks>");
    App app(home.path(), { "--device", device, "--automation", "-" });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    auto opened = app.ask("row listView 0 bookmarkButton");
    ASSERT_TRUE(opened["ok"].boolValue()) << opened.toJson();
    app.ask("wait 1");
    EXPECT_EQ(texts(app, "startLabel"), (std::vector<std::string> { "0:09,00", "0:00,00", "0:05,00" }));
    EXPECT_EQ(texts(app, "nameLabel"), (std::vector<std::string> { "nine", "zero", "five" }));

    // Edit mode: the third row's dialog takes the new name.
    ASSERT_TRUE(app.ask("tap editButton")["ok"].boolValue());
    auto tapped = app.ask("row listView 2");
    ASSERT_TRUE(tapped["ok"].boolValue()) << tapped.toJson();
    ASSERT_TRUE(app.ask("type Chorus")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    app.ask("wait 0.5");
    EXPECT_EQ(texts(app, "nameLabel"), (std::vector<std::string> { "nine", "zero", "Chorus" }));
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"5000\"]/@Name)' '" + bm + "'"), "Chorus");
    EXPECT_EQ(run("xmllint --xpath 'count(/Bookmarks/Bookmark)' '" + bm + "'"), "3");
    ASSERT_TRUE(app.ask("shot " + home.file("bookmarks.png"))["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}

TEST(BookmarksEndToEnd, RowButtonOpensTheBookmarksAndARenameReachesTheFile)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    for (std::string device : { "iphone", "ipad" }) {
        SCOPED_TRACE(device);
        renameOn(device);
    }
}

// A recorded counter with a bookmark at 5 s, trimmed to the middle half: the new record's bookmark file holds the
// bookmark moved back by the trim's start.
TEST(BookmarksEndToEnd, TrimmedRecordCarriesTheBookmarkToItsNewPosition)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json",
               R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true})");
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "counter" } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 10));
    home.write("Documents/Bookmarks/Record1.wav.bm",
               "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"mark\" Position=\"5000\" Play=\"false\" "
               "IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark></Bookmarks>");

    fnd::Value on;
    for (int i = 0; i < 20 && !on["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        on = app.ask("tap appendButton");
    }
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    // Both markers start at the end: the right one dragged left takes both to a quarter, then alone to three
    // quarters.
    fnd::Value slider = e2e::findNamed(app.ask("dump")["tree"], "progressBar2");
    double const track = slider["frame"].arrayValue().at(2).doubleValue() - 16;
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(-0.75 * track) + " 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(0.5 * track) + " 0")["ok"].boolValue());
    std::string const label = e2e::findNamed(app.ask("dump")["tree"], "currentTime")["text"].stringValue();
    int m = 0, s = 0, c = 0;
    ASSERT_EQ(std::sscanf(label.c_str(), "%d:%d,%d", &m, &s, &c), 3) << label;
    double const startMs = (m * 60 + s) * 1000.0 + c * 10.0;
    ASSERT_GT(startMs, 1000);
    ASSERT_LT(startMs, 5000);
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    std::string const trimmed = home.file("Documents/Bookmarks/Record1_trimmed1.wav.bm");
    for (int i = 0; i < 40 && !fnd::FileManager::exists(trimmed); ++i)
        app.ask("wait 0.25");
    ASSERT_TRUE(fnd::FileManager::exists(trimmed));
    auto position = std::stod("0" + run("xmllint --xpath 'string(/Bookmarks/Bookmark/@Position)' '" + trimmed + "'"));
    EXPECT_NEAR(position, 5000 - startMs, 11);
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark/@Name)' '" + trimmed + "'"), "mark");
    EXPECT_TRUE(app.quit());
}

// The route of ticked rows played in the window: from the row at 9 s to 11.9 s, then the row at 0 to 5 s, then back
// to 9 s; the media keys of the desktop play the screen's selected row.
TEST(BookmarksEndToEnd, TickedRowsPlayAsARouteAndTheMediaKeysServeTheScreen)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    SessionBus bus;
    testing_support::TempDir home;
    home.write("Documents/Rec.wav", testing_support::silentWavBytes(12000));
    home.write("Documents/Bookmarks/Rec.wav.bm",
               "<?xml version=\"1.0\"?>\n<Bookmarks>"
               "<Bookmark Name=\"nine\" Position=\"9000\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
               "<Bookmark Name=\"zero\" Position=\"0\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
               "<Bookmark Name=\"five\" Position=\"5000\" Play=\"false\" IsDefault=\"true\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
               "</Bookmarks>");
    {
        App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep, std::chrono::seconds(30));
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
        ASSERT_TRUE(app.ask("row listView 0 bookmarkButton")["ok"].boolValue());
        ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
        ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until currentTime text 0:09,00-0:12,00 5")["ok"].boolValue());
        ASSERT_TRUE(app.ask("tap playButton")["ok"].boolValue());
        auto stretches = followTimeLabel(app, 9.5);
        SCOPED_TRACE("shown " + describe(stretches));
        ASSERT_GE(stretches.size(), 3u);
        EXPECT_NEAR(stretches[0].first, 9, 0.3);
        EXPECT_NEAR(stretches[0].second, 11.9, 0.15);
        EXPECT_NEAR(stretches[1].first, 0, 0.3);
        EXPECT_NEAR(stretches[1].second, 5, 0.15);
        EXPECT_NEAR(stretches[2].first, 9, 0.3);
        ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until stopButton enabled false 5")["ok"].boolValue());

        // Play from the desktop's media controls: the screen's selected row plays, not a record of the main screen.
        ASSERT_TRUE(app.ask("row listView 2")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until currentTime text 0:05,00 5")["ok"].boolValue());
        CommandResult sent = runCommand("dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.murmurcase "
                                        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Play 2>&1");
        EXPECT_EQ(sent.status, 0) << sent.output;
        EXPECT_TRUE(app.ask("until pausePlayButton hidden false 5")["ok"].boolValue());
        app.ask("wait 1");
        double t = leftSeconds(app);
        EXPECT_GT(t, 5.5);
        EXPECT_LT(t, 7.5);
        ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
        EXPECT_TRUE(app.quit());
    }

    // The small phone turned, in advanced mode: every control of the screen on the screen.
    home.write("Library/Preferences/settings.json", R"({"isAdvancedMode": true})");
    App app(home.path(), { "--device", "iphone-small", "--landscape", "--automation", "-" });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0 bookmarkButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
    app.ask("wait 0.5");
    expectControlsInside(app.ask("dump")["tree"], "progressBar2", 480, 320);
    ASSERT_TRUE(app.ask("shot " + home.file("bookmarks-landscape.png"))["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}

static void editNotesOn(std::string const& device)
{
    testing_support::TempDir home;
    home.write("Documents/Rec.wav", testing_support::silentWavBytes(12000));
    // The note as the app stores it: a byte-order mark, then UTF-16LE.
    std::string note = "\xff\xfe";
    for (char c : std::string("first idea"))
        note += std::string { c, '\0' };
    std::string const notePath = home.write("Documents/Bookmarks/Data/zero.txt", note);
    home.write("Documents/Bookmarks/Rec.wav.bm",
               "<?xml version=\"1.0\"?>\n<Bookmarks>"
               "<Bookmark Name=\"zero\" Position=\"0\" Play=\"false\" IsDefault=\"false\" textPathFile=\"zero.txt\"><PhotoPaths/></Bookmark>"
               "<Bookmark Name=\"five\" Position=\"5000\" Play=\"false\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
               "</Bookmarks>");
    App app(home.path(), { "--device", device, "--automation", "-" });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0 bookmarkButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
    EXPECT_EQ(texts(app, "noteLabel").at(0), "first idea");
    auto opened = app.ask("row listView 0 noteLabel");
    ASSERT_TRUE(opened["ok"].boolValue()) << opened.toJson();
    ASSERT_TRUE(app.ask("until textView text \"first idea\" 5")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap textView")["ok"].boolValue());
    ASSERT_TRUE(app.ask("type , then more")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap noteDoneButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
    std::string expected = "\xff\xfe";
    for (char c : std::string("first idea, then more"))
        expected += std::string { c, '\0' };
    EXPECT_EQ(fnd::FileManager::readFile(notePath).value_or(""), expected);
    EXPECT_EQ(texts(app, "noteLabel").at(0), "first idea, then more");
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"0\"]/@textPathFile)' '"
                  + home.file("Documents/Bookmarks/Rec.wav.bm") + "'"),
              "zero.txt");

    // Add while playing: the editor opens at the play position, its Done adds the row.
    app.ask("wait 1");
    auto played = app.ask("tap playButton");
    ASSERT_TRUE(played["ok"].boolValue()) << played.toJson();
    app.ask("wait 1.5");
    ASSERT_TRUE(app.ask("tap addBookmarkButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until timeDoneButton hidden false 5")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap timeDoneButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until stopButton enabled true 5")["ok"].boolValue());
    app.ask("wait 0.5");
    auto starts = texts(app, "startLabel");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], "0:00,00");
    EXPECT_EQ(starts[2], "0:05,00");
    int m = 0, sec = 0, c = 0;
    ASSERT_EQ(std::sscanf(starts[1].c_str(), "%d:%d,%d", &m, &sec, &c), 3) << starts[1];
    EXPECT_GE(sec, 1);
    EXPECT_LE(sec, 3);
    EXPECT_EQ(run("xmllint --xpath 'count(/Bookmarks/Bookmark)' '" + home.file("Documents/Bookmarks/Rec.wav.bm") + "'"),
              "3");
    ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap backButton")["ok"].boolValue());

    if (device != "iphone") {
        EXPECT_TRUE(app.quit());
        return;
    }

    // Trimmed, the new record's bookmarks name the same note file; editing its note leaves the source's file.
    ASSERT_TRUE(app.ask("until recordButton enabled true 5")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap appendButton")["ok"].boolValue());
    fnd::Value slider = e2e::findNamed(app.ask("dump")["tree"], "progressBar2");
    double const track = slider["frame"].arrayValue().at(2).doubleValue() - 16;
    // Both markers start at the end: the right one dragged past the start takes both to 0, then alone to the middle.
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(-1.2 * track) + " 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(0.5 * track) + " 0")["ok"].boolValue());
    app.ask("wait 0.3");
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    std::string const trimmed = home.file("Documents/Bookmarks/Rec_trimmed1.wav.bm");
    for (int i = 0; i < 40 && !fnd::FileManager::exists(trimmed); ++i)
        app.ask("wait 0.25");
    ASSERT_TRUE(fnd::FileManager::exists(trimmed));
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"0\"]/@textPathFile)' '" + trimmed + "'"),
              "zero.txt");
    ASSERT_TRUE(app.ask("tap appendButton")["ok"].boolValue());
    app.ask("wait 0.5");
    ASSERT_TRUE(app.ask("row listView 1 bookmarkButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0 noteLabel")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until textView text \"first idea, then more\" 5")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap textView")["ok"].boolValue());
    ASSERT_TRUE(app.ask("type , trimmed")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap noteDoneButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until playButton enabled true 5")["ok"].boolValue());
    EXPECT_EQ(fnd::FileManager::readFile(notePath).value_or(""), expected) << "the source's note is unchanged";
    std::string const own = run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"0\"]/@textPathFile)' '"
                                + trimmed + "'");
    EXPECT_NE(own, "zero.txt");
    EXPECT_EQ(texts(app, "noteLabel").at(0), "first idea, then more, trimmed");
    EXPECT_TRUE(fnd::FileManager::exists(home.file("Documents/Bookmarks/Data/" + own)));
    EXPECT_TRUE(app.quit());
}

// A bookmark's note edited from its row's note area: the note file the test wrote takes the text; Add while playing
// adds a row; after a trim, the trimmed record's note edit leaves the source record's note file as it was.
TEST(BookmarksEndToEnd, NotesEditedOnTheScreenAndAddWhilePlaying)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    for (std::string device : { "iphone", "ipad" }) {
        SCOPED_TRACE(device);
        editNotesOn(device);
    }
}
