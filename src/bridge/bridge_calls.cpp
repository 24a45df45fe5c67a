#include "bridge/bridge_calls.h"

void shut_out_calls() {
    close_gate();
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) take_own_lock(session_at(i).lock);
    take_own_lock(token_lock());
}

void let_in_calls() {
    give_own_lock(token_lock());
    for (CK_ULONG i = BRIDGE_MAX_SESSIONS; i > 0; --i) give_own_lock(session_at(i - 1).lock);
    open_gate();
}

void let_in_calls_in_child() {
    reset_own_lock(token_lock());
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) reset_own_lock(session_at(i).lock);
    reset_gate();
}
