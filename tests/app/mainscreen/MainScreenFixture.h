#pragma once
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "support/TempDir.h"

// A fresh sandbox with a settings store, a manual main loop, the phone screen and the null sound device, and the
// main screen created in it on demand.
class MainScreenTest : public ::testing::Test {
protected:
    MainScreenTest();
    ~MainScreenTest() override;

    std::string docs() const;
    // A tiny real WAV (16-bit mono 8 kHz) of `ms` milliseconds, and a CBR MP3 (128 kbit/s, 44.1 kHz) of `frames`
    // frames, in the documents folder.
    std::string writeWav(std::string const& name, int ms);
    std::string writeMp3(std::string const& name, int frames);
    std::string writeFile(std::string const& name, std::string const& bytes);

    // Creates the controller, loads its view (the list on a 320x480 table) and runs the duration pass.
    VORNMP3MurmurcaseViewControlleriPhone& make();
    void settle();
    ViewCelliPadMain* row(std::int64_t i);
    std::vector<std::string> names() const;
    // A send run's queue over records of the documents folder, from its first.
    void queueRecords(std::vector<std::string> const& names);
    // Runs the main loop until `done`, at most 30 s of real time; `idle` first waits each round for the requests
    // under way (not while a fake holds one). False when the time ran out.
    bool runUntil(std::function<bool()> const& done, bool idle = true);
    // The visible alerts as "title|message", oldest first.
    static std::vector<std::string> alertTexts();

    testing_support::TempDir m_dir;
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> m_screen;
};
