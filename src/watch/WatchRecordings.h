#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace watch {

struct WatchRecording;

// The recordings kept on the watch: the regular files of one flat folder whose extension is exactly "mp4" or
// "MP4", in the folder's listing order. Lengths come from the files' headers and are kept per name, size and
// modification time, so listing the folder again reads only what changed. Main thread.
class WatchRecordings {
public:
    explicit WatchRecordings(std::string folder) : m_folder(std::move(folder)) {}

    std::string const& folder() const { return m_folder; }
    static bool isRecordingName(std::string const& fileName);
    // Every recording with its length (0 for a file that is no readable audio).
    std::vector<WatchRecording> list();
    // The paths of every recording, for sending them all again.
    std::vector<std::string> paths() const;
    std::string pathOf(std::string const& fileName) const { return m_folder + "/" + fileName; }

private:
    struct Seen {
        std::uint64_t size = 0;
        double modified = 0;
        float duration = 0;
    };
    std::string m_folder;
    std::map<std::string, Seen> m_durations;
};

}
