#include "foundation/Log.h"

#include <cerrno>
#include <unistd.h>

namespace fnd {

void logLine(std::string const& line)
{
    // One write per line, so lines from several threads never interleave.
    std::string out = line;
    out += '\n';
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

}
