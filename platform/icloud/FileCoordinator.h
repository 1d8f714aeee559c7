#pragma once
#include <functional>
#include <string>

#include "foundation/Status.h"

// Coordinated access to items of the ubiquity container. Writers of one item take turns across threads and
// processes (the "devices" sharing the container): each holds an exclusive lock file for the item, kept in
// <container>/.coordination, while its accessor runs. Any thread; the accessor runs on the calling thread.
namespace icloud {

class FileCoordinator {
public:
    enum class WritingOptions { None, ForDeleting, ForMoving, ForMerging, ForReplacing };

    FileCoordinator() = default;   // without a file presenter

    // Runs `accessor` with the URL to write at once no other coordinated writer of `url` runs. Fails, without
    // running the accessor, when the lock cannot be taken (no container, unwritable container).
    fnd::Status coordinateWritingItemAtURL(std::string const& url, WritingOptions options,
                                           std::function<void(std::string const& newURL)> const& accessor);
};

}
