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

#if defined(_WIN32)
SRWLOCK osLock = SRWLOCK_INIT;
void os_lock() { AcquireSRWLockExclusive(&osLock); }
void os_unlock() { ReleaseSRWLockExclusive(&osLock); }
#else
pthread_mutex_t osLock = PTHREAD_MUTEX_INITIALIZER;
void os_lock() { pthread_mutex_lock(&osLock); }
void os_unlock() { pthread_mutex_unlock(&osLock); }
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
    os_lock();
    return CKR_OK;
}

void bridge_unlock() {
    if (application.inUse) {
        (void)application.unlock(application.mutex);
    } else {
        os_unlock();
    }
}

void lifecycle_lock() { os_lock(); }
void lifecycle_unlock() { os_unlock(); }

#if !defined(_WIN32)

namespace {

// Whether lock_before_fork holds the application's mutex.
constinit bool forkHoldsApplicationMutex = false;

}  // namespace

// With OS locking the lifecycle lock is the call lock as well.
void lock_before_fork() {
    os_lock();
    forkHoldsApplicationMutex = application.inUse && application.lock(application.mutex) == CKR_OK;
}

void lock_after_fork_in_parent() {
    if (forkHoldsApplicationMutex) (void)application.unlock(application.mutex);
    forkHoldsApplicationMutex = false;
    os_unlock();
}

// The child runs only the thread that forked, which holds osLock.
void lock_after_fork_in_child() {
    application = {};
    forkHoldsApplicationMutex = false;
    os_unlock();
}

#endif
