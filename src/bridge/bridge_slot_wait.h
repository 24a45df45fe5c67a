#pragma once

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

// slot_wait_before_fork, slot_wait_after_fork_in_parent and
// slot_wait_after_fork_in_child keep the waiters' record whole across a
// fork; the child, in which no thread waits, starts with a fresh one.
void slot_wait_before_fork();
void slot_wait_after_fork_in_parent();
void slot_wait_after_fork_in_child();
