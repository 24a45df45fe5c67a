#include "bridge/bridge_lock.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h makes CreateMutex a macro for CreateMutexA; here it is only the
// field of CK_C_INITIALIZE_ARGS.
#undef CreateMutex
#else
#include <pthread.h>
#endif

namespace {

// The OS's locks: one for the calls, one that C_Initialize and C_Finalize
// hold while they change the kind of lock the calls take.
#if defined(_WIN32)
using OsLock = SRWLOCK;
OsLock callLock = SRWLOCK_INIT;
OsLock lifecycle = SRWLOCK_INIT;
void os_lock(OsLock& lock) { AcquireSRWLockExclusive(&lock); }
void os_unlock(OsLock& lock) { ReleaseSRWLockExclusive(&lock); }
#else
using OsLock = pthread_mutex_t;
OsLock callLock = PTHREAD_MUTEX_INITIALIZER;
OsLock lifecycle = PTHREAD_MUTEX_INITIALIZER;
void os_lock(OsLock& lock) { pthread_mutex_lock(&lock); }
void os_unlock(OsLock& lock) { pthread_mutex_unlock(&lock); }
#endif

struct ApplicationMutex {
    // The mutex is an opaque value of the application's, null included, so
    // whether one is in use is a flag of its own.
    bool inUse;
    CK_DESTROYMUTEX destroy;
    CK_LOCKMUTEX lock;
    CK_UNLOCKMUTEX unlock;
    CK_VOID_PTR mutex;
};

// Changed only by C_Initialize and C_Finalize, which the standard lets one
// thread call while no other thread is inside the library, and by the
// child's side of a fork.
constinit ApplicationMutex application = {};

}  // namespace

CK_RV lock_use_application(const CK_C_INITIALIZE_ARGS& args) {
    CK_VOID_PTR mutex = nullptr;
    if (CK_RV rv = args.CreateMutex(&mutex); rv != CKR_OK) return rv;
    application = {true, args.DestroyMutex, args.LockMutex, args.UnlockMutex, mutex};
    return CKR_OK;
}

void lock_use_os() {
    if (application.inUse) (void)application.destroy(application.mutex);
    application = {};
}

CK_RV bridge_lock() {
    if (application.inUse) return application.lock(application.mutex);
    os_lock(callLock);
    return CKR_OK;
}

void bridge_unlock() {
    if (application.inUse) {
        (void)application.unlock(application.mutex);
    } else {
        os_unlock(callLock);
    }
}

void lifecycle_lock() { os_lock(lifecycle); }
void lifecycle_unlock() { os_unlock(lifecycle); }

#if !defined(_WIN32)

namespace {

// Whether lock_before_fork holds the calls' lock: the OS's, or the
// application's unless its LockMutex failed.
constinit bool forkHoldsCallLock = false;

}  // namespace

void lock_before_fork() {
    lifecycle_lock();
    forkHoldsCallLock = bridge_lock() == CKR_OK;
}

void lock_after_fork_in_parent() {
    if (forkHoldsCallLock) bridge_unlock();
    forkHoldsCallLock = false;
    lifecycle_unlock();
}

// The child runs only the thread that forked, which holds the OS's locks.
void lock_after_fork_in_child() {
    if (forkHoldsCallLock && !application.inUse) os_unlock(callLock);
    application = {};
    forkHoldsCallLock = false;
    lifecycle_unlock();
}

#endif
