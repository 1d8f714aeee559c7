// The watch extension's entry point.
#include <cstdio>

int main(int, char**)
{
    std::puts("murmurcase-watch: the watch screens are not there yet.");
    return 0;
}
