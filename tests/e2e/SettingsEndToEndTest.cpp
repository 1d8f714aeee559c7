// The settings in the real program: the Main tab's format, template and lock, Set default, the List tab, the
// advanced screen, the About tab's addresses and the Send tab's FTP account, driven through the automation channel
// under a private X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "graphics/Surface.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

// Returns standard output just as it came, with its last newline, so exact comparisons have to
// include it. The exit status isn't passed on, and a command that fails without output looks like
// one that found nothing.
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

// A file that can't be opened gives an empty string and no error, so a caller that needs the file
// has to check for content.
std::string readAll(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mean of the red, green and blue components over a screenshot, 0 to 255.
double meanBrightness(std::string const& png)
{
    // An unreadable picture is reported with EXPECT, because ASSERT can't be used in a function
    // that returns a value, and then counts as 0.
    auto surface = gfx::Surface::readPng(png);
    EXPECT_TRUE(surface.has_value()) << png;
    if (!surface)
        return 0;
    double sum = 0;
    for (int y = 0; y < surface->pixelHeight(); ++y)
        for (int x = 0; x < surface->pixelWidth(); ++x) {
            auto p = surface->pixel(x, y);
            // The three components weigh the same: 30, 60 and 90 count as 60. The first is made a
            // double so that the sum and the division are done in floating point.
            sum += (double(p.red) + p.green + p.blue) / 3;
        }
    return sum / (double(surface->pixelWidth()) * surface->pixelHeight());
}

// An xdg-open double first on PATH: each call appends its argument count and arguments to `log`.
std::string openerDouble(testing_support::TempDir& dir, std::string const& log)
{
    std::string const bin = dir.file("bin");
    fnd::FileManager::createDirectory(bin);
    std::string const script = bin + "/xdg-open";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before it is made executable.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> '" << log << "'\n";
    ::chmod(script.c_str(), 0755);
    return bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

// The app with the audio source and the time limit that these tests share. Its helpers talk to the
// running program, so they are of use only between the start and the quit.
class SettingsApp : public e2e::AutomatedApp {
public:
    SettingsApp(std::string const& home, std::vector<std::pair<std::string, std::string>> env = {})
        : AutomatedApp(home, { "--automation", "-" }, withAudio(std::move(env)), Display::Keep,
                       std::chrono::seconds(30))
    {
    }

    // Records a failure by itself, so a bare call still makes the test fail but lets it go on.
    // ASSERT_TRUE around it is for steps that the rest depends on.
    bool ok(std::string const& command)
    {
        fnd::Value answer = ask(command);
        EXPECT_TRUE(answer["ok"].boolValue()) << command << ": " << answer.toJson();
        return answer["ok"].boolValue();
    }

    // Asks the running app for the value instead of reading the settings file. A key that isn't
    // set comes back as null, which the check after Set default relies on.
    fnd::Value setting(std::string const& key) { return ask("defaults " + key)["value"]; }

private:
    // Static because it runs while the base class is still being constructed, before this object's
    // own part exists.
    static std::vector<std::pair<std::string, std::string>> withAudio(std::vector<std::pair<std::string, std::string>> env)
    {
        env.emplace_back("MURMURCASE_AUDIO", "synthetic");
        env.emplace_back("MURMURCASE_SYNTHETIC", "sine:440:-12");
        return env;
    }
};

TEST(SettingsEndToEnd, MainTabFormatTemplateLockAndSetDefault)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    testing_support::TempDir dir;
    std::string const home = dir.file("home");
    SettingsApp app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ok("until recordButton enabled true 10"));

    // "High", Done, and a recording of two seconds.
    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("row mainSettingsTable 0:2"));
    ASSERT_TRUE(app.ok("tap doneButton"));
    app.ok("wait 1");
    EXPECT_EQ(app.setting("currentFormatString").stringValue(), "MP3 320 kbps 48kHz");
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("tap recordButton"));
    // The two seconds are counted only once the stop button is active, so a slow start doesn't
    // shorten the recording.
    ASSERT_TRUE(app.ok("until stopButton enabled true 10"));
    app.ok("wait 2");
    ASSERT_TRUE(app.ok("tap stopButton"));
    ASSERT_TRUE(app.ok("until stopButton enabled false 10"));
    app.ok("wait 2");   // the bar comes back after the stop
    // ffprobe prints one line with the sample rate first, such as "48000,320000", and the checks
    // below split it at the comma. The bit rate may be 8000 off either way, from 312000 to 328000.
    std::string const probe = run("ffprobe -v error -show_entries stream=sample_rate,bit_rate -of csv=p=0 '" + home
                                  + "/Documents/Record1.mp3'");
    ASSERT_FALSE(probe.empty()) << "no record written";
    EXPECT_EQ(probe.substr(0, probe.find(',')), "48000") << probe;
    EXPECT_NEAR(std::stod(probe.substr(probe.find(',') + 1)), 320000, 8000) << probe;

    // A template that holds a slash is not taken and makes no folder.
    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("tap recordTemplate"));
    ASSERT_TRUE(app.ok("type Talk/1"));
    ASSERT_TRUE(app.ok("tap doneButton"));
    app.ok("wait 1");
    EXPECT_EQ(app.setting("recTemplate").stringValue().find("Talk"), std::string::npos);
    // A missing Documents folder is treated as an empty one. Only a folder with "Talk" in its name
    // fails, since that is what a slash taken as a path separator would leave behind.
    for (auto const& name : fnd::FileManager::contentsOfDirectory(home + "/Documents").value_or(std::vector<std::string> {}))
        EXPECT_FALSE(fnd::FileManager::isDirectory(home + "/Documents/" + name) && name.find("Talk") != std::string::npos)
            << name;

    // "Skin1" is the light look: the main screen is clearly lighter after Done.
    std::string const dark = dir.file("dark.png"), light = dir.file("light.png");
    // The pictures lie beside the sandbox, not in it. The dark one has to be taken before the skin
    // is changed, as it is what the light one is measured against.
    ASSERT_TRUE(app.ok("shot " + dark));
    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("row mainSettingsTable 14:0"));
    ASSERT_TRUE(app.ok("tap doneButton"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("shot " + light));
    EXPECT_EQ(app.setting("skin_number").intValue(), 1);
    // A margin of 40 on the scale of 255 keeps small differences between the two screens from
    // passing for a change of skin.
    EXPECT_GT(meanBrightness(light), meanBrightness(dark) + 40);

    // A passcode and the lock; the open settings are locked on the way back from the background.
    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("row mainSettingsTable 7:0"));
    ASSERT_TRUE(app.ok("tap passcodeRow"));
    app.ok("wait 1");
    // The code is typed twice, to set it and to confirm it, with a pause between for the screen to
    // ask again.
    ASSERT_TRUE(app.ok("type 2580"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("type 2580"));
    ASSERT_TRUE(app.ok("until isLock enabled true 20"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("tap isLock"));
    EXPECT_TRUE(app.setting("isLock").boolValue());
    // The lock must come up over the settings that are still open, so they are left open while the
    // app goes to the background and returns.
    ASSERT_TRUE(app.ok("background"));
    ASSERT_TRUE(app.ok("foreground"));
    app.ok("wait 1");
    EXPECT_NE(app.ask("dump").toJson().find("Enter your passcode"), std::string::npos) << "the lock is shown";
    EXPECT_EQ(run("grep -rl 2580 '" + home + "' 2>/dev/null"), "") << "no sandbox file holds the passcode";

    // Unlocked, the settings are still open: Set default removes the settings and the lock.
    ASSERT_TRUE(app.ok("type 2580"));
    // One entry of the code is enough to unlock. The lock's switch being active again shows that
    // the passcode screen is gone and the settings are back where they were.
    ASSERT_TRUE(app.ok("until isLock enabled true 20"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("tap backButton"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("tap setDefaultButton"));
    ASSERT_TRUE(app.ok("alert Ok"));
    app.ok("wait 1");
    // Null, not a default value, shows that the keys themselves were removed.
    EXPECT_TRUE(app.setting("currentFormatString").isNull());
    EXPECT_TRUE(app.setting("isLock").isNull());
    EXPECT_TRUE(app.quit());
}

TEST(SettingsEndToEnd, ListTabAdvancedScreenAndAboutAddresses)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    testing_support::TempDir dir;
    std::string const home = dir.file("home");
    std::string const log = dir.file("opened.txt");
    std::string const path = openerDouble(dir, log);
    // The first sox call fails while Documents doesn't exist, and the part after || then makes the
    // folder and tries again. Its error text is hidden because this failure is expected. Each file
    // is half a second of a 440 Hz tone.
    for (char const* name : { "a.wav", "b.wav", "c.wav" })
        run("sox -n -r 8000 -c 1 '" + home + "/Documents/" + name + "' synth 0.5 sine 440 2>/dev/null || (mkdir -p '"
            + home + "/Documents' && sox -n -r 8000 -c 1 '" + home + "/Documents/" + name + "' synth 0.5 sine 440)");

    // German has a manual of its own, while the unknown language "xx" must fall back to the one
    // without a language in its name.
    for (std::string const language : { "de", "xx" }) {
        SettingsApp app(home, { { "PATH", path }, { "LANGUAGE", language } });
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ok("until recordButton enabled true 10"));
        ASSERT_TRUE(app.ok("tap settingsButton"));
        ASSERT_TRUE(app.ok("tap aboutTab"));
        ASSERT_TRUE(app.ok("tap visitButton"));
        // The mail address is opened in the German run only, so the log holds three calls in a
        // fixed order: German manual, mail, plain manual.
        if (language == "de") {
            ASSERT_TRUE(app.ok("tap emailButton"));
        }
        ASSERT_TRUE(app.ok("tap cancelButton"));
        EXPECT_TRUE(app.quit());
    }
    std::vector<std::string> calls;
    // Read after both runs have quit, when the shared log holds the calls of each.
    std::istringstream lines(readAll(log));
    for (std::string line; std::getline(lines, line);)
        calls.push_back(line);
    ASSERT_EQ(calls.size(), 3u) << readAll(log);
    EXPECT_EQ(calls[0].rfind("1|https://", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find("/VORN_Murmurcase_for_iOS_de.pdf"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1].rfind("1|mailto:", 0), 0u) << calls[1];
    EXPECT_NE(calls[2].find("/VORN_Murmurcase_for_iOS.pdf"), std::string::npos) << calls[2];

    SettingsApp app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ok("until recordButton enabled true 10"));
    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("tap listTab"));
    ASSERT_TRUE(app.ok("row listSettingsTable 2:2"));
    ASSERT_TRUE(app.ok("row listSettingsTable 1:0"));
    ASSERT_TRUE(app.ok("tap doneButton"));
    app.ok("wait 1");
    EXPECT_EQ(app.setting("howToPlay").intValue(), 2);
    EXPECT_TRUE(app.setting("isReverse").boolValue());
    app.ok("wait 1");
    // Only the list's part of the tree is searched, so text elsewhere on the screen can't match.
    // With three records reversed by name, c gets number 1 and a gets number 3.
    std::string const list = e2e::findNamed(app.ask("dump")["tree"], "listView").toJson();
    EXPECT_NE(list.find("1. c"), std::string::npos) << "reversed: the last record by name comes first";
    EXPECT_NE(list.find("3. a"), std::string::npos);

    ASSERT_TRUE(app.ok("tap settingsButton"));
    ASSERT_TRUE(app.ok("row mainSettingsTable 2:0"));
    app.ok("wait 1");
    ASSERT_TRUE(app.ok("tap switchSmartPause"));
    ASSERT_TRUE(app.ok("slide thresholdLevel 0"));
    ASSERT_TRUE(app.ok("tap doneButton"));
    app.ok("wait 1");
    // The slider's lowest end stands for 0.00001 and not for zero. The tolerance is a hundred
    // times smaller, so a stored 0 would fail.
    EXPECT_NEAR(app.setting("thresholdLevel").doubleValue(), 0.00001, 1e-7);
    EXPECT_TRUE(app.quit());
}

}

namespace {

// The test's standard error goes to a file while it lives, so that what the app writes there can be read.
using e2e::StderrToFile;

TEST(SettingsEndToEnd, SendTabKeepsTheFtpPasswordOnlyInTheKeychain)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    testing_support::TempDir dir;
    std::string const home = dir.file("home");
    std::string const errors = dir.file("stderr.txt");
    std::vector<std::string> dumps;
    {
        // The capture starts before the app and ends after it, so output from the start and the
        // shutdown is in the file as well.
        StderrToFile capture(errors);
        SettingsApp app(home);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ok("until recordButton enabled true 10"));
        ASSERT_TRUE(app.ok("tap settingsButton"));
        ASSERT_TRUE(app.ok("tap sendTab"));
        ASSERT_TRUE(app.ok("row sendSettingsTable 3:0 serverNameText"));
        ASSERT_TRUE(app.ok("type ftp.example.org"));
        ASSERT_TRUE(app.ok("row sendSettingsTable 3:1 usernameText"));
        ASSERT_TRUE(app.ok("type talker"));
        ASSERT_TRUE(app.ok("row sendSettingsTable 3:2 passwordText"));
        ASSERT_TRUE(app.ok("type s3cret-Ftp"));
        // Taken while the password has just been typed into its field, the moment when a dump
        // would be most likely to show it.
        dumps.push_back(app.ask("dump").toJson());
        ASSERT_TRUE(app.ok("row sendSettingsTable 2:1"));
        ASSERT_TRUE(app.ok("row sendSettingsTable 2:1"));
        ASSERT_TRUE(app.ok("tap doneButton"));
        app.ok("wait 1");
        EXPECT_EQ(app.setting("ftpserver").stringValue(), "ftp.example.org");
        EXPECT_EQ(app.setting("ftpusername").stringValue(), "talker");
        EXPECT_EQ(app.setting("splitNum").intValue(), -1);
        ASSERT_TRUE(app.ok("tap settingsButton"));
        ASSERT_TRUE(app.ok("tap sendTab"));
        ASSERT_TRUE(app.ok("row sendSettingsTable 3:2"));
        // The second dump is of the reopened settings, where the field is filled from what was
        // stored and not from typing.
        dumps.push_back(app.ask("dump").toJson());
        EXPECT_TRUE(app.quit());
    }
    for (auto const& dump : dumps)
        EXPECT_EQ(dump.find("s3cret-Ftp"), std::string::npos) << "a dump shows the password";
    EXPECT_EQ(readAll(errors).find("s3cret-Ftp"), std::string::npos) << "standard error holds the password";
    EXPECT_EQ(run("grep -rl 's3cret-Ftp' '" + home + "'"), "") << "no sandbox file holds the password in the clear";
    // The keychain keeps its secrets as data (base64 in its file), and it alone holds this one.
    std::string const keychain = home + "/Library/Keychains/keychain.json";
    // printf %s adds no newline, which would otherwise be encoded along with the password and
    // change the end of the text. tr removes the line end that base64 prints.
    std::string const encoded = run("printf %s s3cret-Ftp | base64 | tr -d '\\n'");
    // An empty pattern matches every line, so the search below would mean nothing without this
    // check.
    ASSERT_FALSE(encoded.empty());
    // Comparing the whole output proves two things at once: the keychain file holds the encoded
    // password, and no other file does, since a second match would add a line.
    EXPECT_EQ(run("grep -rl '" + encoded + "' '" + home + "'"), keychain + "\n");
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(keychain.c_str(), &file), 0);
    ASSERT_EQ(::stat((home + "/Library/Keychains").c_str(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: the file can be read and
    // written by its owner only, and the folder entered by its owner only.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

}
