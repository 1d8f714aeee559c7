/*
 * Drives MailRun through its hooks, without a real composer, and looks at the mails, questions and
 * alerts it causes. A run starts, may wait for the split answer, and then moves from mail to mail
 * as the double reports a result and a release on the main queue, so tests drain that queue before
 * looking at the mails. Files lie in a temporary folder whose work subfolder is checked for
 * leftovers. A last test checks that the composer subclass reports its result first and posts its
 * notification only when destroyed.
 */
#include <gtest/gtest.h>
#include <unzip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/MFMailComposeViewControllerSub.h"
#include "VORNMurmurcase/export/MailParts.h"
#include "VORNMurmurcase/export/MailRun.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;
using outgoing::MailResult;

// A composer double: records each mail with its attachments' names and sizes and answers with the next result.
struct Desk {
    std::vector<std::string> mails, alerts, asked;
    std::vector<MailResult> answers;
    bool ended = false;
    // Declared last, so it is destroyed first, while the lists its hooks write to still exist.
    std::unique_ptr<outgoing::MailRun> run;

    // The hooks keep a pointer to this Desk, so it must stay in place and outlive the run. The run
    // has to be stored in it before start(), because the composer's later answer goes through that
    // member.
    outgoing::MailRunHooks hooks()
    {
        outgoing::MailRunHooks h;
        h.canSendMail = [] { return true; };
        h.compose = [this](outgoing::MailRequest const& r) {
            std::string line = r.subject + ":";
            // Sizes are read while the mail is composed, because the run deletes its parts and
            // archives afterwards. A 10-byte part is noted as Talk 3.wav.001=10(audio/x-wav).
            for (auto const& a : r.attachments)
                line += " " + fs::path(a).filename().string() + "=" + std::to_string(fs::file_size(a)) + "("
                        + outgoing::mailMimeType(a) + ")";
            mails.push_back(line);
            // Once the listed answers are used up, each further mail counts as sent.
            MailResult answer = answers.empty() ? MailResult::Sent : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            // The composer answers and goes away later, on the main queue.
            fnd::DispatchQueue::main().async([this, answer] {
                // The result comes before the release, the same order the composer subclass keeps
                // in the last test.
                run->composerFinished(answer);
                run->composerReleased();
            });
        };
        h.alert = [this](std::string const& t, std::string const& m) { alerts.push_back(t + ": " + m); };
        h.askSplit = [this](std::string const& name) { asked.push_back(name); };
        h.ended = [this] { ended = true; };
        return h;
    }
};

class MailRunTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so dir has to be declared before it.
    std::string work = dir.path() + "/work";
    void SetUp() override { fs::create_directory(work); }
    std::string record(std::string const& name, std::size_t size) { return dir.write(name, std::string(size, 'r')); }
    // Records lie beside work, not in it, so anything found here was left by the run.
    bool workIsEmpty() { return fs::is_empty(work); }
};

TEST_F(MailRunTest, LargeFirstRecordGoesInPartsAfterTheQuestionThenLaterRecordsWholeOrInParts)
{
    Desk desk;
    auto a = record("Talk 3.wav", 25);
    auto b = record("b.mp3", 5);
    auto c = record("c.mp3", 12);
    // The settings are the archive switch, the chosen split setting and the part size. With 10
    // bytes a part, 25 bytes make 10+10+5, 5 bytes go whole and 12 make 10+2.
    desk.run = std::make_unique<outgoing::MailRun>(std::vector<std::string>{a, b, c},
                                                   outgoing::MailRunSettings{false, 2, 10}, work, desk.hooks());
    desk.run->start();
    EXPECT_EQ(desk.asked, std::vector<std::string>{"Talk 3.wav"});
    // Nothing is mailed until the question is answered.
    EXPECT_TRUE(desk.mails.empty());
    desk.run->answerSplit(true);
    fnd::waitUntilIdle();
    EXPECT_EQ(desk.mails, (std::vector<std::string>{
                              "Talk 3.wav.001 1/3: Talk 3.wav.001=10(audio/x-wav)",
                              "Talk 3.wav.002 2/3: Talk 3.wav.002=10(audio/x-wav)",
                              "Talk 3.wav.003 3/3: Talk 3.wav.003=5(audio/x-wav)",
                              "b.mp3: b.mp3=5(audio/x-mp3)",
                              "c.mp3.001 1/2: c.mp3.001=10(audio/x-mp3)",
                              "c.mp3.002 2/2: c.mp3.002=2(audio/x-mp3)",
                          }));
    // The yes for the first record also covers c.mp3, which is cut without a second question.
    EXPECT_EQ(desk.asked.size(), 1u);
    EXPECT_TRUE(desk.ended);
    EXPECT_TRUE(workIsEmpty());
}

TEST_F(MailRunTest, ComposerResultsAndTheQuestionsCancel)
{
    struct Case {
        char const* what;
        // Taken in order, then Sent: {Saved} means a draft for part 1 and Sent for parts 2 and 3.
        std::vector<MailResult> answers;
        bool confirm;
        std::vector<std::string> subjects;
        std::vector<std::string> alerts;
    } cases[] = {
        {"cancel at part 2 of 3", {MailResult::Sent, MailResult::Cancelled}, true,
         {"x.wav.001 1/3", "x.wav.002 2/3"}, {}},
        {"draft continues", {MailResult::Saved}, true, {"x.wav.001 1/3", "x.wav.002 2/3", "x.wav.003 3/3"}, {}},
        {"failed", {MailResult::Failed}, true, {"x.wav.001 1/3"},
         {"Mail failed: The email message was not saved or queued, possibly due to an error"}},
        {"question cancelled", {}, false, {}, {}},
    };
    for (auto const& c : cases) {
        Desk desk;
        desk.answers = c.answers;
        desk.run = std::make_unique<outgoing::MailRun>(std::vector<std::string>{record("x.wav", 25)},
                                                       outgoing::MailRunSettings{false, 2, 10}, work, desk.hooks());
        desk.run->start();
        desk.run->answerSplit(c.confirm);
        fnd::waitUntilIdle();
        std::vector<std::string> subjects;
        // Cuts the recorded line at its first colon, which leaves the subject, such as x.wav.001
        // 1/3.
        for (auto const& m : desk.mails)
            subjects.push_back(m.substr(0, m.find(':')));
        EXPECT_EQ(subjects, c.subjects) << c.what;
        EXPECT_EQ(desk.alerts, c.alerts) << c.what;
        EXPECT_TRUE(desk.ended) << c.what;
        // Also after a cancel at part 2, where part 3 was never mailed, no part may stay behind.
        EXPECT_TRUE(workIsEmpty()) << c.what;
    }
}

TEST_F(MailRunTest, ArchivesAndPartSizeMatrix)
{
    // A small first record means no question: after 4 bytes, the 30 bytes that follow are cut into
    // three parts unasked. Setting -1 switches the cutting off, although the part size is 10.
    struct Case {
        char const* what;
        outgoing::MailRunSettings settings;
        std::vector<std::string> mails;
    } cases[] = {
        {"no part size: one mail of all", {false, 5, outgoing::kNoSplitting},
         {"2Audio files: a.wav=4(audio/x-wav) b.mp3=30(audio/x-mp3)"}},
        {"no size chosen: each whole, nothing asked", {false, -1, 10},
         {"a.wav: a.wav=4(audio/x-wav)", "b.mp3: b.mp3=30(audio/x-mp3)"}},
        {"small first: each whole, a later large one in parts", {false, 2, 10},
         {"a.wav: a.wav=4(audio/x-wav)", "b.mp3.001 1/3: b.mp3.001=10(audio/x-mp3)",
          "b.mp3.002 2/3: b.mp3.002=10(audio/x-mp3)", "b.mp3.003 3/3: b.mp3.003=10(audio/x-mp3)"}},
    };
    for (auto const& c : cases) {
        Desk desk;
        desk.run = std::make_unique<outgoing::MailRun>(
            std::vector<std::string>{record("a.wav", 4), record("b.mp3", 30)}, c.settings, work, desk.hooks());
        desk.run->start();
        fnd::waitUntilIdle();
        EXPECT_TRUE(desk.asked.empty()) << c.what;
        EXPECT_EQ(desk.mails, c.mails) << c.what;
        EXPECT_TRUE(workIsEmpty()) << c.what;
    }
    // Archives on: each record's archive, with its members, is mailed whole; none is left afterwards.
    Desk desk;
    auto note = dir.write("1.txt", "note");
    auto hooks = desk.hooks();
    hooks.archiveMembers = [note](std::string const& r) { return std::vector<std::string>{r, note}; };
    std::vector<std::string> seen;
    // Copied before the hook is replaced; the new hook calls this copy to reach the Desk's own
    // one.
    auto compose = hooks.compose;
    hooks.compose = [&, compose](outgoing::MailRequest const& r) {
        // The archive has to be opened while the mail is composed, since the run removes it later.
        unzFile uf = unzOpen64(r.attachments.at(0).c_str());
        EXPECT_NE(uf, nullptr);
        EXPECT_EQ(unzLocateFile(uf, "1.txt", 1), UNZ_OK);
        unzClose(uf);
        seen.push_back(r.subject);
        compose(r);
    };
    desk.run = std::make_unique<outgoing::MailRun>(std::vector<std::string>{record("a.wav", 4), record("b.mp3", 5)},
                                                   outgoing::MailRunSettings{true, 2, 100000}, work, hooks);
    desk.run->start();
    fnd::waitUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"a.wav.zip", "b.mp3.zip"}));
    EXPECT_NE(desk.mails.at(0).find("(application/x-compressed)"), std::string::npos);
    EXPECT_TRUE(workIsEmpty());
}

TEST_F(MailRunTest, UnreadableFirstRecordEndsSilentlyAndAnUnwritablePartEndsWithTheError)
{
    Desk desk;
    desk.run = std::make_unique<outgoing::MailRun>(std::vector<std::string>{dir.file("gone.wav")},
                                                   outgoing::MailRunSettings{}, work, desk.hooks());
    // A missing record ends the run inside start(), so the queue needs no draining.
    desk.run->start();
    EXPECT_TRUE(desk.ended);
    EXPECT_TRUE(desk.mails.empty() && desk.alerts.empty());

    Desk split;
    dir.write("notafolder", "");
    split.run = std::make_unique<outgoing::MailRun>(std::vector<std::string>{record("x.wav", 25)},
                                                    outgoing::MailRunSettings{false, 2, 10}, dir.file("notafolder"),
                                                    split.hooks());
    split.run->start();
    // The work path is a plain file here, so the parts agreed to cannot be written and the run
    // ends with one alert.
    split.run->answerSplit(true);
    EXPECT_TRUE(split.mails.empty());
    ASSERT_EQ(split.alerts.size(), 1u);
    EXPECT_EQ(split.alerts[0].rfind("Error: x.wav", 0), 0u) << split.alerts[0];
    EXPECT_TRUE(split.ended);
}

}

namespace {

TEST(MailComposerSub, ReleasePostsTheContinuationAfterTheResult)
{
    struct Delegate : svc::MailComposeDelegate {
        std::vector<std::string>* events;
        void mailComposeControllerDidFinish(svc::MailComposer&, svc::MailComposeResult, std::string const&) override
        {
            events->push_back("result");
        }
    } delegate;
    std::vector<std::string> events;
    delegate.events = &events;
    // Serves only as an address that identifies the observer when it is removed.
    int observer = 0;
    void const* sender = nullptr;
    fnd::NotificationCenter::defaultCenter().addObserver(&observer, "proceedMailSending2",
                                                         [&](fnd::Notification const& n) {
                                                             events.push_back("released");
                                                             sender = n.object;
                                                         });
    auto composer = std::make_unique<MFMailComposeViewControllerSub>();
    // Saved before the composer goes, to be compared with the sender of the notification.
    void const* address = composer.get();
    composer->setMailComposeDelegate(&delegate);
    composer->cancel();
    EXPECT_EQ(events, std::vector<std::string>{"result"});
    composer.reset();
    // The callback refers to local variables, so it is removed before they go out of scope.
    fnd::NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(events, (std::vector<std::string>{"result", "released"}));
    EXPECT_EQ(sender, address);
}

}
