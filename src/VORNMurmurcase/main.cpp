// The recorder app's entry point.
#include <cstdio>

#include "foundation/RunLoop.h"

int main(int, char**)
{
    std::puts("murmurcase: the window is not there yet.");
    return 0;
}
