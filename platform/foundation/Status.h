#pragma once
#include <string>

namespace fnd {

// What went wrong in a lower layer, for the screen that started the work to report.
// `code` is an errno value where the failure came from the system, else 0 or a layer's own code.
struct Status {
    bool ok = true;
    int code = 0;
    std::string message;

    static Status success() { return {}; }
    static Status failure(std::string message, int code = 0) { return { false, code, std::move(message) }; }
    static Status fromErrno(std::string const& what, int err);

    explicit operator bool() const { return ok; }
};

}
