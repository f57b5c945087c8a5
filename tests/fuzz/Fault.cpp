/*
 * Prints the failed property, then aborts so fuzzers see a crash.
 */
#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

[[noreturn]] void fuzz::fault(const char* what)
{
    std::fprintf(stderr, "fuzz target fault: %s\n", what);
    std::abort();
}
