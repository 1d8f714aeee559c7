// The Wi-Fi transfer in the real program: three checked records sent by Wi-Fi open the screen, and headless
// Chromium opens the address it shows, lists, downloads, uploads and deletes; closing the screen stops the server.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "AutomatedApp.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/LoopbackPorts.h"
#include "support/TempDir.h"

namespace {

std::string quoted(std::string const& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> strings(fnd::Value const& list)
{
    std::vector<std::string> out;
    for (auto const& v : list.arrayValue())
        out.push_back(v.stringValue());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WifiEndToEnd, ABrowserListsDownloadsUploadsAndDeletesTheOfferedRecords)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    ASSERT_NE(std::getenv("MURMURCASE_SOURCE_DIR"), nullptr);
    testing_support::TempDir home;
    std::string const hostile = "it's <img src=x onerror=alert(1)> \\ \"2\".mp3";
    std::string const records[] = { "b One.wav", "c Two.wav", "d Three.wav", hostile };
    for (auto const& name : records)
        home.write("Documents/" + name, name == hostile ? testing_support::mp3FrameBytes(40)
                                                        : testing_support::silentWavBytes(1000));
    home.write("Library/Preferences/settings.json",
               R"({"wifiServerAddress": "127.0.0.1", "wifiServerPort": 0, "SenderPreffered": 3})");
    std::string const upload = home.write("upload/From the browser.mp3", "uploaded bytes");

    e2e::AutomatedApp app(home.path(), { "--automation", "-" });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    // The list is sorted by name: all but "d Three.wav" are checked and sent.
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    for (int row : { 0, 1, 3 })
        ASSERT_TRUE(app.ask("row listView " + std::to_string(row))["ok"].boolValue());
    fnd::Value sent;
    for (int i = 0; i < 20 && !sent["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        sent = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(sent["ok"].boolValue()) << sent.toJson();
    app.ask("wait 1");
    std::string const label = e2e::findNamed(app.ask("dump")["tree"], "urlLabel")["text"].stringValue();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(label, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/\\?key=[A-Za-z0-9]{8}")))
        << label;
    std::string const url = m.str();
    int const port = std::stoi(m[1].str());
    app.ask("shot " + home.file("wifi.png"));

    std::string const script = std::string(std::getenv("MURMURCASE_SOURCE_DIR")) + "/tests/e2e/browser/wifi_page.js";
    std::string const saved = home.file("downloaded.bin");
    std::string const out = e2e::outputOf("node " + quoted(script) + " " + quoted(url) + " " + quoted(hostile) + " " +
                                quoted(saved) + " " + quoted(upload) + " " + quoted("c Two.wav") + " 2>&1");
    fnd::Value seen = fnd::Value::fromJson(out.substr(0, out.find('\n'))).value_or(fnd::Value {});
    ASSERT_TRUE(seen["ok"].boolValue()) << out;

    // 1. Exactly the offered records, the hostile name as text, and no script of it ran.
    EXPECT_EQ(strings(seen["listed"]), (std::vector<std::string> { "b One.wav", "c Two.wav", hostile }));
    EXPECT_EQ(seen["images"].intValue(), 0);
    EXPECT_EQ(seen["dialogs"].intValue(), 0);
    // 2. The download has the record's bytes.
    EXPECT_EQ(testing_support::readAll(saved), testing_support::readAll(home.file("Documents/" + hostile)));
    // 3. The upload is in Documents, and the list still offers what the screen was given.
    EXPECT_EQ(testing_support::readAll(home.file("Documents/From the browser.mp3")), "uploaded bytes");
    // 4. The deleted record is in the bin.
    EXPECT_EQ(strings(seen["afterDelete"]), (std::vector<std::string> { "b One.wav", hostile }));
    EXPECT_FALSE(std::filesystem::exists(home.file("Documents/c Two.wav")));
    bool binned = false;
    for (auto const& e : std::filesystem::recursive_directory_iterator(home.file("Documents/Deleted")))
        binned = binned || e.path().filename() == "c Two.wav";
    EXPECT_TRUE(binned);

    // 5. Closing the screen stops the server.
    ASSERT_TRUE(testing_support::loopbackAnswers(port));
    ASSERT_TRUE(app.ask("tap closeButton")["ok"].boolValue());
    app.ask("wait 1");
    EXPECT_FALSE(testing_support::loopbackAnswers(port));
    EXPECT_TRUE(app.quit());
}

}
