/*
 * Drives the import path of the main screen from end to end. A test builds the screen with make(),
 * posts "ImportFile" for a path, calls settle() so that background and main loop work finishes,
 * and then checks the files on disk, the listed records and the visible alerts. Files written into
 * docs() before make() are existing records by the time the import arrives. One test skips the
 * notification and calls importTrack2 directly, and another posts a refusal in place of a plain
 * path.
 */
#include "ImportFixture.h"

#include <cerrno>

#include "VORNMurmurcase/audio/AudioController.h"
#include "audio/FileInfo.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Alert.h"

using fnd::FileManager::exists;

namespace {

// Gives the first visible alert with exactly this title, or null when there is none, so a caller
// has to check the pointer before pressing a button. The caller does not own the alert.
ui::Alert* alertTitled(std::string const& title)
{
    for (auto* alert : ui::Alert::visibleAlerts())
        if (alert->alertTitle() == title)
            return alert;
    return nullptr;
}

}

TEST_F(ImportTest, MovedFileBecomesTheSelectedRecordAndTheInboxGoes)
{
    auto& screen = make();
    postImport(writeMp3(inbox() + "/Talk.MP3", 40));
    settle();
    EXPECT_TRUE(exists(docs() + "/Talk.MP3"));
    // Talk.MP3 was the only file waiting, so the emptied inbox folder is removed along with it.
    EXPECT_FALSE(exists(inbox()));
    ASSERT_EQ(names(), (std::vector<std::string> { "Talk.MP3" }));
    EXPECT_EQ(screen.selected, 0);
    EXPECT_GT(screen.i_files[0]->duration(), 0);
    // A path left here would look like a recording in progress and hold back the next import.
    EXPECT_TRUE(screen.strRecordingPathName().empty());
}

TEST_F(ImportTest, UnsupportedFileIsDeletedWithItsMessage)
{
    make();
    auto pdf = writeFile(inbox() + "/Notes.pdf", "%PDF");
    postImport(pdf);
    settle();
    EXPECT_FALSE(exists(pdf));
    EXPECT_FALSE(exists(inbox()));
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Format is not supported");
    EXPECT_TRUE(names().empty());
}

// The import may move or delete only what lies directly in the inbox, so neither the unsupported
// pdf nor the playable mp3 is changed, and no alert appears.
TEST_F(ImportTest, FilesOutsideTheInboxAreNeverTouched)
{
    make();
    auto pdf = writeFile(docs() + "/Notes.pdf", "%PDF");
    auto mp3 = writeMp3(m_dir.path() + "/elsewhere/Talk.mp3", 4);
    postImport(pdf);
    postImport(mp3);
    // Resolves to the pdf in docs(). A plain prefix comparison with the inbox path would accept it
    // and delete the document.
    postImport(inbox() + "/../Notes.pdf");
    settle();
    EXPECT_TRUE(exists(pdf));
    EXPECT_TRUE(exists(mp3));
    EXPECT_FALSE(exists(docs() + "/Talk.mp3"));
    EXPECT_EQ(ui::Alert::topmost(), nullptr);
}

// The rows share one screen and one documents folder, so their order matters: the 8 frames that
// Replace puts into Talk.mp3 are what Keep Both must then leave alone.
TEST_F(ImportTest, ClashAsksAndEachAnswerKeepsTheRightFiles)
{
    // Written before make(), so that the screen already lists this record when the clash comes.
    auto old = writeMp3(docs() + "/Talk.mp3", 4);
    make();
    struct Case { std::size_t button; unsigned oldFrames; bool newRecord; };
    for (auto const& [button, oldFrames, newRecord] : std::vector<Case> {
             { 0, 4, false }, { 1, 8, false }, { 2, 8, true } }) {
        SCOPED_TRACE(button);
        // The incoming length differs from the old record in each row, so the size tells which
        // file survived: 8 frames against 4, then 8 against 4, then 2 against 8.
        auto incoming = writeMp3(inbox() + "/Talk.mp3", int(button == 2 ? 2 : 8));
        postImport(incoming);
        settle();
        auto* question = alertTitled("Import track");
        ASSERT_NE(question, nullptr);
        EXPECT_NE(question->alertMessage().find("\"Talk\""), std::string::npos) << question->alertMessage();
        EXPECT_EQ(question->buttonTitles(), (std::vector<std::string> { "Stop", "Replace", "Keep Both" }));
        question->pressButton(button);
        settle();

        // Whatever the answer, the waiting file leaves the inbox. After Stop it is dropped, not
        // kept for later.
        EXPECT_FALSE(exists(incoming));
        EXPECT_FALSE(exists(inbox()));
        // A 128 kbit/s frame at 44.1 kHz takes 144 * 128000 / 44100 = 417 whole bytes, so 4 frames
        // are 1668 bytes and 8 frames are 3336.
        EXPECT_EQ(fnd::FileManager::attributes(old)->size, oldFrames * 417);
        EXPECT_EQ(exists(docs() + "/Talk1.mp3"), newRecord);
        EXPECT_EQ(names().size(), newRecord ? 2u : 1u);
        EXPECT_TRUE(m_screen->strRecordingPathName().empty());
        EXPECT_EQ(ui::Alert::visibleAlerts().size(), 0u);
    }
}

TEST_F(ImportTest, ClashWithABinnedRecordKeepsBothUnderANameFreeEverywhere)
{
    // The binned file has another extension and sits in a category folder below Deleted, yet it
    // still holds the name "Talk".
    writeMp3(docs() + "/Deleted/Work/Talk.wav", 2);
    make();
    postImport(writeMp3(inbox() + "/Talk.mp3", 4));
    settle();
    auto* question = alertTitled("Import track");
    ASSERT_NE(question, nullptr);
    // There is no live Talk record to replace, so this answer must not overwrite the binned one.
    // The import goes to the next free name, Talk1.mp3.
    question->pressButton(std::string("Replace"));
    settle();
    EXPECT_TRUE(exists(docs() + "/Deleted/Work/Talk.wav"));
    EXPECT_FALSE(exists(docs() + "/Talk.mp3"));
    EXPECT_EQ(names(), (std::vector<std::string> { "Talk1.mp3" }));
}

// The target format is read from the audio controller at import time. The second row gets
// Voice1.wav because Voice.mp3 from the first row already holds the base name, whatever its
// extension. A converted file is numbered without asking.
TEST_F(ImportTest, ConvertedIntoTheCurrentFormat)
{
    struct Case { RECFORMAT format; std::string name; audio::AudioFileType type; };
    for (auto const& [format, name, type] : std::vector<Case> {
             { kRecFormatMP3, "Voice.mp3", audio::AudioFileType::Mp3 },
             { kRecFormatWAV, "Voice1.wav", audio::AudioFileType::Wav } }) {
        SCOPED_TRACE(name);
        VORNMP3MurmurcaseViewControlleriPhone::getAudioController().setERecFormat(format);
        // The screen is built once and kept for the second row, which shows that a format change
        // takes effect without a new screen.
        if (!m_screen)
            make();
        auto source = makeM4a(inbox() + "/Voice.m4a", 1.0, 22050, 1);
        postImport(source);
        settle();
        auto info = audio::readFileInfo(docs() + "/" + name);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->type, type);
        EXPECT_EQ(info->sampleRate, 22050);
        if (type == audio::AudioFileType::Mp3)
            EXPECT_EQ(info->bitRate, 128000);
        else
            EXPECT_EQ(info->bitsPerSample, 16);
        // The tolerance leaves room for the padding that lossy codecs add to fill whole frames.
        EXPECT_NEAR(info->duration, 1.0, 0.1);
        EXPECT_FALSE(exists(source));
        auto listed = names();
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    }
}

TEST_F(ImportTest, FailedConversionKeepsTheInboxFileLeavesNoRecordAndSaysSo)
{
    make();
    // The bytes are no audio container, so decoding fails although the extension is accepted for
    // conversion.
    auto broken = writeFile(inbox() + "/Broken.m4a", std::string(2000, 'x'));
    postImport(broken);
    settle();
    EXPECT_TRUE(exists(broken));
    auto entries = fnd::FileManager::contentsOfDirectory(docs()).value_or(std::vector<std::string> {});
    // Looks at every entry of the folder, so a half-written output under a record name would fail
    // the test too.
    for (auto const& entry : entries)
        EXPECT_FALSE(audio::isRecordName(entry)) << entry;
    EXPECT_TRUE(names().empty());
    EXPECT_NE(ui::Alert::topmost(), nullptr);
}

TEST_F(ImportTest, ImportWaitsWhileARecordingHoldsItsPath)
{
    auto& screen = make();
    auto& controller = VORNMP3MurmurcaseViewControlleriPhone::getAudioController();
    // Both signs of a running recording are set: the path it writes to and the state of the
    // controller.
    screen.setStrRecordingPathName(docs() + "/Record 1.mp3");
    controller.setEAudioState(kAudioRecording);
    postImport(writeMp3(inbox() + "/Talk.mp3", 4));
    settle();
    // Gives a waiting import time to go wrong. It must neither take over the recording path nor
    // move the file.
    fnd::RunLoop::main().runFor(3);
    EXPECT_EQ(screen.strRecordingPathName(), docs() + "/Record 1.mp3");
    EXPECT_TRUE(exists(inbox() + "/Talk.mp3"));

    controller.setEAudioState(kAudioStopped);
    screen.setStrRecordingPathName({});
    // The import is not posted again. The one that was held back has to go on by itself.
    fnd::RunLoop::main().runFor(1);
    settle();
    EXPECT_TRUE(exists(docs() + "/Talk.mp3"));
    EXPECT_EQ(names(), (std::vector<std::string> { "Talk.mp3" }));
}

TEST_F(ImportTest, EditedFileJoinsTheCategoryShown)
{
    auto& screen = make();
    screen.i_files_categories.addKey("Work");
    screen.strCategoryName = "Work";
    auto path = writeMp3(docs() + "/Cut.mp3", 10);
    screen.importTrack2(path);
    // Same base name but no record extension, so importTrack2 adds nothing to the list.
    screen.importTrack2(writeFile(docs() + "/Cut.txt", "x"));
    ASSERT_EQ(names(), (std::vector<std::string> { "Cut.mp3" }));
    EXPECT_TRUE(screen.i_files_categories.belongsTheValue("Cut.mp3", "Work"));
    // 10 frames of 417 bytes.
    EXPECT_EQ(screen.i_files[0]->size(), 4170);
    EXPECT_GT(screen.i_files[0]->duration(), 0);
}

// The host can refuse a file before the screen sees it and then sends an errno value along.
// ENAMETOOLONG has its own text, while EINVAL and 0 share the general one.
TEST_F(ImportTest, AFileTheHostRefusedIsAnsweredWithTheImportsAlert)
{
    make();
    auto outside = writeMp3(m_dir.path() + "/elsewhere/Talk.mp3", 4);
    struct Case { int code; std::string message; };
    for (auto const& c : std::vector<Case> { { EINVAL, "Format is not supported" }, { ENAMETOOLONG, "File name too long" },
                                             { 0, "Format is not supported" } }) {
        SCOPED_TRACE(c.code);
        // Clears the alert of the row before, so that topmost() can only be the answer to this
        // post.
        ui::Alert::dismissAllForTesting();
        fnd::Dictionary info { { "import", outside }, { "refused", "not a regular file: " + outside },
                               { "refusedCode", c.code } };
        fnd::NotificationCenter::defaultCenter().post("ImportFile", nullptr, fnd::Value(info));
        settle();
        ASSERT_NE(ui::Alert::topmost(), nullptr);
        EXPECT_EQ(ui::Alert::topmost()->alertMessage(), c.message);
    }
    EXPECT_TRUE(exists(outside)) << "a refused file is not touched";
    EXPECT_TRUE(names().empty());
}
