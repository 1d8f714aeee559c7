/*
 * Gives the process one private directory, made on first use, and writes files into it. A failed
 * creation, open or write aborts the process, so callers get no error to check.
 */
#include "FuzzInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fuzz {

std::string const& scratchFolder()
{
    // Never destroyed: the exit handler that removes it runs after the static destructors.
    static std::string const* folder = [] {
        char const* tmp = std::getenv("TMPDIR");
        auto* path = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-fuzz-XXXXXX");
        // Replaces the trailing X characters in place, so the stored string becomes the real
        // folder name.
        if (!::mkdtemp(path->data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(*folder); });
        return path;
    }();
    return *folder;
}

std::string writeScratch(char const* name, std::uint8_t const* data, std::size_t size)
{
    std::string path = scratchFolder() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    // One write may take fewer bytes than asked, so the rest is sent again from `done`.
    while (done < size) {
        auto n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += std::size_t(n);
    }
    ::close(fd);
    return path;
}

}
