/*
 * Decides, from values passed in, how a send is named, counted and titled, and which files it
 * carries. Enum switches map a send choice and its entry point to a log event and to the rule for
 * resetting the queue counters, while the numeric helpers clamp their input so that callers need
 * no checks of their own. No state is kept between calls. The one function that changes its
 * argument grows the queue in place, and reads the bookmark lists through callbacks supplied by
 * the caller.
 */
#include "VORNMurmurcase/export/SendQueue.h"

#include <algorithm>

#include "foundation/Path.h"

namespace sendq {

// The range is tested on the 64-bit value before narrowing, so a stored 4294967297 gives 0 instead
// of wrapping round to 1.
int preferredSendMethod(std::int64_t stored)
{
    return stored >= 1 && stored <= 9 ? int(stored) : 0;
}

std::optional<std::string> sendEvent(SendChoice choice, Entry from)
{
    switch (choice) {
    case SendChoice::Mail: return "Send mail";
    case SendChoice::Ftp: return "Send ftp";
    case SendChoice::Http: return "Send http";
    case SendChoice::SoundCloud: return "Send SoundCloud";
    case SendChoice::GoogleDrive: return "Send GoogleDr";
    case SendChoice::Dropbox: return "Send DrBox";
    case SendChoice::SkyDrive: return "Send SkyDr";
    case SendChoice::Box: return "Send Box";
    // The single-record send has always logged this spelling; the reports keep it apart.
    case SendChoice::Evernote: return from == Entry::Record ? "Send Erernote" : "Send Evernote";
    case SendChoice::PhotoAlbum: return "Add Photo album";
    case SendChoice::OpenIn: return "Open In";
    case SendChoice::Cancel: break;
    }
    return std::nullopt;
}

bool countsQueue(SendChoice choice, Entry from)
{
    switch (choice) {
    case SendChoice::Mail: return from != Entry::Chooser;
    case SendChoice::Ftp:
    case SendChoice::Http:
    case SendChoice::OpenIn:
    case SendChoice::Cancel: return false;
    // SoundCloud through PhotoAlbum land here, and so would a newly added choice unless it gets a
    // case above.
    default: return true;
    }
}

std::vector<ChooserRow> chooserRows(bool leaveOutDropbox, bool offerOpenIn)
{
    std::vector<ChooserRow> rows {
        { "By E-mail", SendChoice::Mail },          { "By FTP", SendChoice::Ftp },
        { "By HTTP", SendChoice::Http },            { "By SoundCloud", SendChoice::SoundCloud },
        { "By Google Drive", SendChoice::GoogleDrive }, { "By DropBox", SendChoice::Dropbox },
        { "By SkyDrive", SendChoice::SkyDrive },    { "By Box", SendChoice::Box },
        { "By Evernote", SendChoice::Evernote },    { "By Photo album", SendChoice::PhotoAlbum },
        { "Open In", SendChoice::OpenIn },          { "Cancel", SendChoice::Cancel },
    };
    // Filtering the full list keeps the remaining rows in order, with "Cancel" last whichever
    // options are dropped.
    std::erase_if(rows, [&](ChooserRow const& r) {
        return (leaveOutDropbox && r.choice == SendChoice::Dropbox) || (!offerOpenIn && r.choice == SendChoice::OpenIn);
    });
    return rows;
}

std::vector<std::size_t> checkedRows(std::vector<std::string> const& checks, std::size_t recordCount)
{
    std::vector<std::size_t> rows;
    // The two lists may differ in length; the shorter one bounds the loop, so a returned index is
    // valid in both.
    for (std::size_t i = 0; i < std::min(checks.size(), recordCount); ++i)
        if (checks[i] == "YES")
            rows.push_back(i);
    return rows;
}

int percentSent(std::uint64_t sent, std::uint64_t total)
{
    if (total == 0)
        return 0;
    if (sent >= total)
        return 100;
    // Floating point keeps sent * 100 from overflowing 64 bits. The cast truncates, so 999 of 1000
    // gives 99 and 100 appears only when everything is sent.
    return int(static_cast<long double>(sent) * 100 / static_cast<long double>(total));
}

std::string progressTitle(std::int64_t current, std::int64_t count, int percent)
{
    std::string const p = std::to_string(percent) + "%";
    if (count <= 1)
        return p;
    return std::to_string(current + 1) + "/" + std::to_string(count) + "-" + p;
}

namespace {

// The file lies directly in `folder` under a name that may be a path component.
bool directlyIn(std::string const& path, std::string const& folder)
{
    // The parent must equal the folder exactly, so a file in a subfolder is refused.
    return fnd::path::deletingLastPathComponent(path) == folder && fnd::isSafeFileName(fnd::path::lastPathComponent(path));
}

}

void appendBookmarksAndData(std::vector<std::string>& queue, std::string const& bookmarksFolder, bool hasDataFolder,
                            std::function<std::string(std::string const& recordName)> const& bookmarkFileOf,
                            std::function<std::optional<std::vector<std::string>>(std::string const&)> const& linked)
{
    if (!hasDataFolder)
        return;
    std::string const dataFolder = bookmarksFolder + "/Data";
    // The count is taken before anything is appended, so the added files are not treated as
    // records themselves. Indexing also survives the reallocation that push_back can cause.
    std::size_t const records = queue.size();
    for (std::size_t i = 0; i < records; ++i) {
        std::string const name = fnd::path::lastPathComponent(queue[i]);
        if (!fnd::isSafeFileName(name))
            continue;
        auto files = linked(bookmarkFileOf(name));
        // A bookmark file that is rejected here takes its data files with it.
        if (!files || files->empty() || !directlyIn(files->front(), bookmarksFolder))
            continue;
        queue.push_back(files->front());
        for (std::size_t f = 1; f < files->size(); ++f)
            if (directlyIn((*files)[f], dataFolder))
                queue.push_back((*files)[f]);
    }
}

}
