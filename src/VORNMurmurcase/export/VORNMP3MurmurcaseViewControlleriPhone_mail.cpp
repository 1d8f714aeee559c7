// Mail on the main screen: sendMail, sendMailZip, sendMailSplit, cancelMailSplit, proceedMailSending2.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/export/MFMailComposeViewControllerSub.h"
#include "VORNMurmurcase/export/MailParts.h"
#include "VORNMurmurcase/export/MailRun.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "services/MailComposeScreen.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The composer's delegate: hands the result to the run, then dismisses the screen on the next turn (never inside
// the composer's own call) and lets the composer go once it has gone, so that "proceedMailSending2" follows.
class MailScreenLink : public svc::MailComposeDelegate {
public:
    explicit MailScreenLink(C& screen) : m_screen(screen) {}

    void show(std::shared_ptr<svc::MailComposeScreen> composer)
    {
        // The pointer is stored before the argument is moved into `present`; the other way round,
        // `m_shown` would be empty and the finish handler would have nothing to dismiss.
        m_shown = composer;
        m_screen.present(std::move(composer), true);
    }

    void mailComposeControllerDidFinish(svc::MailComposer&, svc::MailComposeResult result, std::string const&) override
    {
        // A local copy keeps the run alive through composerFinished, even if `mailRun` is reset
        // meanwhile.
        auto run = m_screen.mailRun;
        if (run)
            run->composerFinished(toRun(result));
        // The queued block holds `this` without owning it. The weak token expires together with
        // the link, so it is tested before any member is read.
        std::weak_ptr<bool> alive = m_alive;
        fnd::DispatchQueue::main().async([this, alive] {
            if (alive.expired() || !m_shown)
                return;
            // Moved out, so that a second finish call waiting in the queue finds `m_shown` empty
            // and stops.
            auto shown = std::move(m_shown);
            // A screen that is not presented has no dismissal to wait for, so its composer is
            // released at once.
            if (!shown->presentingViewController())
                return shown->releaseComposer();
            // The composer goes once the screen has gone, so the next one is presented over nothing.
            shown->dismiss(true, [shown] { shown->releaseComposer(); });
        });
    }

private:
    static outgoing::MailResult toRun(svc::MailComposeResult r)
    {
        switch (r) {
        case svc::MailComposeResult::Cancelled: return outgoing::MailResult::Cancelled;
        case svc::MailComposeResult::Saved: return outgoing::MailResult::Saved;
        case svc::MailComposeResult::Sent: return outgoing::MailResult::Sent;
        case svc::MailComposeResult::Failed: return outgoing::MailResult::Failed;
        }
        // Reached only by a value that matches none of the cases above.
        return outgoing::MailResult::Other;
    }

    C& m_screen;
    std::shared_ptr<svc::MailComposeScreen> m_shown;
    // The value is not read; what counts is that the token is destroyed with the link.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

namespace {

// Keeps the order of the three settings and skips empty ones. With none set the list is empty, and
// the composer gets no recipients.
std::vector<std::string> storedAddresses()
{
    std::vector<std::string> to;
    for (char const* key : { "emailaddress1", "emailaddress2", "emailaddress3" }) {
        std::string address = fnd::UserDefaults::standard().stringForKey(key);
        if (!address.empty())
            to.push_back(std::move(address));
    }
    return to;
}

// Builds the settings and hooks for a MailRun, stores the run on the screen and starts it. The run
// reaches the screen, the composer and the alerts through these hooks.
void startMailRun(C& screen, bool archives)
{
    if (!screen.mailLink)
        screen.mailLink = std::make_shared<MailScreenLink>(screen);
    outgoing::MailRunSettings settings;
    settings.archives = archives;
    settings.splitNum = screen.splitNum;
    settings.chunkSize = screen.chunkSizeSplit;
    // The link goes before the run when the screen goes, so the run's end then touches nothing.
    std::weak_ptr<MailScreenLink> alive = screen.mailLink;
    // The hooks keep a bare pointer to the screen, since the screen owns the run that holds them;
    // a shared pointer would make a cycle.
    auto* raw = &screen;
    outgoing::MailRunHooks hooks;
    hooks.canSendMail = [] { return svc::MailComposer::canSendMail(); };
    hooks.compose = [raw](outgoing::MailRequest const& request) {
        auto composer = std::make_shared<MFMailComposeViewControllerSub>();
        // The composer gets a bare pointer to the link, which stays alive through the screen's
        // `mailLink`.
        composer->setMailComposeDelegate(raw->mailLink.get());
        composer->setToRecipients(storedAddresses());
        composer->setSubject(request.subject);
        // A file for which mailMimeType gives no type is left out of the mail without a message.
        for (auto const& file : request.attachments) {
            std::string type = outgoing::mailMimeType(file);
            if (!type.empty())
                composer->addAttachment(file, std::move(type), fnd::path::lastPathComponent(file));
        }
        raw->mailLink->show(std::make_shared<svc::MailComposeScreen>(std::move(composer)));
    };
    hooks.alert = [raw](std::string const& title, std::string const& message) {
        raw->showAlert(fnd::localized(title), fnd::localized(message));
    };
    // Only asks. The answer comes later, through sendMailSplit or cancelMailSplit, which pass it
    // to `answerSplit`.
    hooks.askSplit = [raw](std::string const& fileName) {
        auto alert = std::make_shared<ui::AlertView>(fnd::localized("Split e-mail confirmation send"),
                                                     fileName + fnd::localized("big file size to send it from e-mail"),
                                                     raw, fnd::localized("Cancel"),
                                                     std::vector<std::string> { fnd::localized("Ok") });
        alert->show();
    };
    // Both values are taken now and copied into the hook, so gathering an archive's members needs
    // no access to the screen.
    bool const icloud = screen.isIcloud;
    LibraryState const state = screen.libraryState();
    hooks.archiveMembers = [icloud, state](std::string const& record) {
        std::string const name = fnd::path::lastPathComponent(record);
        std::string const bookmark = icloud ? LibraryLocations::getBookmarksURL(name).value_or("")
                                            : LibraryLocations::getLocalBookmarksURL(name);
        return outgoing::zipMembers(record, lib::dataFilesLinkedToBookmark(state, bookmark, true));
    };
    // The run's end clears the queue; the run itself goes on the next turn, outside its own call.
    auto mine = std::make_shared<outgoing::MailRun*>(nullptr);
    // `mine` holds the run's address. It is filled in after construction, as the hooks must exist
    // before the run does. The comparison keeps a run that has been replaced from clearing the
    // queue of its successor.
    hooks.ended = [raw, alive, mine] {
        // The link is tested first, so that `raw` is not touched once the screen has gone.
        if (alive.expired() || raw->mailRun.get() != *mine)
            return;
        raw->splittedArr.clear();
        raw->mainArr.clear();
        raw->currentSending = raw->countToSend = raw->countToSendInit = raw->currentSendingInit = 0;
        // Both tests are repeated, because the screen may go or a new run may take the place
        // between this turn and the next.
        fnd::DispatchQueue::main().async([raw, alive, mine] {
            if (!alive.expired() && raw->mailRun.get() == *mine)
                raw->mailRun.reset();
        });
    };
    auto run = std::make_shared<outgoing::MailRun>(screen.mainArr, settings, outgoing::mailWorkFolder(), hooks);
    *mine = run.get();
    // The run must be stored, and `mine` filled, before `start`: if the run ends within that call,
    // the `ended` hook already compares the two.
    screen.mailRun = run;
    run->start();
}

}

void C::sendMail()
{
    startMailRun(*this, false);
}

// Differs from sendMail only in the flag that asks the run for archives.
void C::sendMailZip()
{
    startMailRun(*this, true);
}

void C::sendMailSplit()
{
    if (auto run = mailRun)
        run->answerSplit(true);
}

void C::cancelMailSplit()
{
    if (auto run = mailRun)
        run->answerSplit(false);
}

// Tells the run that the last composer has gone, so that it may present another. Without a run the
// notification is ignored.
void C::proceedMailSending2(fnd::Notification const&)
{
    if (auto run = mailRun)
        run->composerReleased();
}
