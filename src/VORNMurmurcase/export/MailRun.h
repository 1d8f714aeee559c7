#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/export/ZipPackaging.h"

// One e-mail run over the send queue: records go whole, as archives, or cut into numbered parts after the split
// question, one composer at a time; the next mail starts only once the previous composer has gone. Every archive
// and part file of the run is made in `workFolder` and removed when the run ends, however it ends. Main thread.
namespace outgoing {

enum class MailResult { Cancelled, Saved, Sent, Failed, Other };

struct MailRequest {
    std::string subject;
    std::vector<std::string> attachments;   // full paths; the type goes by mailMimeType
};

struct MailRunHooks {
    std::function<bool()> canSendMail;
    std::function<void(MailRequest const&)> compose;                          // shows one composer
    std::function<void(std::string const& title, std::string const& message)> alert;
    std::function<void(std::string const& fileName)> askSplit;               // "Split e-mail confirmation send"
    std::function<void()> ended;
    // The members of a record's archive (the record first); unset: the record alone.
    std::function<std::vector<std::string>(std::string const& record)> archiveMembers;
};

struct MailRunSettings {
    bool archives = false;
    std::int64_t splitNum = 2;
    std::uint64_t chunkSize = 10'000'000;
};

class MailRun {
public:
    MailRun(std::vector<std::string> records, MailRunSettings settings, std::string workFolder, MailRunHooks hooks);
    ~MailRun();

    void start();
    void answerSplit(bool ok);
    void composerFinished(MailResult result);   // the composer's result
    void composerReleased();                    // the composer has gone
    bool isOver() const { return m_over; }

private:
    void mailRecord(std::size_t index, bool askFirst);
    void mailFile(std::string const& file, bool askFirst);
    void mailNextPart();
    void mailAllAtOnce();
    void next();
    void withArchive(std::size_t index, std::function<void(std::string const&)> then);
    void end();

    std::vector<std::string> m_records;
    MailRunSettings m_settings;
    std::string m_folder;
    MailRunHooks m_hooks;
    std::vector<std::string> m_made;    // archives and parts to remove at the end
    std::vector<std::string> m_parts;   // parts of the file being mailed
    std::string m_pending;              // the file the split question is about
    std::size_t m_record = 0;
    std::size_t m_part = 0;
    bool m_continue = false;
    bool m_over = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ZipWriter m_zip;
};

}
