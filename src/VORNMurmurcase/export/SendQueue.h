#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The send queue's rules: the preferred method as it acts, what each way of sending logs and counts, the rows of
// the send method chooser, the checked records in row order, the progress title, and the bookmark files and data
// files a Dropbox export adds. Pure functions; the main screen applies them. Any thread.
namespace sendq {

// Ways of sending: the send method codes 1 to 9 of "SenderPreffered", then the two reached only through the
// chooser, and the chooser's "Cancel".
enum class SendChoice {
    Mail = 1,
    Ftp,
    Http,
    SoundCloud,
    GoogleDrive,
    Dropbox,
    SkyDrive,
    Box,
    Evernote,
    PhotoAlbum,
    OpenIn,
    Cancel,
};

// Where a send came from: the single-record send (the row menu, the share button, a send button), the edit-mode
// toolbar, or a chooser row.
enum class Entry { Record, Toolbar, Chooser };

// A stored "SenderPreffered" as it acts: 0 (ask) for any value outside 1 to 9.
int preferredSendMethod(std::int64_t stored);
// The usage event a send logs before its queue is built; none for "Cancel".
std::optional<std::string> sendEvent(SendChoice choice, Entry from);
// Whether the send sets countToSendInit to the queue's length and currentSendingInit to 0. E-mail counts only
// when dispatched by the preferred method; the chooser leaves that to the mail flow.
bool countsQueue(SendChoice choice, Entry from);

// The chooser's rows in order: title (a localisation key) and what it starts.
struct ChooserRow {
    char const* title;
    SendChoice choice;
};
std::vector<ChooserRow> chooserRows(bool leaveOutDropbox, bool offerOpenIn);

// The rows whose check mark is "YES", ascending, bounded by the record count.
std::vector<std::size_t> checkedRows(std::vector<std::string> const& checks, std::size_t recordCount);

// The percentage of a file sent, truncated, within 0 to 100 (0 for an empty file).
int percentSent(std::uint64_t sent, std::uint64_t total);
// The progress title: "42%" for a run of one entry, else "2/5-42%" (current is 0-based).
std::string progressTitle(std::int64_t current, std::int64_t count, int percent);

// Appends to the queue, for each entry already in it and in its order, its bookmark file and that file's data
// files as `linked` lists them (bookmark file first; nullopt: no bookmark file). `bookmarkFileOf` gives a record
// name's bookmark file. Only files named safely inside `bookmarksFolder` (the bookmark file) or its "Data" folder
// (the notes and photos) join; nothing joins while `hasDataFolder` is false.
void appendBookmarksAndData(std::vector<std::string>& queue, std::string const& bookmarksFolder, bool hasDataFolder,
                            std::function<std::string(std::string const& recordName)> const& bookmarkFileOf,
                            std::function<std::optional<std::vector<std::string>>(std::string const&)> const& linked);

}
