// Record editing in the real program: a recorded counter record trimmed and cut over a range set by dragging the
// range slider's markers, recorded over within a range, a take inserted into an MP3 record, and the main screen's
// alerts answered through the automation channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using e2e::findNamed;

std::vector<std::int16_t> samples(std::string const& path)
{
    std::vector<std::int16_t> out;
    auto bytes = fnd::FileManager::readFile(path);
    if (!bytes || bytes->size() < 44)
        return out;
    for (std::size_t i = 44; i + 1 < bytes->size(); i += 2)
        out.push_back(std::int16_t(std::uint8_t((*bytes)[i]) | (std::uint8_t((*bytes)[i + 1]) << 8)));
    return out;
}

// "m:ss,cc" to seconds.
double labelSeconds(std::string const& text)
{
    int m = 0, s = 0, c = 0;
    if (std::sscanf(text.c_str(), "%d:%d,%d", &m, &s, &c) != 3)
        return -1;
    return m * 60 + s + c / 100.0;
}

// The frame where a marker shown as `seconds` (hundredths, truncated) starts the edit: one of the frames of that
// hundredth, or -1 when `slice` sits at none of them in `source`.
std::int64_t sliceStart(std::vector<std::int16_t> const& source, std::vector<std::int16_t> const& slice,
                        double seconds)
{
    auto const first = std::int64_t(std::floor(seconds * 44100));
    for (std::int64_t a = first; a <= first + 441 && a + std::int64_t(slice.size()) <= std::int64_t(source.size()); ++a)
        if (std::equal(slice.begin(), slice.end(), source.begin() + a))
            return a;
    return -1;
}

constexpr char const* kWavSettings = R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true})";

// The app's environment for the synthetic microphone playing `source`.
std::vector<std::pair<std::string, std::string>> microphone(std::string const& source)
{
    return { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", source } };
}

// The navigation bar comes back with the stopped screen, sliding in: the Audio edit item is tapped once it is
// shown and takes taps. Its last answer.
fnd::Value enterAudioEdit(App& app)
{
    app.ask("until appendButton enabled true 20");
    return e2e::tapWhenReady(app, "appendButton");
}

bool waitForFile(App& app, std::string const& path)
{
    for (int i = 0; i < 40 && !fnd::FileManager::exists(path); ++i)
        app.ask("wait 0.25");
    return fnd::FileManager::exists(path);
}

// Drags both markers from the end of the record to about `from` and `to` of its length; the label's two times.
std::pair<double, double> setRange(App& app, double from, double to)
{
    fnd::Value slider = findNamed(app.ask("dump")["tree"], "progressBar2");
    double const track = slider["frame"].arrayValue().at(2).doubleValue() - 16;
    // The right marker lies over the left one: dragged left it takes both along, dragged right only itself.
    EXPECT_TRUE(app.ask("drag rightThumb " + std::to_string(-(1 - from) * track) + " 0")["ok"].boolValue());
    EXPECT_TRUE(app.ask("drag rightThumb " + std::to_string((to - from) * track) + " 0")["ok"].boolValue());
    std::string const label = findNamed(app.ask("dump")["tree"], "currentTime")["text"].stringValue();
    auto dash = label.find('-');
    EXPECT_NE(dash, std::string::npos) << label;
    if (dash == std::string::npos)
        return { -1, -1 };
    return { labelSeconds(label.substr(0, dash)), labelSeconds(label.substr(dash + 1)) };
}

}

TEST(EditingEndToEnd, TrimAndCutARecordedCounterOverADraggedRange)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json", kWavSettings);
    App app(home.path(), { "--automation", "-" }, microphone("counter"), App::Display::Keep, std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 10));
    std::string const record = home.file("Documents/Record1.wav");
    auto const source = samples(record);
    ASSERT_GT(source.size(), 9u * 44100) << "a 10 s WAV of the counter";
    auto const sourceBytes = fnd::FileManager::readFile(record);

    fnd::Value on = enterAudioEdit(app);
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    auto [start, stop] = setRange(app, 0.25, 0.75);
    EXPECT_NEAR(start, 2.5, 0.3);
    EXPECT_NEAR(stop, 7.5, 0.3);
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    std::string const trimmed = home.file("Documents/Record1_trimmed1.wav");
    ASSERT_TRUE(waitForFile(app, trimmed));
    EXPECT_EQ(findNamed(app.ask("dump")["tree"], "listView")["visibleRows"].arrayValue().size(), 2u)
        << "the new record joins the list";
    auto const kept = samples(trimmed);
    std::int64_t const a = sliceStart(source, kept, start);
    EXPECT_GE(a, 0) << "one unbroken run of the source starting at the left marker";
    auto const b = a + std::int64_t(kept.size());
    EXPECT_GE(b, std::int64_t(std::floor(stop * 44100)));
    EXPECT_LE(b, std::int64_t(std::floor((stop + 0.01) * 44100)) + 1);

    // The same record again: its row re-aims the mode, the markers go to the same range, and the cut keeps the rest.
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    auto [start2, stop2] = setRange(app, 0.25, 0.75);
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    std::string const cut = home.file("Documents/Record1_cutfile1.wav");
    ASSERT_TRUE(waitForFile(app, cut));
    auto const rest = samples(cut);
    // The part before the range, then the part after it.
    std::int64_t const a2 = std::int64_t(std::floor(start2 * 44100));
    std::int64_t const b2 = std::int64_t(std::floor(stop2 * 44100));
    ASSERT_GT(rest.size(), std::size_t(a2 + 441));
    std::int64_t head = 0;
    while (head < std::int64_t(rest.size()) && rest[std::size_t(head)] == source[std::size_t(head)])
        ++head;
    EXPECT_GE(head, a2);
    EXPECT_LE(head, a2 + 441);
    std::vector<std::int16_t> const tail(rest.begin() + head, rest.end());
    std::int64_t const resume = std::int64_t(source.size()) - std::int64_t(tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), source.begin() + resume)) << "the rest up to the source's end";
    EXPECT_GE(resume, b2);
    EXPECT_LE(resume, b2 + 441);
    EXPECT_EQ(fnd::FileManager::readFile(record), sourceBytes) << "the source never changes";
    EXPECT_TRUE(app.quit());
}

TEST(EditingEndToEnd, RecordingOverARangeReplacesOnlyTheRange)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json", kWavSettings);
    // The counter starts again with every take, so the second take differs from the first at every place.
    App app(home.path(), { "--automation", "-" }, microphone("counter"), App::Display::Keep, std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 6));
    std::string const record = home.file("Documents/Record1.wav");
    auto const first = samples(record);
    ASSERT_GT(first.size(), 5u * 44100) << "a 6 s WAV of the counter";

    fnd::Value on = enterAudioEdit(app);
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    auto [start, stop] = setRange(app, 1.0 / 3, 2.0 / 3);
    EXPECT_NEAR(start, 2.0, 0.3);
    EXPECT_NEAR(stop, 4.0, 0.3);
    ASSERT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until stopButton enabled true 10")["ok"].boolValue());
    // Stopped by itself at the right marker.
    ASSERT_TRUE(app.ask("until stopButton enabled false 15")["ok"].boolValue());
    app.ask("wait 0.5");

    auto const after = samples(record);
    EXPECT_EQ(after.size(), first.size()) << "the record still lasts as long";
    ASSERT_EQ(after.size(), first.size());
    std::size_t head = 0;
    while (head < after.size() && after[head] == first[head])
        ++head;
    std::size_t tail = after.size();
    while (tail > head && after[tail - 1] == first[tail - 1])
        --tail;
    // Within the hundredth the label shows for each marker (and a frame of the counter's chance agreement).
    EXPECT_GE(head, std::size_t(std::floor(start * 44100)));
    EXPECT_LE(head, std::size_t(std::floor((start + 0.01) * 44100)) + 1);
    EXPECT_GE(tail, std::size_t(std::floor(stop * 44100)) - 1);
    EXPECT_LE(tail, std::size_t(std::floor((stop + 0.01) * 44100)) + 1);
    // The range holds one unbroken run of the second take's counter.
    bool unbroken = true;
    for (std::size_t i = head + 1; i < tail && unbroken; ++i)
        unbroken = std::uint16_t(after[i]) == std::uint16_t(after[i - 1] + 1);
    EXPECT_TRUE(unbroken);
    EXPECT_TRUE(app.quit());
}

TEST(EditingEndToEnd, ATakeInsertedIntoAnMp3RecordAtTheMarker)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json", R"({"wasCheckedForSampleRates": true})");
    std::string const record = home.file("Documents/Record1.mp3");
    {
        App app(home.path(), { "--automation", "-" }, microphone("sine:440:-12"), App::Display::Keep, std::chrono::seconds(30));
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(e2e::recordFor(app, 5));
        app.ask("wait 0.5");
        EXPECT_TRUE(app.quit());
    }
    auto const original = fnd::FileManager::readFile(record);
    ASSERT_TRUE(original && original->size() > 40000) << "a 5 s MP3";

    // The take from another microphone tone.
    App app(home.path(), { "--automation", "-" }, microphone("sine:880:-12"), App::Display::Keep, std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    // The record comes back selected (a click on its open row would hit one of its buttons).
    fnd::Value on = enterAudioEdit(app);
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    fnd::Value slider = findNamed(app.ask("dump")["tree"], "progressBar2");
    double const track = slider["frame"].arrayValue().at(2).doubleValue() - 16;
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(-0.6 * track) + " 0")["ok"].boolValue());
    std::string const label = findNamed(app.ask("dump")["tree"], "currentTime")["text"].stringValue();
    double const at = labelSeconds(label.substr(0, label.find('-')));
    EXPECT_NEAR(at, 2.0, 0.3) << label;
    ASSERT_TRUE(app.ask("tap insertButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until stopButton enabled true 10")["ok"].boolValue());
    app.ask("wait 2");
    ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
    std::string const kept = home.file("Documents/Record1_initial.mp3");
    ASSERT_TRUE(waitForFile(app, kept));
    app.ask("wait 1");

    EXPECT_EQ(fnd::FileManager::readFile(kept), original) << "the record before the insert, byte for byte";
    // The tone in each stretch, from the decoded record's zero crossings.
    std::string const pcm = e2e::outputOf("ffmpeg -v error -i '" + record + "' -f s16le -ac 1 -ar 44100 -");
    std::vector<std::int16_t> decoded(pcm.size() / 2);
    std::memcpy(decoded.data(), pcm.data(), decoded.size() * 2);
    auto hertz = [&](double from, double to) {
        auto const a = std::size_t(from * 44100), b = std::min(decoded.size(), std::size_t(to * 44100));
        int crossings = 0;
        for (std::size_t i = a + 1; i < b; ++i)
            crossings += (decoded[i - 1] < 0) != (decoded[i] < 0);
        return b > a ? crossings / 2.0 / (double(b - a) / 44100) : 0.0;
    };
    double const takeEnd = at + 2;
    EXPECT_NEAR(hertz(0.2, at - 0.2), 440, 15) << "before the marker";
    EXPECT_NEAR(hertz(at + 0.3, takeEnd - 0.3), 880, 30) << "the take";
    EXPECT_NEAR(hertz(takeEnd + 0.5, 6.5), 440, 15) << "the rest of the record";
    EXPECT_GT(double(decoded.size()) / 44100, 6.5) << "about 7 s in all";

    // Exactly the two bookmarks of the insert: at the marker and at the take's end.
    std::string const bm = home.file("Documents/Bookmarks/Record1.mp3.bm");
    ASSERT_TRUE(fnd::FileManager::exists(bm));
    EXPECT_EQ(e2e::outputOf("xmllint --xpath 'count(/Bookmarks/Bookmark)' '" + bm + "'"), "2\n");
    EXPECT_EQ(e2e::outputOf("xmllint --xpath 'string(/Bookmarks/Bookmark[1]/@Name)' '" + bm + "'"), "insert\n");
    EXPECT_EQ(e2e::outputOf("xmllint --xpath 'string(/Bookmarks/Bookmark[2]/@Name)' '" + bm + "'"), "Stopped\n");
    for (auto const& name : fnd::FileManager::contentsOfDirectory(home.file("Documents")).value_or(std::vector<std::string> {})) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_NE(name, "insert.mp3") << "the take is merged and gone";
    }
    EXPECT_TRUE(app.quit());
}

TEST(EditingEndToEnd, TheAlertsOfTheMainScreenAreAnsweredByTheirButtons)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    std::string const old = testing_support::silentWavBytes(4000);
    home.write("Documents/Talk.wav", old);
    testing_support::TempDir outside;
    std::string const incoming = outside.write("Talk.wav", testing_support::silentWavBytes(2000));
    App app(home.path(), { "--automation", "-", incoming }, {}, App::Display::Keep);
    ASSERT_TRUE(app.started());
    // The host hands the file over once the app runs; the question comes with it.
    fnd::Value keep;
    for (int i = 0; i < 40 && !keep["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        keep = app.ask("alert Keep Both");
    }
    ASSERT_TRUE(keep["ok"].boolValue()) << keep.toJson();
    ASSERT_TRUE(waitForFile(app, home.file("Documents/Talk1.wav")));
    EXPECT_EQ(fnd::FileManager::readFile(home.file("Documents/Talk.wav")), old);
    EXPECT_EQ(fnd::FileManager::readFile(home.file("Documents/Talk1.wav")), testing_support::silentWavBytes(2000));

    // A trim asked for and cancelled writes nothing.
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap appendButton")["ok"].boolValue());
    setRange(app, 0.25, 0.75);
    auto const before = fnd::FileManager::contentsOfDirectory(home.file("Documents"));
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Cancel")["ok"].boolValue());
    app.ask("wait 1");
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(home.file("Documents")), before);
    EXPECT_TRUE(app.quit());
}

TEST(EditingEndToEnd, CheckedRecordsGoToTheBinAndTheRowMenuRenames)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    std::string const bookmark = "<?xml version=\"1.0\"?><bookmarks></bookmarks>";
    for (char const* name : { "one.wav", "three.wav", "two.wav" }) {
        home.write(std::string("Documents/") + name, testing_support::silentWavBytes(1000));
        home.write(std::string("Documents/Bookmarks/") + name + ".bm", bookmark);
    }
    App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 2")["ok"].boolValue());
    fnd::Value del;
    for (int i = 0; i < 20 && !del["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        del = app.ask("tap deleteButtonTool");
    }
    ASSERT_TRUE(del["ok"].boolValue()) << del.toJson();
    fnd::Value confirm = app.ask("alert Delete selected tracks? (2)");
    ASSERT_TRUE(confirm["ok"].boolValue()) << confirm.toJson();
    app.ask("wait 0.5");
    for (char const* gone : { "one.wav", "two.wav" }) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(fnd::FileManager::exists(home.file(std::string("Documents/") + gone)));
        EXPECT_TRUE(fnd::FileManager::exists(home.file(std::string("Documents/Deleted/Bookmarks/") + gone + ".bm")));
        bool binned = false;
        for (auto const& folder : fnd::FileManager::contentsOfDirectory(home.file("Documents/Deleted")).value_or(
                 std::vector<std::string> {}))
            binned = binned || fnd::FileManager::exists(home.file("Documents/Deleted/" + folder + "/" + gone));
        EXPECT_TRUE(binned) << "the record lies in the bin";
    }
    fnd::Value list = findNamed(app.ask("dump")["tree"], "listView");
    EXPECT_EQ(list["visibleRows"].arrayValue().size(), 1u) << list.toJson(true);

    // Out of the mode, a long press on the row opens its menu; Edit renames it, keeping the extension.
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    app.ask("wait 1");
    fnd::Value hold = app.ask("hold listView[0] 1");
    ASSERT_TRUE(hold["ok"].boolValue()) << hold.toJson();
    fnd::Value edit = app.ask("menu Edit");
    ASSERT_TRUE(edit["ok"].boolValue()) << edit.toJson();
    ASSERT_TRUE(app.ask("type Lecture")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    app.ask("wait 0.5");
    EXPECT_TRUE(fnd::FileManager::exists(home.file("Documents/Lecture.wav")));
    EXPECT_FALSE(fnd::FileManager::exists(home.file("Documents/three.wav")));
    EXPECT_TRUE(app.quit());
}

TEST(EditingEndToEnd, TwoRecordsJoinedThroughThePicker)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Documents/A.wav", testing_support::silentWavBytes(2000));
    home.write("Documents/B.wav", testing_support::silentWavBytes(1500));
    App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("row listView 0")["ok"].boolValue());
    fnd::Value join;
    for (int i = 0; i < 20 && !join["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        join = app.ask("tap compoundButtonTool");
    }
    ASSERT_TRUE(join["ok"].boolValue()) << join.toJson();
    app.ask("wait 1");
    fnd::Value pick = app.ask("row selectRecordsList 0");
    ASSERT_TRUE(pick["ok"].boolValue()) << pick.toJson();
    fnd::Value ok = app.ask("alert Ok");
    ASSERT_TRUE(ok["ok"].boolValue()) << ok.toJson();
    std::string const joined = home.file("Documents/A+B.wav");
    ASSERT_TRUE(waitForFile(app, joined));
    app.ask("wait 0.5");
    std::string const probe = e2e::outputOf("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + joined + "'");
    EXPECT_NEAR(std::atof(probe.c_str()), 3.5, 0.01) << probe;
    EXPECT_TRUE(app.quit());
}
