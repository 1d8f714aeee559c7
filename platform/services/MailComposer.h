#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Status.h"

// The mail composer: a real MIME message written into the sandbox's outbox (mode 0600), handed to the mail
// server of the desktop's mail settings through SMTP, or, with no server set, to the desktop's mail program
// (xdg-email, started without a shell). Main thread.
//
// The mail settings are read from the environment: MURMURCASE_MAIL_SERVER (smtp://host[:port] or
// smtps://host[:port]; STARTTLS is required for any host not on loopback, certificates are checked),
// MURMURCASE_MAIL_FROM (the sender address) and MURMURCASE_MAIL_USER (the login); the password is the keychain
// item "mail-server".
namespace svc {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

struct MailAttachment {
    std::string path;       // read when the message is written, through a bounded buffer
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::vector<MailAttachment> attachments;
};

struct MailSettings {
    std::string server;
    std::string from;
    std::string user;
    static MailSettings fromEnvironment();
};

// An address that can go into a header and an SMTP command as it is: printable ASCII, one "@", no spaces,
// brackets, quotes, commas or line breaks, and not starting with "-".
bool isSafeMailAddress(std::string const& address);
// Whether `url` names a loopback host (localhost, 127.0.0.0/8, ::1).
bool isLoopbackServer(std::string const& url);

// Writes the message to `path` (created anew with mode 0600). Unsafe addresses are left out; line breaks in the
// subject and names never reach a header. Fails when an attachment cannot be read.
fnd::Status writeMimeMessage(MailMessage const& message, std::string const& path);

std::string outboxFolder();   // Library/Outbox in the sandbox, private
std::string draftsFolder();   // Library/Drafts in the sandbox, private

// Hands the written message at `path` to the server; ok means the server accepted it.
fnd::Status sendThroughServer(MailSettings const& settings, std::vector<std::string> const& recipients,
                              std::string const& path);
// Starts xdg-email with the fields and attachments, without a shell; ok means it ran and answered 0.
fnd::Status handToMailProgram(MailMessage const& message);

class MailComposer;

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposer& composer, MailComposeResult result,
                                                std::string const& error) = 0;
};

class MailComposer {
public:
    // The outbox can be written and a server or xdg-email is there.
    static bool canSendMail();

    MailComposer();
    virtual ~MailComposer();
    MailComposer(MailComposer const&) = delete;
    MailComposer& operator=(MailComposer const&) = delete;

    void setMailComposeDelegate(MailComposeDelegate* delegate) { m_delegate = delegate; }
    void setToRecipients(std::vector<std::string> recipients);
    void setSubject(std::string subject) { m_message.subject = std::move(subject); }
    void setMessageBody(std::string body) { m_message.body = std::move(body); }
    void addAttachment(std::string path, std::string mimeType, std::string fileName);
    MailMessage const& message() const { return m_message; }

    // The user's buttons; each tells the delegate its result.
    MailComposeResult send();
    MailComposeResult save();
    void cancel();
    // Where the last send or save left the message ("" when it left).
    std::string const& storedMessagePath() const { return m_stored; }

private:
    MailComposeResult finish(MailComposeResult result, std::string const& error);
    fnd::Status writeInto(std::string const& folder);

    MailComposeDelegate* m_delegate = nullptr;
    MailMessage m_message;
    std::string m_stored;
};

}
