#include "bridge/bridge_fork.h"

#if !defined(_WIN32)

#include <pthread.h>

#include "bridge/bridge_lock.h"
#include "bridge/bridge_sessions.h"
#include "bridge/bridge_slot_wait.h"
#include "frame/token_interface.h"

namespace {

constinit bool watching = false;

void before_fork() {
    lock_before_fork();
    slot_wait_before_fork();
}

void in_parent() {
    slot_wait_after_fork_in_parent();
    lock_after_fork_in_parent();
}

// A child is told to call C_Initialize before anything else; the token it
// inherited is finalised for it. The C library removes these handlers when
// the bridge is unloaded.
void in_child() {
    slot_wait_after_fork_in_child();
    lock_after_fork_in_child();
    (void)untraced::C_Finalize(nullptr);
    bridge_forget_sessions();
}

}  // namespace

void watch_for_fork() {
    if (watching) return;
    watching = pthread_atfork(before_fork, in_parent, in_child) == 0;
}

#else

void watch_for_fork() {}

#endif
