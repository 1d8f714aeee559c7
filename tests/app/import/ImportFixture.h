#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "support/TempDir.h"

namespace pending {
std::vector<std::string>& calls();
int count(std::string const& name);
}

// A fresh sandbox with a settings store, a manual main loop, the null sound device and the main screen created in
// it on demand; files are written into the documents folder or its inbox.
class ImportTest : public ::testing::Test {
protected:
    ImportTest();
    ~ImportTest() override;

    std::string docs() const;
    std::string inbox() const;
    std::string writeFile(std::string const& path, std::string const& bytes);
    // A tiny real WAV (16-bit mono 8 kHz) and a CBR MP3 (128 kbit/s, 44.1 kHz) at a full path.
    std::string writeWav(std::string const& path, int ms);
    std::string writeMp3(std::string const& path, int frames);
    // An AAC file of `seconds` of a 440 Hz tone at `rate` Hz made with ffmpeg.
    std::string makeM4a(std::string const& path, double seconds, int rate = 22050, int channels = 1);

    VORNMP3MurmurcaseViewControlleriPhone& make();
    void settle();
    std::vector<std::string> names() const;
    // Posts "ImportFile" as the application delegate does.
    void postImport(std::string const& path);

    testing_support::TempDir m_dir;
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> m_screen;
};
