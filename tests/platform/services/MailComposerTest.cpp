/*
 * Sends mail through a small SMTP server on this machine and checks what arrived, what the
 * delegate was told and what stayed on disk. The fixture moves the outbox and drafts into a
 * temporary sandbox and sets the sender through the environment. A sending test starts its own
 * sink, which writes into the received folder, and points the server variable at it before it
 * calls send(). Arrived or kept messages are parsed back into text lines, and the tests search
 * these.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Locations.h"
#include "services/MailComposer.h"
#include "support/ScopedEnv.h"
#include "support/SmtpSink.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

using testing_support::SmtpSink;

std::string parsed(std::string const& eml)
{
    return testing_support::parsedMail(eml);
}

// Keeps the results in the order they came, so a test can check both their sequence and that none
// was reported twice.
struct Recorder : svc::MailComposeDelegate {
    std::vector<svc::MailComposeResult> results;
    void mailComposeControllerDidFinish(svc::MailComposer&, svc::MailComposeResult r, std::string const&) override
    {
        results.push_back(r);
    }
};

// A folder that does not exist counts as empty. The order of the paths is unspecified, so the
// tests rely only on their number or on a single entry.
std::vector<std::string> filesIn(std::string const& folder)
{
    std::vector<std::string> out;
    if (fs::exists(folder))
        for (auto const& e : fs::directory_iterator(folder))
            out.push_back(e.path().string());
    return out;
}

class MailComposerTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::Locations::setSandboxForTesting(sandbox.path()); }
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }
    TempDir sandbox;
    TempDir received;
    ScopedEnv from{"MURMURCASE_MAIL_FROM", "recorder@example.org"};
};

TEST_F(MailComposerTest, SendsARealMimeMessageThroughTheServerAndEmptiesTheOutbox)
{
    // The second argument makes the sink refuse the message when true; here it accepts.
    SmtpSink sink(received.path(), false);
    ASSERT_GT(sink.port, 0);
    ScopedEnv server("MURMURCASE_MAIL_SERVER", sink.url().c_str());
    // The seed is fixed, so the random bytes are the same in each run. 300,001 is one more than a
    // multiple of three, so a base64 form of it ends in padding.
    std::string bytes(300'001, '\0');
    std::mt19937 gen(7);
    for (char& c : bytes)
        c = char(gen());
    std::string part = sandbox.write("work/Talk 3.mp3.002", bytes);

    Recorder delegate;
    svc::MailComposer composer;
    composer.setMailComposeDelegate(&delegate);
    composer.setToRecipients({"one@example.org", "two@example.org"});
    composer.setSubject("Grüße Talk 3.mp3.002 2/3");
    composer.addAttachment(part, "audio/x-mp3", "Talk 3.mp3.002");
    EXPECT_EQ(composer.send(), svc::MailComposeResult::Sent);
    // The delegate hears the same result that send() returns, and only once.
    EXPECT_EQ(delegate.results, std::vector<svc::MailComposeResult>{svc::MailComposeResult::Sent});
    EXPECT_TRUE(filesIn(svc::outboxFolder()).empty());

    std::string eml = received.file("1.eml");
    ASSERT_TRUE(fs::exists(eml));
    std::string out = parsed(eml);
    EXPECT_NE(out.find("subject Grüße Talk 3.mp3.002 2/3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("to one@example.org, two@example.org\n"), std::string::npos) << out;
    EXPECT_NE(out.find("attachment audio/x-mp3 Talk 3.mp3.002\n"), std::string::npos) << out;
    EXPECT_EQ(testing_support::readAll(eml + ".0"), bytes);
    // These are the recipients the server was given for delivery, apart from the To header checked
    // above.
    EXPECT_EQ(testing_support::readAll(received.file("1.rcpt")), "one@example.org\ntwo@example.org");
}

TEST_F(MailComposerTest, NamesAndAddressesCannotAddHeaders)
{
    SmtpSink sink(received.path(), false);
    ScopedEnv server("MURMURCASE_MAIL_SERVER", sink.url().c_str());
    std::string file = sandbox.write("a.wav", "RIFF");
    svc::MailComposer composer;
    // Only the first entry is a bare address. The others carry a line break, a leading dash that a
    // mail program could take for an option, and a display name with brackets; they are dropped
    // without failing the send.
    composer.setToRecipients({"ok@example.org", "x@example.org\r\nBcc: evil@example.org", "-oX@example.org",
                              "a <b@example.org>"});
    composer.setSubject("Hi\r\nBcc: evil@example.org");
    composer.addAttachment(file, "audio/x-wav\r\nX-Injected: 1", "a.wav\r\nX-Injected: 1");
    EXPECT_EQ(composer.send(), svc::MailComposeResult::Sent);
    std::string out = parsed(received.file("1.eml"));
    // This is the complete list of header names, so an added Bcc or X-Injected would break the
    // match.
    EXPECT_NE(out.find("headers ['content-type', 'date', 'from', 'message-id', 'mime-version', 'subject', 'to']"),
              std::string::npos) << out;
    EXPECT_EQ(testing_support::readAll(received.file("1.rcpt")), "ok@example.org");
    // The line breaks became spaces inside the file name; the type that carried one is refused.
    EXPECT_NE(out.find("attachment application/octet-stream a.wav  X-Injected: 1\n"), std::string::npos) << out;
}

TEST_F(MailComposerTest, RefusedMessageFailsAndStaysInTheOutbox)
{
    SmtpSink sink(received.path(), true);
    ScopedEnv server("MURMURCASE_MAIL_SERVER", sink.url().c_str());
    Recorder delegate;
    svc::MailComposer composer;
    composer.setMailComposeDelegate(&delegate);
    composer.setToRecipients({"one@example.org"});
    composer.setSubject("Talk.wav");
    EXPECT_EQ(composer.send(), svc::MailComposeResult::Failed);
    EXPECT_EQ(delegate.results, std::vector<svc::MailComposeResult>{svc::MailComposeResult::Failed});
    auto kept = filesIn(svc::outboxFolder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], composer.storedMessagePath());
    // The mask leaves the nine permission bits, which must be 0600: the message can be read and
    // written by its owner alone.
    EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The kept file is a whole message that parses like a sent one.
    EXPECT_NE(parsed(kept[0]).find("subject Talk.wav"), std::string::npos);
}

TEST_F(MailComposerTest, SaveKeepsADraftAndCancelWritesNothing)
{
    Recorder delegate;
    svc::MailComposer composer;
    composer.setMailComposeDelegate(&delegate);
    composer.setSubject("draft");
    // Cancelling reports its result but leaves the composer usable, so the same object can save
    // afterwards. The draft needs neither a recipient nor a server.
    composer.cancel();
    EXPECT_TRUE(filesIn(svc::draftsFolder()).empty());
    EXPECT_EQ(composer.save(), svc::MailComposeResult::Saved);
    auto drafts = filesIn(svc::draftsFolder());
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(fs::status(drafts[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(delegate.results,
              (std::vector<svc::MailComposeResult>{svc::MailComposeResult::Cancelled, svc::MailComposeResult::Saved}));
}

TEST_F(MailComposerTest, UnreadableAttachmentFailsTheSend)
{
    SmtpSink sink(received.path(), false);
    ScopedEnv server("MURMURCASE_MAIL_SERVER", sink.url().c_str());
    svc::MailComposer composer;
    composer.setToRecipients({"one@example.org"});
    // This file is never created. The sink would accept the message, so the failure has to come
    // from the attachment, and nothing may reach the server.
    composer.addAttachment(sandbox.file("gone.wav"), "audio/x-wav", "gone.wav");
    EXPECT_EQ(composer.send(), svc::MailComposeResult::Failed);
    EXPECT_FALSE(fs::exists(received.file("1.eml")));
}

TEST_F(MailComposerTest, CanSendMailNeedsAServerOrTheMailProgram)
{
    {
        // Port 1 normally has no listener, so the true answer comes from the setting and not from
        // a connection.
        ScopedEnv server("MURMURCASE_MAIL_SERVER", "smtp://127.0.0.1:1");
        EXPECT_TRUE(svc::MailComposer::canSendMail());
    }
    ScopedEnv server("MURMURCASE_MAIL_SERVER", nullptr);
    // PATH leads to an empty folder, so a search there finds no mail program.
    ScopedEnv path("PATH", received.path().c_str());
    EXPECT_FALSE(svc::MailComposer::canSendMail());
}

TEST(MailAddresses, SafeAddressesAndLoopbackServers)
{
    for (auto const* a : {"a@example.org", "first.last+tag@sub.example.org"})
        EXPECT_TRUE(svc::isSafeMailAddress(a)) << a;
    // An address needs one @ with text on both sides. Spaces, line breaks, commas, quotes, angle
    // brackets and a leading dash are refused.
    for (auto const* a : {"", "plain", "a@b@c", "@x.org", "a@", "a b@x.org", "a@x.org\r\nBcc: e@x.org",
                          "-f@x.org", "<a@x.org>", "a,b@x.org", "\"a\"@x.org"})
        EXPECT_FALSE(svc::isSafeMailAddress(a)) << a;
    for (auto const* u : {"smtp://127.0.0.1:2525", "smtp://localhost", "smtp://[::1]:25"})
        EXPECT_TRUE(svc::isLoopbackServer(u)) << u;
    for (auto const* u : {"smtp://mail.example.org:587", "smtps://10.0.0.1", "smtp://127.0.0.1.example.org"})
        EXPECT_FALSE(svc::isLoopbackServer(u)) << u;
}

}
