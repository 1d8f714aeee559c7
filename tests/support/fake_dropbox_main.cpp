// A fake Dropbox for end-to-end runs and checks by hand:
//   fake-dropbox --root DIR --token TOKEN [--port N] [--page-size N]
// prints its port on the first line of standard output and serves until standard input closes or a signal ends it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "support/FakeDropbox.h"

int main(int argc, char** argv)
{
    std::string root, token;
    int port = 0, pageSize = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--token")
            token = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--page-size")
            pageSize = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "fake-dropbox: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (root.empty() || token.empty()) {
        std::fprintf(stderr, "usage: fake-dropbox --root DIR --token TOKEN [--port N] [--page-size N]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    testing_support::FakeDropbox fake(root, token);
    if (pageSize > 0)
        fake.setPageSize(pageSize);
    if (!fake.start(port)) {
        std::fprintf(stderr, "fake-dropbox: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("%d\n", fake.port());
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    fake.stop();
    return 0;
}
