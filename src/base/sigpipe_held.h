// A write to a pipe or socket whose reader has gone raises SIGPIPE in the
// writing thread, and its default action ends the host. Windows has no
// SIGPIPE: a write to such a pipe just fails.
#pragma once

#if !defined(_WIN32)

#include <pthread.h>
#include <signal.h>
#include <time.h>

// with_sigpipe_held runs `write`, which tells whether it failed with EPIPE,
// with SIGPIPE blocked in the calling thread, and takes back a SIGPIPE that
// the write raised before the thread's mask is restored, unless one was
// pending already: that one is the host's, and the write's merges into it.
// The host's handlers are never touched.
template <typename Write>
void with_sigpipe_held(Write write) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t hostMask;
    (void)pthread_sigmask(SIG_BLOCK, &pipeSignal, &hostMask);
    sigset_t pending;
    const bool hostsOwnPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    if (write() && !hostsOwnPending) {
        const timespec noWait = {};
        (void)sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    (void)pthread_sigmask(SIG_SETMASK, &hostMask, nullptr);
}

#endif
