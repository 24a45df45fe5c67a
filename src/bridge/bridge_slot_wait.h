#pragma once

#include <cstdint>

#include "cryptoki.h"

// The bridge's blocking C_WaitForSlotEvent. The token's wait never returns,
// since its slot has no events; hosts that watch slots in a thread of their
// own end that wait by calling C_Finalize (NSS cancels its wait for token
// events this way), so the bridge waits on its own instead.

// wait_until_finalized blocks until the next successful C_Finalize, whenever
// the wait began (before C_Initialize too), and then gives
// CKR_CRYPTOKI_NOT_INITIALIZED. It holds none of the bridge's call locks
// while it waits, allocates nothing, and leaves a thread cancelled in the
// wait without a lock held.
[[nodiscard]] CK_RV wait_until_finalized();

// release_waiters ends every wait under way; C_Finalize calls it once it
// has finalised the token.
void release_waiters();

// The slot's event, which a removal or an insertion of the token posts
// (bridge_token_presence.h): one event at most is pending, and it is
// reported once. post_slot_event posts it and wakes the waiters of
// wait_for_slot_event; forget_slot_event drops a pending one (C_Initialize).
void post_slot_event();
void forget_slot_event();

// finalizations counts the C_Finalize calls that have released the
// waiters, for a wait to note when its call arrives.
[[nodiscard]] std::uint64_t finalizations();

// wait_for_slot_event is the harness's blocking wait: it blocks like
// wait_until_finalized, until a C_Finalize after `begun` (finalizations at
// the call's arrival, so that one that comes while the call is on its way
// to the wait ends it), and also ends when the slot's event is pending,
// giving CKR_OK; with `take` it takes the event, so that no other wait
// reports it (a waiter that finds it taken by another waits on), without
// it leaves the event pending. take_slot_event is the same without
// waiting: it tells whether the event is pending, and with `take` takes it.
[[nodiscard]] CK_RV wait_for_slot_event(bool take, std::uint64_t begun);
[[nodiscard]] bool take_slot_event(bool take);

// slot_wait_before_fork, slot_wait_after_fork_in_parent and
// slot_wait_after_fork_in_child keep the waiters' record whole across a
// fork; the child, in which no thread waits, starts with a fresh one.
void slot_wait_before_fork();
void slot_wait_after_fork_in_parent();
void slot_wait_after_fork_in_child();
