#include "bridge/bridge_fork.h"

#if !defined(_WIN32)

#include <pthread.h>

#include "bridge/bridge_calls.h"
#include "bridge/bridge_slot_wait.h"

namespace {

constinit bool watching = false;

void before_fork() {
    lifecycle_lock();
    shut_out_calls();
    slot_wait_before_fork();
}

void in_parent() {
    slot_wait_after_fork_in_parent();
    let_in_calls();
    lifecycle_unlock();
}

// The child runs only the thread that forked, which holds every lock, so it
// lets the calls in itself once it has forgotten the parent's bridge: the
// token finalised, no session open, and none of the application's mutexes,
// whose functions it cannot know to work after a fork. A child is told to
// call C_Initialize before anything else. The C library removes these
// handlers when the bridge is unloaded.
void in_child() {
    slot_wait_after_fork_in_child();
    (void)finalize_library(bridge_token(), nullptr);
    forget_bridge_sessions();
    forget_mutex(token_lock());
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) forget_mutex(session_at(i).lock);
    forget_application_mutexes();
    set_lock_kind(LockKind::os);
    let_in_calls_in_child();
    lifecycle_unlock();
}

}  // namespace

void watch_for_fork() {
    if (watching) return;
    watching = pthread_atfork(before_fork, in_parent, in_child) == 0;
}

#else

void watch_for_fork() {}

#endif
