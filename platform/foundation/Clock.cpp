#include "foundation/Clock.h"

#include <chrono>

namespace fnd {

double SteadyClock::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}
