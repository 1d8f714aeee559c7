#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace benchsupport {

// A fake server in a child process of its own, so that the memory this process measures is its own work's.
// `start` runs in the child: it starts the server, keeps it in `keep`, and answers the text the parent gets
// (its addresses). The child lives until this object dies (or this process does). Make it while this process
// has no other threads.
class ChildServer {
public:
    explicit ChildServer(std::function<std::string(std::shared_ptr<void>& keep)> start)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            std::abort();
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid < 0)
            std::abort();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(up[0]);
            ::close(down[1]);
            std::shared_ptr<void> keep;
            std::string const text = start(keep);
            for (std::size_t done = 0; done < text.size();) {
                ssize_t n = ::write(up[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += std::size_t(n);
            }
            ::close(up[1]);
            char c;
            while (::read(down[0], &c, 1) > 0) {
            }
            ::_exit(0);   // the server's threads go with the process
        }
        ::close(up[1]);
        ::close(down[0]);
        m_down = down[1];
        char buffer[512];
        ssize_t n;
        while ((n = ::read(up[0], buffer, sizeof buffer)) > 0)
            m_text.append(buffer, std::size_t(n));
        ::close(up[0]);
    }
    ~ChildServer()
    {
        ::close(m_down);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    ChildServer(ChildServer const&) = delete;
    ChildServer& operator=(ChildServer const&) = delete;

    std::string const& text() const { return m_text; }

private:
    pid_t m_pid = -1;
    int m_down = -1;
    std::string m_text;
};

}
