// Whether the token is in its slot, which a fault rule's event changes
// (bridge_fault_rules.h): the bridge's own state, never the token's.
// C_Initialize puts the token in its slot; a removal closes every session
// and leaves the slot empty until an insertion or the next C_Initialize;
// either event is the slot's event for C_WaitForSlotEvent.
#pragma once

#include <atomic>

extern std::atomic<bool> tokenInSlot;
extern std::atomic<bool> slotRemovable;

// token_present tells whether the token is in its slot.
[[nodiscard]] inline bool token_present() { return tokenInSlot.load(std::memory_order_acquire); }

// slot_removable tells whether the rules in force may remove the token, and
// so whether the slot shows CKF_REMOVABLE_DEVICE.
[[nodiscard]] inline bool slot_removable() { return slotRemovable.load(std::memory_order_relaxed); }

// reset_token_presence puts the token in its slot, with no slot event
// pending: C_Initialize, with every call shut out.
void reset_token_presence(bool removable);

// remove_token and insert_token are the events, for a call that holds none
// of the calls' locks: each shuts every call out, so that a call under way
// ends first and the next starts in the new state. A removal closes every
// session; an insertion brings the token back as a new load has it, with
// nobody logged in, no session open and the PIN's retry counter as it was.
// Either one, if it changes anything, is the slot's event. While the bridge
// is not initialised, or the token already as the event would leave it,
// they change nothing.
void remove_token();
void insert_token();

// remove_token_while_shut_out is the removal for C_Initialize, which shuts
// every call out itself.
void remove_token_while_shut_out();
