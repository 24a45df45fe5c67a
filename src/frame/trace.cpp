#include "frame/trace.h"

#include <cstdio>

#include "frame/debug_lookup.h"

void debug_trace(const char* text) {
    if (!debug_requested()) return;
    std::printf("Quorbellane: %s\n", text);
    // Flushed at once so that the line reaches a pipe even if the caller
    // never returns control to the C library (a crash, _exit, a blocked wait).
    std::fflush(stdout);
}
