/*
 * Turns an errno value into a failed Status with readable text.
 */
#include "foundation/Status.h"

#include <cstring>

namespace fnd {

Status Status::fromErrno(std::string const& what, int err)
{
    return { false, err, what + ": " + std::strerror(err) };
}

}
