#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cloudsync {

// "%0.2f Kb" of bytes / 1000 up to 1,000,000 bytes, else "%0.2f Mb" of bytes / 1,000,000 (single precision).
std::string downloadSizeText(std::int64_t bytes);
// The folder a server record lies in below the app folder ("/Work/Old/Rec3.mp3" gives "Work"); the localized
// "Uncategorized" for a record at the top.
std::string serverCategory(std::string const& serverPath);
// A name from the server may become a local file name (or category): a safe path component of valid UTF-8 without
// control characters, short enough for the file system together with the ".download" ending.
bool isSafeServerName(std::string const& name);

// The local names of a download phase's folder by their collation key, the first the folder lists for each key;
// kept current as downloaded files are put in place.
class DropboxLocalNames {
public:
    void read(std::string const& folder);
    void add(std::string const& name);
    void clear();
    bool isRead() const { return m_read; }
    // The local name equal to `name` under the locale-aware equality.
    std::optional<std::string> find(std::string const& name) const;

private:
    std::unordered_map<std::string, std::string> m_byKey;   // collation key -> the first name with it
    bool m_read = false;
};

// What the download phases ask of the record list and its category map. Main thread.
class DropboxDownloadScreen {
public:
    virtual ~DropboxDownloadScreen() = default;
    // The category the list shows (the localized "All" for every record).
    virtual std::string shownCategory() = 0;
    // Makes sure the map has the category (a reserved name is not taken) and stores the map either way.
    virtual void addCategory2(std::string const& category) = 0;
    // The record enters the map under the category and the shown list, with the size it has on disk now.
    virtual void importTrackToCategory(std::string const& path, std::string const& category) = 0;
    // A record imported for a download that did not end in place leaves the list and the stored map again.
    virtual void forgetImportedTrack(std::string const& path) = 0;
    // Reloads and re-sorts the list; with `reselect` the selected row is chosen again, without animation.
    virtual void reloadList(bool reselect) = 0;
    // The record's row shows the text in its time label; nothing when the list does not hold it.
    virtual void showRowProgress(std::string const& path, std::string const& text) = 0;
    // The listed record of this path takes its size and duration from the file and is no longer being recorded;
    // false when the list does not hold it.
    virtual bool refreshPlacedTrack(std::string const& path) = 0;
    // The server path waits in the deletion queue (its record went to the bin meanwhile): it is not brought back.
    virtual bool awaitsDeletion(std::string const& serverPath) = 0;
    // An alert with a title, a message and these buttons; `answer` gets the pressed button's index.
    virtual void askWithAlert(std::string const& title, std::string const& message,
                              std::vector<std::string> const& buttons, std::function<void(std::size_t)> answer) = 0;
};

}
