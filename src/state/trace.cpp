#include "state/trace.h"

#include <cstdio>

#if !defined(_WIN32)
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

namespace {

void write_line(const char* text) {
    std::printf("Quorbellane: %s\n", text);
    // Flushed at once so that the line reaches a pipe even if the caller
    // never returns control to the C library (a crash, _exit, a blocked wait).
    std::fflush(stdout);
}

#if !defined(_WIN32)

// A write to a pipe whose reader has gone raises SIGPIPE in the writing
// thread, and its default action ends the host. So the line is written with
// SIGPIPE blocked in the calling thread, and a SIGPIPE that the write raised
// is taken back before the thread's mask is restored, unless one was pending
// already: that one is the host's, and the write's merges into it. The
// host's handlers are never touched, nor errno.
[[gnu::noinline]] void write_line_without_sigpipe(const char* text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t hostMask;
    (void)pthread_sigmask(SIG_BLOCK, &pipeSignal, &hostMask);
    sigset_t pending;
    const bool hostsOwnPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const int hostErrno = errno;
    errno = 0;
    write_line(text);
    if (errno == EPIPE && !hostsOwnPending) {
        const timespec noWait = {};
        (void)sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    errno = hostErrno;
    (void)pthread_sigmask(SIG_SETMASK, &hostMask, nullptr);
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
