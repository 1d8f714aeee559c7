/*
 * Drives the mails of a run as a chain of callbacks. start picks either one mail with all files or
 * one record after another; each record passes through withArchive and mailFile, which show a
 * composer, put the split question or cut the file. The run then waits: composerFinished notes
 * whether it may go on, and composerReleased moves it to the next part or record. Every way out
 * leads to end, which removes the files made and tells the owner once.
 */
#include "VORNMurmurcase/export/MailRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include "VORNMurmurcase/export/MailParts.h"
#include "foundation/Locale.h"

namespace outgoing {

namespace {

std::string lastComponent(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No size is given for anything but a readable regular file, so callers use the result as an
// existence check too.
std::optional<std::uint64_t> sizeOf(std::string const& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    return std::uint64_t(st.st_size);
}

// "splitNum" -1 (no size chosen) sends every record whole, one mail each.
bool splittingSet(MailRunSettings const& s) { return s.chunkSize != kNoSplitting && s.splitNum != -1; }

}

MailRun::MailRun(std::vector<std::string> records, MailRunSettings settings, std::string workFolder,
                 MailRunHooks hooks)
    : m_records(std::move(records)), m_settings(settings), m_folder(std::move(workFolder)), m_hooks(std::move(hooks))
{
}

MailRun::~MailRun()
{
    *m_alive = false;
    // Destroying a run that is still going removes its files and calls the ended hook as well.
    if (!m_over)
        end();
}

void MailRun::start()
{
    // An empty queue or an unreadable first record ends the run without an alert.
    if (m_records.empty() || !sizeOf(m_records[0]))
        return end();
    if (!m_hooks.canSendMail()) {
        m_hooks.alert("Failure", "Your device doesn't support the composer sheet");
        return end();
    }
    if (m_settings.chunkSize == kNoSplitting)
        return mailAllAtOnce();
    // The split question can come up for the first record only; next passes false for the later
    // ones.
    mailRecord(0, true);
}

void MailRun::withArchive(std::size_t index, std::function<void(std::string const&)> then)
{
    // Without archives the record itself is handed on at once. It is not put in m_made, so end
    // does not delete the user's file.
    if (!m_settings.archives)
        return then(m_records[index]);
    std::string archive = archivePathFor(m_folder, m_records[index]);
    // Noted before compressing starts, so an archive left incomplete by an error is removed too.
    m_made.push_back(archive);
    auto members = m_hooks.archiveMembers ? m_hooks.archiveMembers(m_records[index])
                                          : std::vector<std::string>{m_records[index]};
    // Compressing may finish after the run is destroyed; the expired pointer tells the callback
    // not to touch `this`.
    std::weak_ptr<bool> alive = m_alive;
    m_zip.compress(archive, std::move(members), [this, alive, archive, then](ZipOutcome const& outcome) {
        if (alive.expired())
            return;
        if (!outcome.ok) {
            m_hooks.alert(outcome.title, outcome.reason);
            return end();
        }
        then(archive);
    });
}

void MailRun::mailRecord(std::size_t index, bool askFirst)
{
    m_record = index;
    withArchive(index, [this, askFirst](std::string const& file) { mailFile(file, askFirst); });
}

void MailRun::mailFile(std::string const& file, bool askFirst)
{
    auto size = sizeOf(file);
    if (!size) {
        m_hooks.alert("Error", lastComponent(file) + fnd::localized("-The file is too big to send it from e-mail"));
        return end();
    }
    m_parts.clear();
    m_part = 0;
    // A file of exactly chunkSize bytes still goes whole.
    if (!splittingSet(m_settings) || *size <= m_settings.chunkSize) {
        m_hooks.compose({lastComponent(file), {file}});
        return;
    }
    if (askFirst) {
        // The run rests here until answerSplit takes the file up again with askFirst false, which
        // leads straight to the cutting.
        m_pending = file;
        m_hooks.askSplit(lastComponent(file));
        return;
    }
    std::uint64_t n = splitFile(file, m_settings.chunkSize, m_folder, m_parts);
    if (n == kSplitUnreadable || n == kSplitNotWritten) {
        m_hooks.alert("Error", lastComponent(file)
                                   + fnd::localized("-The size of chunk for this file is too big to send it from e-mail"));
        return end();
    }
    m_made.insert(m_made.end(), m_parts.begin(), m_parts.end());
    mailNextPart();
}

void MailRun::answerSplit(bool ok)
{
    // A refusal ends the whole run, not just this record, and so does an answer when no question
    // is open.
    if (!ok || m_pending.empty())
        return end();
    std::string file = std::move(m_pending);
    m_pending.clear();
    mailFile(file, false);
}

void MailRun::mailNextPart()
{
    // m_part counts from 0 but the subject from 1: the first of three parts of "a.wav" reads
    // "a.wav.001 1/3".
    m_hooks.compose({partSubject(m_parts[m_part], std::int64_t(m_part + 1), std::int64_t(m_parts.size())),
                     {m_parts[m_part]}});
}

// Collects the files one by one: each step asks withArchive for record i and its callback starts
// step i + 1, so archives are made in sequence and the attachments keep the order of the records.
void MailRun::mailAllAtOnce()
{
    auto files = std::make_shared<std::vector<std::string>>();
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [this, files, step](std::size_t i) {
        if (i == m_records.size()) {
            // Points at the last record, so that next finds nothing more and ends the run after
            // this one mail.
            m_record = m_records.size() - 1;
            m_hooks.compose({std::to_string(m_records.size()) + fnd::localized("Audio files"), *files});
            *step = nullptr;
            return;
        }
        withArchive(i, [files, step, i](std::string const& file) {
            files->push_back(file);
            (*step)(i + 1);
        });
    };
    (*step)(0);
}

void MailRun::composerFinished(MailResult result)
{
    switch (result) {
    case MailResult::Saved:
    case MailResult::Sent:
        // Only a mark: the next composer waits for composerReleased, which must come after this
        // call.
        m_continue = true;
        return;
    case MailResult::Cancelled:
        return end();
    case MailResult::Failed:
        m_hooks.alert("Mail failed", "The email message was not saved or queued, possibly due to an error");
        return end();
    case MailResult::Other:
        m_hooks.alert("Mail failed", "Mail not sent");
        return end();
    }
}

void MailRun::composerReleased()
{
    if (m_over || !m_continue)
        return;
    m_continue = false;
    next();
}

void MailRun::next()
{
    // With three parts m_part goes 0, 1, 2; after the last one the next record is taken.
    if (!m_parts.empty() && m_part + 1 < m_parts.size()) {
        ++m_part;
        return mailNextPart();
    }
    m_parts.clear();
    if (m_record + 1 < m_records.size())
        return mailRecord(m_record + 1, false);
    end();
}

void MailRun::end()
{
    if (m_over)
        return;
    // Set before the ended hook runs, so a call back into end from there does nothing.
    m_over = true;
    for (auto const& path : m_made)
        ::unlink(path.c_str());
    m_made.clear();
    m_parts.clear();
    if (m_hooks.ended)
        m_hooks.ended();
}

}
