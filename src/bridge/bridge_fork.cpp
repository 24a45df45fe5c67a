#include "bridge/bridge_fork.h"

#if !defined(_WIN32)

#include <pthread.h>

#include "bridge/bridge_calls.h"
#include "bridge/bridge_harness.h"
#include "bridge/bridge_slot_wait.h"
#include "bridge/bridge_token_presence.h"

namespace {

constinit bool watching = false;

// The harness first, as C_Initialize takes it: the fork waits for the
// harnessed calls under way as for every other.
void before_fork() {
    lock_harness();
    lifecycle_lock();
    shut_out_calls();
    slot_wait_before_fork();
}

void in_parent() {
    slot_wait_after_fork_in_parent();
    let_in_calls();
    lifecycle_unlock();
    unlock_harness();
}

// The child runs only the thread that forked, which holds every lock, so it
// lets the calls in itself once it has forgotten the parent's bridge: the
// token finalised and in its slot, no session open, none of the
// application's mutexes, whose functions it cannot know to work after a
// fork, and no harness. A child is told to call C_Initialize before
// anything else. The C library removes these handlers when the bridge is
// unloaded.
void in_child() {
    slot_wait_after_fork_in_child();
    (void)finalize_library(bridge_token(), nullptr);
    forget_bridge_sessions();
    reset_token_presence(false);
    forget_mutex(token_lock());
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) forget_mutex(session_at(i).lock);
    forget_application_mutexes();
    set_lock_kind(LockKind::os);
    let_in_calls_in_child();
    lifecycle_unlock();
    drop_harness_in_child();
}

}  // namespace

void watch_for_fork() {
    if (watching) return;
    watching = pthread_atfork(before_fork, in_parent, in_child) == 0;
}

#else

void watch_for_fork() {}

#endif
