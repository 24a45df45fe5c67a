#include "bridge/bridge_calls.h"

void shut_out_calls() {
    close_gate();
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) take_os_lock(session_at(i).lock);
    take_os_lock(token_lock());
}

namespace {

void give_os_locks() {
    give_os_lock(token_lock());
    for (CK_ULONG i = BRIDGE_MAX_SESSIONS; i > 0; --i) give_os_lock(session_at(i - 1).lock);
}

}  // namespace

void let_in_calls() {
    give_os_locks();
    open_gate();
}

#if !defined(_WIN32)
void let_in_calls_in_child() {
    give_os_locks();
    open_gate_in_child();
}
#endif
