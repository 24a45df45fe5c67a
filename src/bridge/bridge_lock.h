#pragma once

#include "cryptoki.h"

// The one lock under which the bridge serialises every call: the operating
// system's mutex, or the application's when it supplied mutex functions and
// did not ask for OS locking.

// lock_use_application adopts the application's mutex functions and creates
// the bridge's mutex with them; a failing CreateMutex gives its code and
// leaves the OS mutex in use. lock_use_os goes back to the OS mutex,
// destroying an application mutex if one was in use; a failing DestroyMutex
// is not reported, since C_Finalize has done its work by then and the bridge
// never uses that mutex again. Both are called under lifecycle_lock, without
// the calls' lock.
[[nodiscard]] CK_RV lock_use_application(const CK_C_INITIALIZE_ARGS& args);
void lock_use_os();

// bridge_lock takes the lock of the current kind and gives CKR_OK, or the
// error of the application's LockMutex, in which case nothing is held.
// bridge_unlock releases a lock that bridge_lock took. A failing UnlockMutex
// is not reported either: the call it ends has run, and its answer says what
// it did.
[[nodiscard]] CK_RV bridge_lock();
void bridge_unlock();

// under_lock runs work under the bridge's lock and gives its answer; when
// the lock cannot be taken, work does not run and the lock's error is the
// answer.
template <typename Work>
CK_RV under_lock(Work work) {
    if (CK_RV rv = bridge_lock(); rv != CKR_OK) return rv;
    const CK_RV rv = work();
    bridge_unlock();
    return rv;
}

// lifecycle_lock / lifecycle_unlock take an OS mutex of its own, which
// C_Initialize and C_Finalize hold while they change the kind of lock; it is
// always taken before the calls' lock.
void lifecycle_lock();
void lifecycle_unlock();

// lock_before_fork takes the lifecycle lock and then the calls' lock of the
// current kind, so that no call is under way in the process that forks.
// lock_after_fork_in_parent releases what lock_before_fork took.
// lock_after_fork_in_child starts the child's bridge with fresh OS locks and
// forgets the application's mutex without calling any of its functions: the
// child cannot know what they do after a fork.
void lock_before_fork();
void lock_after_fork_in_parent();
void lock_after_fork_in_child();
