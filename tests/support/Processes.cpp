/*
 * Holds the forked children at a common gate, a pipe that carries no bytes: read() blocks until
 * the last write end is closed.
 */
#include "support/Processes.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::vector<int> runAtOnceInChildren(int count, std::function<int(int index)> const& work)
{
    int gate[2];
    if (::pipe(gate) != 0)
        return std::vector<int>(std::size_t(count), -1);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            // The child's own copy of the write end had to be closed first, or read() would not
            // report the end.
            char byte;
            // The gate opens for all at once when the parent closes its end.
            while (::read(gate[0], &byte, 1) > 0) {
            }
            ::_exit(work(i));
        }
        // A failed fork is kept too, so that codes stay in step with indexes.
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> codes;
    for (pid_t child : children) {
        int status = 0;
        bool exited = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
        codes.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

}
