// The road of one recording in the real program: Record, Stop, Play to the end, quit, and the next start, over a
// synthetic microphone that speaks a sentence made with espeak-ng.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {


// One murmurcase with its sandbox in `home` and the speech as microphone.
class RecorderApp : public e2e::AutomatedApp {
public:
    RecorderApp(std::string const& home, std::string const& speech)
        : AutomatedApp(home, { "--automation", "-" },
                       { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", speech } }, Display::Keep,
                       std::chrono::seconds(30))
    {
    }
};

std::string run(std::string const& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

using e2e::findNamed;

// The loudness of a sound file over 20 ms windows (RMS of 16-bit samples at 22050 Hz, decoded by ffmpeg).
std::vector<double> envelope(std::string const& file)
{
    std::string pcm = run("ffmpeg -v error -i '" + file + "' -f s16le -ac 1 -ar 22050 -");
    constexpr std::size_t kWindow = 441;
    std::vector<double> out;
    std::size_t samples = pcm.size() / 2;
    for (std::size_t start = 0; start + kWindow <= samples; start += kWindow) {
        double sum = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            std::int16_t v;
            std::memcpy(&v, pcm.data() + 2 * i, 2);
            sum += double(v) * v;
        }
        out.push_back(std::sqrt(sum / kWindow) / 32768);
    }
    return out;
}

// The best correlation of the recording's envelope with the speech's, the recording starting anywhere from half a
// second before the speech to a second into it.
double bestCorrelation(std::vector<double> const& recorded, std::vector<double> const& speech)
{
    double best = -1;
    for (int lag = -25; lag <= 50; ++lag) {
        std::vector<double> a, b;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            long j = long(i) + lag;
            if (j >= 0 && std::size_t(j) < speech.size()) {
                a.push_back(recorded[i]);
                b.push_back(speech[std::size_t(j)]);
            }
        }
        if (a.size() < 50)
            continue;
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            ma += a[i], mb += b[i];
        ma /= double(a.size());
        mb /= double(b.size());
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The selected rows of the record list, as "section,row" texts.
std::vector<std::string> selectedRows(RecorderApp& app)
{
    std::vector<std::string> rows;
    fnd::Value list = findNamed(app.ask("dump")["tree"], "listView");
    for (auto const& p : list["selectedRows"].arrayValue())
        rows.push_back(std::to_string(p.arrayValue().at(0).intValue()) + ","
                       + std::to_string(p.arrayValue().at(1).intValue()));
    return rows;
}

TEST(MainRoad, RecordStopPlayAndTheNextStart)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr) << "MURMURCASE_BIN is not set";
    testing_support::TempDir dir;
    std::string const speech = dir.file("speech.wav");
    run("espeak-ng -w '" + speech + "' 'One, two, three, four, five. The recorder is listening to this sentence.'");
    ASSERT_TRUE(fnd::FileManager::exists(speech)) << "espeak-ng made no speech";
    std::string const home = dir.file("home");
    std::string const record = home + "/Documents/Record1.mp3";

    {
        RecorderApp app(home, speech);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
        ASSERT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
        // The start tone plays first; the stop button comes with the recording.
        ASSERT_TRUE(app.ask("until stopButton enabled true 10")["ok"].boolValue());
        app.ask("wait 3");
        ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
        ASSERT_TRUE(app.ask("until stopButton enabled false 10")["ok"].boolValue());

        ASSERT_TRUE(fnd::FileManager::exists(record)) << "the default template names the first record Record1";
        std::string probe = run("ffprobe -v error -show_entries stream=sample_rate,bit_rate,channels,codec_name "
                                "-show_entries format=duration -of default=noprint_wrappers=1 '" + record + "'");
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bit_rate=128000"), std::string::npos) << probe;
        auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        double const seconds = std::atof(probe.c_str() + at + 9);
        // Everything up to the stop is kept: the 3 s after the start tone, the encoder's last frames included.
        EXPECT_GE(seconds, 2.9) << probe;
        EXPECT_LE(seconds, 3.6) << probe;
        std::string decoded = run("mpg123 -t -q '" + record + "' 2>&1");
        EXPECT_EQ(decoded, "") << "mpg123 reports broken frames";
        // What was recorded is the sentence: loud enough, and rising and falling with the speech's syllables.
        std::vector<double> recorded = envelope(record), spoken = envelope(speech);
        ASSERT_GT(recorded.size(), 100u);
        double peak = *std::max_element(recorded.begin(), recorded.end());
        EXPECT_GT(20 * std::log10(std::max(peak, 1e-9)), -30) << "the recording is (nearly) silent";
        EXPECT_GT(bestCorrelation(recorded, spoken), 0.7) << "the recording does not follow the speech";

        fnd::Value dump = app.ask("dump");
        EXPECT_NE(dump.toJson().find("Record1"), std::string::npos) << "the new row shows the record";
        EXPECT_EQ(selectedRows(app), std::vector<std::string> { "0,0" });

        // Play to the end: the pause button goes and the stopped screen comes back.
        ASSERT_TRUE(app.ask("tap playButton")["ok"].boolValue());
        ASSERT_TRUE(app.ask("until stopButton enabled true 5")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until stopButton enabled false 15")["ok"].boolValue()) << "playback ends by itself";

        // Play again, pause after a second: that position is the one the next start restores.
        ASSERT_TRUE(app.ask("tap playButton")["ok"].boolValue());
        ASSERT_TRUE(app.ask("until stopButton enabled true 5")["ok"].boolValue());
        app.ask("wait 1");
        ASSERT_TRUE(app.ask("tap pausePlayButton")["ok"].boolValue());
        ASSERT_TRUE(app.quit());
    }

    RecorderApp again(home, speech);
    ASSERT_TRUE(again.started());
    fnd::Value stored = again.ask("defaults strLastSelected");
    EXPECT_EQ(stored["value"].stringValue(), record);
    double const position = again.ask("defaults timeLastSelected")["value"].doubleValue();
    EXPECT_GT(position, 0.5);
    EXPECT_LT(position, 2.5);
    EXPECT_EQ(selectedRows(again), std::vector<std::string> { "0,0" });
    // Paused at the stored position: Play resumes, so Stop is offered.
    EXPECT_TRUE(again.ask("until stopButton enabled true 5")["ok"].boolValue());
    EXPECT_TRUE(again.quit());
}

}
