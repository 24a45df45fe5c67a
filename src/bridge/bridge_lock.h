#pragma once

#include "cryptoki.h"

// The one lock under which the bridge serialises every call: the operating
// system's mutex, or the application's when it supplied mutex functions and
// did not ask for OS locking.

// lock_use_application adopts the application's mutex functions and creates
// the bridge's mutex with them; lock_use_os goes back to the OS mutex,
// destroying an application mutex if one was in use. Both are called under
// lifecycle_lock.
[[nodiscard]] CK_RV lock_use_application(const CK_C_INITIALIZE_ARGS& args);
void lock_use_os();

// bridge_lock / bridge_unlock take and release the lock of the current kind.
void bridge_lock();
void bridge_unlock();

// lifecycle_lock / lifecycle_unlock take the OS mutex alone: C_Initialize and
// C_Finalize hold it while they change the kind of lock.
void lifecycle_lock();
void lifecycle_unlock();

// CallLock holds the bridge's lock for the life of one call.
class CallLock {
public:
    CallLock() { bridge_lock(); }
    ~CallLock() { bridge_unlock(); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
};
