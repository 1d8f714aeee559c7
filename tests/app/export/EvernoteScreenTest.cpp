/*
 * Checks the MD5 helpers, the Evernote sender of the main screen and the encoding of the call that
 * creates a note. The screen tests sign in through the keychain, queue records and start a run
 * against a fake note store, which can hold or refuse a call and keeps the notes it received. The
 * fixture remembers each record's bytes, so a received note can be compared with the file it came
 * from. The last test needs no screen: it compares a call that refers to a file with one built in
 * memory.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ServiceSendFixture.h"
#include "foundation/FileManager.h"
#include "security/Keychain.h"
#include "services/EvernoteNoteStore.h"
#include "services/EvernoteSession.h"
#include "support/FakeEvernote.h"

namespace {

// Kept apart from svc::hexString, so the hash in a note is not checked with the code that may have
// produced it. The loop variable is unsigned because a negative char would index outside the
// digits; 0xd4 gives "d" from the high four bits and "4" from the low.
std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
        out += std::string { digits[b >> 4], digits[b & 15] };
    return out;
}

TEST(Md5, MatchesTheReferenceVectors)
{
    struct Case { std::string text, digest; };
    for (auto const& c : std::vector<Case> {
             { "", "d41d8cd98f00b204e9800998ecf8427e" },
             { "a", "0cc175b9c0f1b6a831c399e269772661" },
             { "abc", "900150983cd24fb0d6963f7d28e17f72" },
             { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
             { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
             { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
             { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
               "57edf4a22be3c955ac49da2e2107b67a" } }) {
        EXPECT_EQ(svc::hexString(svc::md5(c.text)), c.digest) << c.text;
    }
    // A file is read in blocks: a size across the block edge gives the digest of its bytes.
    std::string const path = std::filesystem::temp_directory_path() / ("md5-" + std::to_string(::getpid()));
    // 131089 bytes: two stretches of 65536 and a rest of 17, so a lost or repeated tail would
    // change the digest.
    std::string big(65536 * 2 + 17, 'q');
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // md5File opens the path.
    std::ofstream(path, std::ios::binary) << big;
    auto digest = svc::md5File(path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, svc::md5(big));
    std::filesystem::remove(path);
    // A file that cannot be opened gives an empty optional, not the digest of empty input.
    EXPECT_FALSE(svc::md5File(path));
}

class EvernoteScreenTest : public ServiceSendTest {
protected:
    // The store is started before its URL is put in the keychain item. The token there equals the
    // one m_store was built with, and the session is signed in by this item alone, without a login
    // step.
    EvernoteScreenTest()
    {
        EXPECT_TRUE(m_store.start());
        svc::EvernoteSession::resetSharedForTesting();
        sec::KeychainItem item(svc::EvernoteSession::kKeychainItem);
        item.setData("FAKESECRET-en-token");
        item.setAttribute("noteStoreUrl", m_store.noteStoreURL());
        m_bytes["Talk.WAV"] = fnd::FileManager::readFile(writeWav("Talk.WAV", 300)).value_or("");
        m_bytes["b.mp3"] = fnd::FileManager::readFile(writeMp3("b.mp3", 50)).value_or("");
    }
    // A test that stops at a failed assertion may leave a call held; releasing it keeps the
    // teardown from waiting on it.
    ~EvernoteScreenTest() override { m_store.release(); }

    void start(C& s, std::vector<std::string> const& names)
    {
        queue(s, names);
        s.sendEvernote();
    }
    bool runToEnd(C& s) { return runUntil(s, [&] { return !s.isSendingEvernote; }); }
    // The note carries the record: its bytes, their MD5 as bodyHash and, in hex, as the one en-media's hash.
    void expectNoteOf(testing_support::FakeEvernote::Note const& note, std::string const& name, std::string const& mime)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(note.title, name);
        EXPECT_EQ(note.mime, mime);
        EXPECT_EQ(note.body, m_bytes[name]);
        EXPECT_EQ(note.size, int(m_bytes[name].size()));
        auto digest = svc::md5(note.body);
        // The note carries the digest as 16 raw bytes, while the en-media tag has the same digest
        // as 32 hex digits, so the two are compared in different forms.
        EXPECT_EQ(note.bodyHash, std::string(digest.begin(), digest.end()));
        EXPECT_EQ(note.contentLength, int(note.content.size()));
        std::regex const media(R"re(<en-media type="([^"]*)" hash="([0-9a-f]{32})"/>)re");
        auto found = std::sregex_iterator(note.content.begin(), note.content.end(), media);
        // Exactly one match: a second tag would point to a resource that the note does not have.
        ASSERT_EQ(std::distance(found, std::sregex_iterator()), 1) << note.content;
        EXPECT_EQ((*found)[1], mime);
        EXPECT_EQ((*found)[2], hex(note.bodyHash));
        EXPECT_NE(note.content.find("<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"),
                  std::string::npos) << note.content;
        EXPECT_NE(note.content.find("<en-note><span><br/><en-media"), std::string::npos) << note.content;
        EXPECT_EQ(note.resources, 1);
        EXPECT_EQ(note.width, 0);
        EXPECT_EQ(note.height, 0);
        EXPECT_EQ(note.duration, 0);
        EXPECT_EQ(note.active, 0);
        EXPECT_EQ(note.usn, 0);
    }

    testing_support::FakeEvernote m_store { "FAKESECRET-en-token" };
    std::map<std::string, std::string> m_bytes;
};

TEST_F(EvernoteScreenTest, TwoRecordsBecomeNotesWithTheirAudioAttached)
{
    C& s = screen();
    // Both holds are set before the start, since calls are counted from 1 and the first could be
    // over before a later hold took effect.
    m_store.holdCall(1);
    m_store.holdCall(2);
    start(s, { "Talk.WAV", "b.mp3" });
    EXPECT_TRUE(s.isSendingEvernote);
    EXPECT_EQ(buttonImage(s), "stop_send_evernote.png");
    // Each call is held once its body is in: the whole record went out.
    for (char const* title : { "1/2-100%", "2/2-100%" }) {
        // The title reads as record number, record count and percentage. Waiting for both the hold
        // and the 100% means the release cannot come before the final progress has been shown.
        ASSERT_TRUE(runUntil(s, [&] { return m_store.holding() && s.navigationItem().title() == title; })) << title;
        m_store.release();
    }
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(alertMessage(), "Sending files to Evernote completed successfully");
    auto notes = m_store.notes();
    ASSERT_EQ(notes.size(), 2u);
    // The extension is in capitals and must still give audio/wav.
    expectNoteOf(notes[0], "Talk.WAV", "audio/wav");
    expectNoteOf(notes[1], "b.mp3", "audio/mpeg");
    // Every title seen during the run must have the progress form, so none may show a third record
    // or a missing percentage.
    for (auto const& t : m_titles)
        EXPECT_TRUE(std::regex_match(t, std::regex(R"([12]/2-\d+%)"))) << t;
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(s.sendingIndex, -1);
    EXPECT_EQ(s.navigationItem().title(), "");
    EXPECT_EQ(buttonImage(s), "send_tool.png");
}

// A second, valid record is queued behind the failing one. One call for a refusal shows that the
// run stops there, and none for the .ogg file shows that the kind is rejected before the store is
// contacted, with the file's name in the message.
TEST_F(EvernoteScreenTest, ARefusedNoteOrAnUnknownKindOfRecordEndsTheRunWithTheReport)
{
    // The user exception's code 2 is BAD_DATA_FORMAT; 9 (AUTH_EXPIRED) is a refused sign-in, which ends the run
    // without an alert.
    struct Case { std::string name; std::string record; int refusal; std::string inMessage; int calls; };
    writeFile("c.ogg", "OggS-not-a-record");
    for (auto const& c : std::vector<Case> { { "user exception", "b.mp3", 2, "EDAMUserException", 1 },
                                             { "sign-in expired", "b.mp3", 9, "", 1 },
                                             { "other extension", "c.ogg", 2, "c.ogg", 0 } }) {
        SCOPED_TRACE(c.name);
        ui::Alert::dismissAllForTesting();
        // The store counts calls over all cases, so each case compares with the count at its own
        // start.
        int const before = m_store.calls();
        m_store.refuse({ c.refusal });
        C& s = screen();
        start(s, { c.record, "Talk.WAV" });
        ASSERT_TRUE(runToEnd(s));
        auto* alert = ui::Alert::topmost();
        if (c.inMessage.empty()) {
            EXPECT_EQ(alertMessage(), "(no alert)");
        } else {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertTitle(), "File upload failed with error");
            EXPECT_NE(alert->alertMessage().find(c.inMessage), std::string::npos) << alert->alertMessage();
        }
        EXPECT_EQ(m_store.calls() - before, c.calls);
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_EQ(s.countToSendInit, 0);
        EXPECT_EQ(s.evernoteNote, nullptr);
        EXPECT_EQ(buttonImage(s), "send_tool.png");
        // An empty refusal lets calls through again.
        m_store.refuse({});
    }
    EXPECT_TRUE(m_store.notes().empty());
}

TEST_F(EvernoteScreenTest, CancelDuringTheFirstOfTwoShowsOnlyTheCancel)
{
    C& s = screen();
    m_store.holdCall(1);
    start(s, { "Talk.WAV", "b.mp3" });
    ASSERT_TRUE(runUntil(s, [&] { return m_store.holding(); }));
    // Clears earlier alerts, so the single one counted below can only come from the cancel or from
    // something after it.
    ui::Alert::dismissAllForTesting();
    s.stopSendingEvernote();
    EXPECT_FALSE(s.isSendingEvernote);
    EXPECT_FALSE(s.stopEvernoteWasPressed);
    m_store.release();
    // Time for the released call's reply to arrive. It must neither add an alert nor start the
    // second record, which would raise the call count to 2.
    runFor(s, 300);
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(alertMessage(), "Uploading to Evernote was cancelled");
    EXPECT_EQ(m_store.calls(), 1);
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(buttonImage(s), "send_tool.png");
}

// The signed-out case comes last because its logout is not undone within the loop.
TEST_F(EvernoteScreenTest, NotSignedInOrOfflineSendsNothing)
{
    struct Case { std::string name; bool online, signedIn; std::string message; };
    for (auto const& c : std::vector<Case> { { "offline", false, true, "No Internet access" },
                                             { "signed out", true, false, "Need to login into Evernote in the Settings" } }) {
        SCOPED_TRACE(c.name);
        ui::Alert::dismissAllForTesting();
        C& s = screen();
        s.internetActive = c.online;
        if (!c.signedIn)
            svc::EvernoteSession::shared().logout();
        start(s, { "b.mp3" });
        EXPECT_EQ(alertMessage(), c.message);
        EXPECT_FALSE(s.isSendingEvernote);
        // The run never began, so the record stays queued, unlike after a failed run, which
        // empties the queue.
        EXPECT_EQ(s.mainArr.size(), 1u);
    }
    EXPECT_EQ(m_store.calls(), 0);
}

TEST(EvernoteCall, TheStreamedCallIsTheInMemoryEncoding)
{
    std::string const path = std::filesystem::temp_directory_path() / ("note-" + std::to_string(::getpid()));
    std::string bytes;
    // 7 and 256 share no factor, so the 5000 bytes take on every byte value, zero included, and
    // text handling anywhere would damage them.
    for (int i = 0; i < 5000; ++i)
        bytes += char(i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
    svc::EvernoteNote note { "a.mp3", svc::enmlWithMedia("audio/mpeg", svc::hexString(svc::md5(bytes))),
                             "audio/mpeg", svc::md5(bytes), bytes.size(), path, "" };
    std::string streamed;
    // A part is either bytes held in memory or a stretch of a file given by offset and length. The
    // stretch is taken from the string that was written to that file, which rebuilds the stream as
    // it would be sent.
    for (auto const& part : svc::createNoteCall("tok", note)) {
        if (part.file.empty()) {
            streamed += part.bytes;
            continue;
        }
        EXPECT_EQ(part.file, path);
        streamed += bytes.substr(part.offset, std::size_t(part.length));
    }
    // The same note with its body moved from file to memory; title, hash and size stay, so the
    // encodings may differ only in how the body is supplied.
    note.bodyFile.clear();
    note.bodyBytes = bytes;
    auto inMemory = svc::createNoteCall("tok", note);
    std::string joined;
    for (auto const& part : inMemory) {
        EXPECT_TRUE(part.file.empty());
        joined += part.bytes;
    }
    EXPECT_EQ(streamed, joined);
    // Guards against both encodings being equal because both left the body out.
    EXPECT_NE(joined.find(bytes), std::string::npos);
    std::filesystem::remove(path);
}

}
