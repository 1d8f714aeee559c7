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

    // The same for two items at once (a move from one to the other, or one replacing the other): both locks are
    // taken in the order of their lock files' names, so two writers of the same pair never deadlock, whichever
    // URL each names first. The accessor gets the two URLs in the order given. Nothing is posted to any loop.
    fnd::Status coordinateWritingItemAtURL(
        std::string const& url1, WritingOptions options1, std::string const& url2, WritingOptions options2,
        std::function<void(std::string const& newURL1, std::string const& newURL2)> const& accessor);
};

}
