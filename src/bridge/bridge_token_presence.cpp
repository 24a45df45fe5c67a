#include "bridge/bridge_token_presence.h"

#include "bridge/bridge_calls.h"
#include "bridge/bridge_slot_wait.h"

constinit std::atomic<bool> tokenInSlot{true};
constinit std::atomic<bool> slotRemovable{false};

namespace {

// A change of presence, with every call shut out.
template <typename Change>
void with_calls_shut_out(Change change) {
    lifecycle_lock();
    shut_out_calls();
    change();
    let_in_calls();
    lifecycle_unlock();
}

}  // namespace

void reset_token_presence(bool removable) {
    slotRemovable.store(removable, std::memory_order_relaxed);
    tokenInSlot.store(true, std::memory_order_release);
    forget_slot_event();
}

void remove_token_while_shut_out() {
    if (!token_initialized(bridge_token()) || !token_present()) return;
    // The sessions go; nobody is logged in once the next session opens, as
    // after a new load, since the first session to open starts logged out.
    forget_bridge_sessions();
    tokenInSlot.store(false, std::memory_order_release);
    post_slot_event();
}

void remove_token() { with_calls_shut_out(remove_token_while_shut_out); }

void insert_token() {
    with_calls_shut_out([] {
        if (!token_initialized(bridge_token()) || token_present()) return;
        tokenInSlot.store(true, std::memory_order_release);
        post_slot_event();
    });
}
