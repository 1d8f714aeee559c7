#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Status.h"

// What the container holds and how its items change: the metadata query over the container's "Documents", and the
// downloaded state of its items. The stand-in keeps, beside ".coordination" in the container:
//   .evicted/<path below the container>    the content of an item that is not on this device (its size is known,
//                                          its own path holds nothing until it is downloaded);
//   .versions/<path below the container>/  one file per unresolved conflicting version of that item.
namespace icloud {

// The layout above, for the stand-in's own files and for tests that play another device.
std::string evictedPath(std::string const& container, std::string const& item);
std::string versionsFolder(std::string const& container, std::string const& item);

// Whether the item's content is on this device: nullopt when the item is not in the container or cannot be read.
std::optional<bool> isDownloaded(std::string const& path);
// Brings an evicted item down: at once, or after the delay a test set (on the main loop). Any thread.
fnd::Status startDownloadingUbiquitousItemAtURL(std::string const& path);
// Tests: seconds before a download lands (0: at once, the default).
void setDownloadDelayForTesting(double seconds);

struct MetadataItem {
    std::string url;                       // the item's path
    std::string name;                      // its last component
    std::int64_t size = 0;
    bool hasUnresolvedConflicts = false;
    bool isDownloaded = false;             // its content was on this device when the query saw it
};

// Every file below the container's "Documents" whose name holds a dot, evicted ones included; symbolic links and
// special files are neither followed nor reported, names that are not UTF-8 are skipped. After start() the query
// posts kDidFinishGathering on the main loop, then kDidUpdate after changes (files created, removed, moved or
// written and closed, attributes, downloads finished, conflicts changed), gathered over at least 0.5 s of the
// main loop's clock. While updates are disabled, changes wait and give one update when they are enabled again.
// Both notifications have the query as their object. start() and stop() on the main thread; the rest any thread.
class MetadataQuery {
public:
    static constexpr char const* kDidFinishGathering = "MetadataQueryDidFinishGathering";
    static constexpr char const* kDidUpdate = "MetadataQueryDidUpdate";
    static constexpr double kCoalescing = 0.5;

    MetadataQuery();
    ~MetadataQuery();
    MetadataQuery(MetadataQuery const&) = delete;
    MetadataQuery& operator=(MetadataQuery const&) = delete;

    // False when no container is offered (signed out).
    bool start();
    void stop();
    bool isStarted() const;

    void disableUpdates();
    void enableUpdates();
    // The results of the latest gathering or update, in path order; a snapshot that later passes do not change.
    std::shared_ptr<std::vector<MetadataItem> const> results() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
