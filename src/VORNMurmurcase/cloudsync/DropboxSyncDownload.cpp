// The download phases of the two-way Dropbox sync: the server's records (phase 2), bookmark files (1) and data
// files (5) that the device lacks, holds empty, or holds with another size.
#include "VORNMurmurcase/cloudsync/DropboxSync.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "services/DropboxApi.h"

namespace cloudsync {

namespace {

using svc::DropboxError;

// Suffix of the temporary file that a download writes beside its target. "talk.m4a" arrives as
// "talk.m4a.download" and gets its own name by a rename inside the same folder.
constexpr std::string_view kEnding = ".download";
constexpr std::size_t kNameMax = 255;   // bytes of one name on the file systems the library lives on

// Walks the text one sequence at a time: the lead byte gives the length, then the following bytes
// are checked. An empty text counts as valid.
bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        auto const b = static_cast<unsigned char>(s[i]);
        // A length of 0 marks a byte that cannot begin a sequence: the continuation bytes 80 to
        // BF, C0 and C1, which could only start overlong forms, and F5 upwards.
        std::size_t const n = b < 0x80 ? 1 : b >= 0xc2 && b < 0xe0 ? 2 : (b >> 4) == 0xe ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 0;
        // Tested before the following bytes are read, so a sequence cut off at the end of the text
        // is refused without reading past it.
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        // Four lead bytes allow only part of the usual range in their second byte. This refuses
        // overlong forms (E0 80 80), surrogates (ED A0 80) and values above U+10FFFF (F4 90 80
        // 80). For a one-byte sequence b1 is b itself and no case matches.
        auto const b1 = static_cast<unsigned char>(s[i + (n > 1 ? 1 : 0)]);
        if ((b == 0xe0 && b1 < 0xa0) || (b == 0xed && b1 >= 0xa0) || (b == 0xf0 && b1 < 0x90) || (b == 0xf4 && b1 >= 0x90))
            return false;
        i += n;
    }
    return true;
}

// A server text in a log line: control characters and stray bytes as \xNN.
std::string printable(std::string_view s)
{
    std::string out;
    // Decided once for the whole text. In valid UTF-8 an "é" stays readable, but one malformed
    // byte anywhere turns it into \xC3\xA9, along with every other byte from 0x80 up.
    bool const utf8 = isUtf8(s);
    for (char c : s) {
        auto const b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || (b >= 0x80 && !utf8))
            out += fnd::stringWithFormat("\\x%02X", unsigned(b));
        else
            out += c;
    }
    return out;
}

// Returns 0 for a missing path or a folder as well as for an empty file, so callers cannot tell
// these apart. A symbolic link gives the size of its target.
std::int64_t regularSize(std::string const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::int64_t(st.st_size);
}

// The name must be longer than the ending, so a file called just ".download" does not match:
// nothing would be left of its name.
bool endsWithDownload(std::string_view name)
{
    return name.size() > kEnding.size() && name.substr(name.size() - kEnding.size()) == kEnding;
}

// Leads from the temporary back to the final path. Only one ending is taken off, so
// "a.download.download" becomes "a.download", and a path without the ending comes back unchanged.
std::string withoutEnding(std::string const& path)
{
    return endsWithDownload(path) ? path.substr(0, path.size() - kEnding.size()) : path;
}

}

// --- Names ----------------------------------------------------------------------------------------------------

std::string downloadSizeText(std::int64_t bytes)
{
    // The units are decimal and the limit belongs to the smaller one: 1,000,000 bytes give
    // "1000.00 Kb", 1,500,000 give "1.50 Mb".
    float const b = float(bytes);
    if (bytes <= 1'000'000)
        return fnd::stringWithFormat("%0.2f Kb", b / 1000.0f);
    return fnd::stringWithFormat("%0.2f Mb", b / 1000000.0f);
}

// The category is the first folder of the server path: "/Work/talk.m4a" gives "Work", and so does
// a file deeper below it. "/talk.m4a" has no folder and gives the localized "Uncategorized".
std::string serverCategory(std::string const& serverPath)
{
    std::string_view rest = serverPath;
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    auto const slash = rest.find('/');
    if (slash == std::string_view::npos)
        return fnd::localized("Uncategorized");
    return std::string(rest.substr(0, slash));
}

// The test a server name must pass before it becomes part of a local path. In the record phase
// examineDownload puts the category through it too.
bool isSafeServerName(std::string const& name)
{
    // The temporary's name has to fit as well: 255 bytes less the 9 of ".download" leave at most
    // 246 for the name itself.
    if (!fnd::isSafeFileName(name) || name.size() + kEnding.size() > kNameMax || !isUtf8(name))
        return false;
    // Control characters are valid one-byte UTF-8, so the check above lets them through and they
    // are refused here.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Builds the index anew from the folder, keyed by collation key, so that names the locale holds
// equal meet even when their bytes differ.
void DropboxLocalNames::read(std::string const& folder)
{
    m_byKey.clear();
    for (auto const& name : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {}))
        m_byKey.emplace(fnd::Locale::collationKey(name), name);
    // Set even when the folder could not be listed. Such a folder counts as empty and is not read
    // again for each entry.
    m_read = true;
}

// Keeps the index in step with a file just put in place. A later server entry with an equal name
// is then treated as a conflict with that file, not as new.
void DropboxLocalNames::add(std::string const& name)
{
    m_byKey.emplace(fnd::Locale::collationKey(name), name);
}

// Dropping the read mark makes the next examineDownload list the folder again. This is needed
// between phases, as each has its own folder.
void DropboxLocalNames::clear()
{
    m_byKey.clear();
    m_read = false;
}

// Returns the name as the local folder spells it, which may differ from the one asked for. Callers
// build the path from the result, so the existing file is replaced and no second one appears
// beside it.
std::optional<std::string> DropboxLocalNames::find(std::string const& name) const
{
    auto it = m_byKey.find(fnd::Locale::collationKey(name));
    if (it == m_byKey.end())
        return std::nullopt;
    return it->second;
}

// --- Examining the entries ------------------------------------------------------------------------------------

void DropboxSync::removeStaleDownloads()
{
    // Every "<name>.download" in these folders is one of ours, left by a download that never ended in place.
    std::string const root = m_sync.localFolder();
    for (auto const& folder : { root, fnd::path::appendingPathComponent(root, "Bookmarks"),
                                fnd::path::appendingPathComponent(root, "Bookmarks/Data") }) {
        for (auto const& name : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {})) {
            std::string const path = fnd::path::appendingPathComponent(folder, name);
            struct stat st {};
            // lstat does not follow links, so a symbolic link or a folder with this ending stays.
            if (endsWithDownload(name) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(path.c_str());
        }
    }
}

// Follows the running phase, so stateFileEN must be set before the call. Values other than 1 and 5
// give the top folder, where the records are.
std::string DropboxSync::downloadFolder() const
{
    std::string const root = m_sync.localFolder();
    if (m_f.stateFileEN == 1)
        return fnd::path::appendingPathComponent(root, "Bookmarks");
    if (m_f.stateFileEN == 5)
        return fnd::path::appendingPathComponent(root, "Bookmarks/Data");
    return root;
}

void DropboxSync::beginDownloadPhase(int phase, std::vector<Remote> files)
{
    // Set first, because the step called at the end returns without doing anything when
    // stateFileEN is not its own phase.
    m_f.stateFileEN = phase;
    m_remote = std::move(files);
    m_f.countToSendInit = std::int64_t(m_remote.size());
    m_f.currentSendingInit = 0;
    m_f.mainArr.clear();
    for (auto const& r : m_remote)
        m_f.mainArr.push_back(r.path);
    // The names of the previous phase's folder must not answer for this one. examineDownload reads
    // the new folder on its first entry.
    m_localNames.clear();
    if (phase == 2)
        checkForLocalPresentFileToDownloadAudio2();
    else if (phase == 1)
        checkForLocalPresentFileToDownloadBookmark2();
    else
        checkForLocalPresentFileToDownloadData2();
}

void DropboxSync::checkForLocalPresentFileToDownloadAudio2()
{
    if (m_f.stateFileEN == 2)
        examineDownload();
}

void DropboxSync::checkForLocalPresentFileToDownloadBookmark2()
{
    if (m_f.stateFileEN == 1)
        examineDownload();
}

void DropboxSync::checkForLocalPresentFileToDownloadData2()
{
    if (m_f.stateFileEN == 5)
        examineDownload();
}

// True only when a download screen is set, so callers may use m_down after a true result without
// testing it again.
bool DropboxSync::listShows(std::string const& category)
{
    if (!m_down)
        return false;
    std::string const shown = m_down->shownCategory();
    return fnd::Locale::compare(shown, fnd::localized("All")) == 0 || fnd::Locale::compare(shown, category) == 0;
}

void DropboxSync::examineDownload()
{
    int const phase = m_f.stateFileEN;
    std::string const folder = downloadFolder();
    if (!m_localNames.isRead())
        m_localNames.read(folder);
    // Entries that need nothing (equal, skipped for all, unusable names) are passed in this loop, not by recursion.
    for (;;) {
        auto const at = m_f.currentSendingInit;
        // Also covers an empty listing: position 0 of 0 files ends the phase at once.
        if (at < 0 || at >= std::int64_t(m_remote.size())) {
            endDownloadPhase(phase);
            return;
        }
        Remote const entry = m_remote[std::size_t(at)];
        std::string const name = fnd::path::lastPathComponent(entry.path);
        std::string const category = phase == 2 ? serverCategory(entry.path) : std::string();
        bool pass = false;
        if (!isSafeServerName(name) || (phase == 2 && !isSafeServerName(category))) {
            m_sync.log("Dropbox sync: the server file " + printable(entry.path)
                       + " is passed over: its name cannot be a local file name");
            pass = true;
        } else if (m_down && m_down->awaitsDeletion(entry.path)) {
            m_sync.log("Dropbox sync: the server file " + printable(entry.path)
                       + " is passed over: it waits to be deleted");
            pass = true;
        } else if (auto local = m_localNames.find(name)) {
            std::string const localPath = fnd::path::appendingPathComponent(folder, *local);
            std::int64_t const size = regularSize(localPath);
            // A local record without a category counts as "Uncategorized", the same text
            // serverCategory gives for a file at the top of the server folder, so the two match.
            auto const sameCategory = [&] {
                std::string c = m_screen.categoryOfFile(*local);
                return fnd::Locale::compare(c.empty() ? fnd::localized("Uncategorized") : c, category) == 0;
            };
            m_conflictPath = localPath;
            // An empty local file is filled without a prompt. An empty record whose category
            // differs from the server's goes on to the size comparison instead and is handled like
            // any other conflict.
            if (size == 0 && (phase != 2 || sameCategory())) {
                if (phase == 2 && listShows(category))
                    m_down->reloadList(false);
                // The file was there before, so newRecord is false and a failed download does not
                // take the record off the list.
                download(localPath + std::string(kEnding), false);
                return;
            }
            // Size is the only measure of difference: with 1,200 bytes on both sides the entry
            // passes, whatever the contents.
            if (size != entry.size) {
                if (isOverDownloadAll) {
                    overwriteSubDownload();
                    return;
                }
                if (!isSkipDownloadAll) {
                    askDownload(name, size, entry.size);
                    return;
                }
                // "Skip for all" passes later entries without going through skipDownload, so the
                // mark that method sets has to be set here too.
                if (phase == 1)
                    noteUnsettledBookmarkFile();
            }
            pass = true;   // equal sizes, or skipped for all
        }
        // Reached with pass still false only when no local name equals the server's.
        if (!pass) {
            downloadNewFile(name, category);
            return;
        }
        // The last entry ends the phase without a step forward: with 3 files the walk stops at
        // position 2.
        if (at + 1 >= m_f.countToSendInit) {
            endDownloadPhase(phase);
            return;
        }
        ++m_f.currentSendingInit;
    }
}

// Continues the walk after an entry that was settled by a prompt or a finished download. Once the
// phase is over, stateFileEN is no longer 2, 1 or 5 and a late call does nothing.
void DropboxSync::advanceDownload()
{
    int const phase = m_f.stateFileEN;
    if (phase != 2 && phase != 1 && phase != 5)
        return;
    if (m_f.currentSendingInit + 1 < m_f.countToSendInit) {
        ++m_f.currentSendingInit;
        examineDownload();
        return;
    }
    endDownloadPhase(phase);
}

void DropboxSync::endDownloadPhase(int phase)
{
    // The answers given "for all" hold for one phase only; the next one asks again.
    isOverDownloadAll = isSkipDownloadAll = false;
    m_localNames.clear();
    m_remote.clear();
    if (phase == 5) {
        // Set once a data file has been downloaded. Without one the clean-up is left out.
        if (needToCheckData)
            checkForDBDataFilePresent();
        m_transfer.stopSendingControls(false);
        return;
    }
    // The walk's state is reset before the next upload phase starts, since that phase works with
    // the same fields. -1 matches no download phase.
    m_f.stateFileEN = -1;
    m_screen.setTitle("");
    m_f.countToSendInit = 0;
    m_f.currentSendingInit = 0;
    m_f.mainArr.clear();
    m_f.sendingIndex = -1;
    if (phase == 2)
        syncUploadStartBookmarks2();
    else
        syncUploadStartData2();
}

// --- Downloading ----------------------------------------------------------------------------------------------

void DropboxSync::downloadNewFile(std::string const& name, std::string const& category)
{
    std::string const folder = downloadFolder();
    if (!fnd::FileManager::isDirectory(folder))
        fnd::FileManager::createDirectory(folder);   // a library without bookmarks yet
    std::string const path = fnd::path::appendingPathComponent(folder, name);
    // Passed on as newRecord, so that a download that fails or is cancelled takes the entry made
    // below off the list again.
    bool const record = m_f.stateFileEN == 2;
    if (record && m_down) {
        // The record is listed before its data arrives; its row shows the download.
        m_down->addCategory2(category);
        m_down->importTrackToCategory(path, category);
        if (listShows(category))
            m_down->reloadList(true);
    }
    download(path + std::string(kEnding), record);
}

void DropboxSync::overwriteSubDownload()
{
    // The local file the entry was found equal to by name is the one replaced (its category stays).
    if (m_f.stateFileEN == 2 && m_f.currentSendingInit < std::int64_t(m_remote.size())
        && listShows(serverCategory(m_remote[std::size_t(m_f.currentSendingInit)].path)))
        m_down->reloadList(false);
    download(m_conflictPath + std::string(kEnding), false);
}

void DropboxSync::askDownload(std::string const& name, std::int64_t localSize, std::int64_t serverSize)
{
    int const phase = m_f.stateFileEN;
    if (!m_down) {
        m_sync.log("Dropbox sync: " + printable(name) + " differs from the server's and is left as it is");
        skipDownload();
        return;
    }
    char const* text = phase == 2 ? "The recording with the same name exists on your iOS device. What would you like "
                                    "to do with the recording?"
                       : phase == 1 ? "The bookmark file with the same name exists on your iOS device. What would you "
                                      "like to do with the bookmark file?"
                                    : "The data file with the same name exists on your iOS device. What would you like "
                                      "to do with the data file file?";
    std::string const title = fnd::stringWithFormat(phase == 2 ? "%@-%@" : "%@ - %@", name, fnd::localized(text));
    std::string const message =
        fnd::stringWithFormat("%@ %@\n%@ %@", fnd::localized("Local file size:"), downloadSizeText(localSize),
                              fnd::localized("Server file size:"), downloadSizeText(serverSize));
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    // Each download raises the serial, so an answer that comes after a newer download has begun no
    // longer matches and is dropped.
    std::uint64_t const serial = m_downloadSerial;
    m_down->askWithAlert(title, message,
                         { fnd::localized("Overwrite"), fnd::localized("Skip"), fnd::localized("Overwrite for all"),
                           fnd::localized("Skip for all") },
                         [weak, serial, phase](std::size_t button) {
                             auto self = weak.lock();
                             if (!self || !self->answerIsDue(serial, phase))
                                 return;
                             if (button == 2)
                                 self->isOverDownloadAll = true;
                             if (button == 3)
                                 self->isSkipDownloadAll = true;
                             // The buttons are numbered in the order given above: 0 and 2
                             // overwrite, 1 and 3 skip.
                             if (button % 2 == 0)
                                 self->overwriteDownload();
                             else
                                 self->skipDownload();
                         });
}

// Asks once more before the local file is replaced. Later entries under "Overwrite for all" go
// straight to overwriteSubDownload and do not pass here. An answer other than the first button
// skips the entry.
void DropboxSync::overwriteDownload()
{
    int const phase = m_f.stateFileEN;
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    std::uint64_t const serial = m_downloadSerial;
    m_screen.askUser(fnd::localized("Title overwrite from dropbox"), { fnd::localized("YES"), fnd::localized("NO") },
                     [weak, serial, phase](std::size_t button) {
                         auto self = weak.lock();
                         if (!self || !self->answerIsDue(serial, phase))
                             return;
                         if (button == 0)
                             self->overwriteSubDownload();
                         else
                             self->skipDownload();
                     });
}

void DropboxSync::skipDownload()
{
    // Marked before the walk goes on, because the clean-up at the sync's end depends on it.
    if (m_f.stateFileEN == 1)
        noteUnsettledBookmarkFile();
    advanceDownload();
}

// Fetches the current entry into the temporary file. The file at the final path stays untouched
// until downloadingHasFinishedOk renames the temporary over it.
void DropboxSync::download(std::string const& temporary, bool newRecord)
{
    auto client = api();
    std::int64_t const at = m_f.currentSendingInit;
    if (!client || at < 0 || at >= std::int64_t(m_remote.size())) {
        // downloadNewFile has already listed the record, so the entry must go when the download
        // cannot even start.
        if (newRecord && m_down)
            m_down->forgetImportedTrack(withoutEnding(temporary));
        endSync();
        if (!client)
            m_screen.showLoginAlert();
        return;
    }
    // Makes callbacks of earlier downloads void: after a step from 4 to 5, a late result or
    // progress report carrying 4 returns at its serial test.
    std::uint64_t const serial = ++m_downloadSerial;
    // Stays empty for bookmark and data files, whose progress then shows in the title only.
    std::string const recordPath = m_f.stateFileEN == 2 ? withoutEnding(temporary) : std::string();
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    // The temporary is our own: a leftover one is replaced.
    m_transfer.addDownloadTask(client->download(
        m_remote[std::size_t(at)].path, temporary, true,
        [weak, serial, temporary, newRecord](std::optional<svc::DropboxMetadata> const& done, DropboxError const& e) {
            auto self = weak.lock();
            if (!self || self->m_downloadSerial != serial)
                return;
            if (done) {
                self->downloadingHasFinishedOk(temporary, newRecord);
            } else if (e.systemCode == DropboxError::kCancelled) {
                if (newRecord && self->m_down)
                    self->m_down->forgetImportedTrack(withoutEnding(temporary));
                // The stop of the sync has ended it already; another cancel ends it here.
                if (self->m_f.isSyncingDrBox)
                    self->m_transfer.stopSendingControls(true);
            } else {
                self->downloadFailed(temporary, newRecord, e.description);
            }
        },
        [weak, serial, recordPath](std::int64_t, std::int64_t written, std::int64_t expected) {
            auto self = weak.lock();
            if (!self || self->m_downloadSerial != serial)
                return;
            std::string const text = fnd::stringWithFormat("%d%@", DropboxTransfer::percent(written, expected), "%");
            self->m_screen.setTitle(text);
            if (!recordPath.empty() && self->m_down)
                self->m_down->showRowProgress(recordPath, text);
        }));
}

void DropboxSync::downloadFailed(std::string const& temporary, bool newRecord, std::string const& message)
{
    // A record imported for this download goes again: no row or map entry without its file.
    if (newRecord && m_down)
        m_down->forgetImportedTrack(withoutEnding(temporary));
    // A failure ends the whole sync: the walk does not go on to the next entry.
    m_transfer.freeResources();
    m_transfer.stopSendingControls(false);
    // The text is passed as an argument, so a percent sign in it is not taken for a format.
    m_transfer.showErrorMessage(fnd::stringWithFormat("%@", message), "");
}

bool DropboxSync::placeDownloadedFile(std::string const& temporary, std::string const& finalPath,
                                      std::string& failure)
{
    std::string const name = fnd::path::lastPathComponent(finalPath);
    struct stat st {};
    // lstat judges the path itself, so a symbolic link in the temporary's place is not accepted as
    // the download.
    if (::lstat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = fnd::stringWithFormat("%@: %@", name, fnd::localized("the downloaded file is missing"));
        return false;
    }
    // Renamed over the old file: it goes only once the new one is there.
    if (::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno and so the reason shown to the user.
        int const error = errno;
        ::unlink(temporary.c_str());
        failure = fnd::stringWithFormat("%@: %@ (%@)", name, fnd::localized("the downloaded file could not be put in place"),
                                        std::strerror(error));
        return false;
    }
    return true;
}

void DropboxSync::downloadingHasFinishedOk(std::string const& temporary, bool newRecord)
{
    m_transfer.freeDownloadResources();
    int const phase = m_f.stateFileEN;
    if (!m_f.isSyncingDrBox || (phase != 2 && phase != 1 && phase != 5)) {
        ::unlink(temporary.c_str());   // stopped meanwhile: nothing is put in place
        return;
    }
    if (phase == 5)
        needToCheckData = true;
    std::string const finalPath = withoutEnding(temporary);
    std::string const name = fnd::path::lastPathComponent(finalPath);
    // Must be asked before the rename, after which the final path exists in either case. The
    // orphan check below depends on it.
    bool const existed = fnd::FileManager::exists(finalPath);
    std::string failure;
    if (!placeDownloadedFile(temporary, finalPath, failure)) {
        downloadFailed(temporary, newRecord, failure);
        return;
    }
    m_localNames.add(name);
    if (phase == 2 && m_down) {
        // Taken from the local library, not from the server path, since an overwritten record
        // keeps the category it has on the device.
        std::string category = m_screen.categoryOfFile(name);
        if (category.empty())
            category = fnd::localized("Uncategorized");
        if (listShows(category) && m_down->refreshPlacedTrack(finalPath))
            m_down->reloadList(true);
    }
    if (phase == 1 && m_down)
        m_down->reloadList(true);   // the record's row shows that it has bookmarks
    // Only a bookmark file new to the device gets the orphan check. That method moves the walk on
    // itself, hence the return: a second advanceDownload would pass over an entry.
    if (phase == 1 && !existed) {
        checkForDBfilePresent(finalPath);
        return;
    }
    advanceDownload();
}

void DropboxSync::checkForDBfilePresent(std::string const& bookmarkPath)
{
    // A bookmark file is named after its record plus one extension: "talk.m4a.ext" belongs to the
    // record "talk.m4a" in the top folder.
    std::string const record = fnd::path::deletingPathExtension(fnd::path::lastPathComponent(bookmarkPath));
    if (!fnd::FileManager::exists(fnd::path::appendingPathComponent(m_sync.localFolder(), record))) {
        // The linked files are collected while the local bookmark file still exists, as the list
        // comes from that file, so this must stay ahead of the removal. The callback is empty: the
        // walk does not wait for the server's deletions.
        deleteDBfiles(m_sync.dataFilesLinkedToBookmark(bookmarkPath, false), [] {});
        fnd::FileManager::remove(bookmarkPath);
        m_localNames.clear();   // read again for the next entry
    }
    advanceDownload();
}

}
