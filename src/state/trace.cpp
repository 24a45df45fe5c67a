#include "state/trace.h"

#include <cstdio>

#if !defined(_WIN32)
#include <errno.h>

#include "base/sigpipe_held.h"
#endif

namespace {

void write_line(const char* text) {
    std::printf("Quorbellane: %s\n", text);
    // Flushed at once so that the line reaches a pipe even if the caller
    // never returns control to the C library (a crash, _exit, a blocked wait).
    std::fflush(stdout);
}

#if !defined(_WIN32)

// The line is written with SIGPIPE held back (base/sigpipe_held.h), and
// errno is left as the host had it.
[[gnu::noinline]] void write_line_without_sigpipe(const char* text) {
    const int hostErrno = errno;
    with_sigpipe_held([text] {
        errno = 0;
        write_line(text);
        return errno == EPIPE;
    });
    errno = hostErrno;
}

#endif

}  // namespace

void write_trace_line(const char* text) {
#if defined(_WIN32)
    // Windows has no SIGPIPE: a write to a pipe without a reader just fails.
    write_line(text);
#else
    write_line_without_sigpipe(text);
#endif
}
