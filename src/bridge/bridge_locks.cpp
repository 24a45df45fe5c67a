#include "bridge/bridge_locks.h"

namespace {

struct ApplicationMutexFunctions {
    CK_CREATEMUTEX create;
    CK_DESTROYMUTEX destroy;
    CK_LOCKMUTEX lock;
    CK_UNLOCKMUTEX unlock;
};

// Changed with every call shut out; read by calls under the gate.
constinit ApplicationMutexFunctions application = {};

// The kind a call takes. A call reads it before it takes a lock and again
// once it holds one: C_Initialize and C_Finalize change it only with every
// call shut out, so a call that still sees its kind holds the right lock.
constinit std::atomic<LockKind> kind{LockKind::os};

#if defined(_WIN32)
SRWLOCK gate = SRWLOCK_INIT;
SRWLOCK lifecycle = SRWLOCK_INIT;
void os_lock(OsLock& lock) { AcquireSRWLockExclusive(&lock); }
void os_unlock(OsLock& lock) { ReleaseSRWLockExclusive(&lock); }
void gate_enter() { AcquireSRWLockShared(&gate); }
void gate_leave() { ReleaseSRWLockShared(&gate); }
void gate_close() { AcquireSRWLockExclusive(&gate); }
void gate_open() { ReleaseSRWLockExclusive(&gate); }
#else
// A writer that waits keeps new readers out, so C_Finalize is not starved by
// a stream of calls.
#if defined(PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP)
#define GATE_INITIALIZER PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP
#else
#define GATE_INITIALIZER PTHREAD_RWLOCK_INITIALIZER
#endif
pthread_rwlock_t gate = GATE_INITIALIZER;
pthread_mutex_t lifecycle = PTHREAD_MUTEX_INITIALIZER;
void os_lock(OsLock& lock) { pthread_mutex_lock(&lock); }
void os_unlock(OsLock& lock) { pthread_mutex_unlock(&lock); }
void gate_enter() { pthread_rwlock_rdlock(&gate); }
void gate_leave() { pthread_rwlock_unlock(&gate); }
void gate_close() { pthread_rwlock_wrlock(&gate); }
void gate_open() { pthread_rwlock_unlock(&gate); }
#endif

}  // namespace

CK_RV take_lock(BridgeLock& lock, BridgeLock& fallback, HeldLock& held) {
    for (;;) {
        if (kind.load(std::memory_order_acquire) == LockKind::os) {
            os_lock(lock.os);
            if (kind.load(std::memory_order_acquire) == LockKind::os) {
                held = {LockKind::os, &lock};
                return CKR_OK;
            }
            // C_Initialize chose the application's kind while this call
            // waited.
            os_unlock(lock.os);
            continue;
        }
        gate_enter();
        if (kind.load(std::memory_order_acquire) != LockKind::application) {
            // C_Finalize gave the OS's kind back while this call waited.
            gate_leave();
            continue;
        }
        BridgeLock& taken = lock.hasMutex.load(std::memory_order_acquire) ? lock : fallback;
        if (CK_RV rv = application.lock(taken.mutex); rv != CKR_OK) {
            gate_leave();
            return rv;
        }
        held = {LockKind::application, &taken};
        return CKR_OK;
    }
}

void give_back(const HeldLock& held) {
    if (held.kind == LockKind::os) {
        if (held.lock != nullptr) os_unlock(held.lock->os);
        return;
    }
    (void)application.unlock(held.lock->mutex);
    gate_leave();
}

CK_RV take_inner(const HeldLock& outer, BridgeLock& lock, HeldLock& inner) {
    if (outer.kind == LockKind::os) {
        os_lock(lock.os);
    } else if (CK_RV rv = application.lock(lock.mutex); rv != CKR_OK) {
        return rv;
    }
    inner = {outer.kind, &lock};
    return CKR_OK;
}

void give_back_inner(const HeldLock& inner) {
    if (inner.kind == LockKind::os) {
        os_unlock(inner.lock->os);
    } else {
        (void)application.unlock(inner.lock->mutex);
    }
}

CK_RV take_for_reading(BridgeLock& lock, HeldLock& held) {
    if (kind.load(std::memory_order_acquire) == LockKind::os) {
        held = {LockKind::os, nullptr};
        return CKR_OK;
    }
    return take_lock(lock, lock, held);
}

LockKind current_lock_kind() { return kind.load(std::memory_order_acquire); }

void lifecycle_lock() { os_lock(lifecycle); }
void lifecycle_unlock() { os_unlock(lifecycle); }

void close_gate() { gate_close(); }
void open_gate() { gate_open(); }

#if !defined(_WIN32)
// The child's thread is not the writer the parent's gate remembers (a
// thread's ID changes with the fork), so the gate cannot be opened by
// unlocking it; nobody else can hold it in the child, so it starts anew.
void open_gate_in_child() {
    constexpr pthread_rwlock_t Fresh = GATE_INITIALIZER;
    gate = Fresh;
}
#endif
void take_os_lock(BridgeLock& lock) { os_lock(lock.os); }
void give_os_lock(BridgeLock& lock) { os_unlock(lock.os); }

void use_application_mutexes(const CK_C_INITIALIZE_ARGS& args) {
    application = {args.CreateMutex, args.DestroyMutex, args.LockMutex, args.UnlockMutex};
}

void set_lock_kind(LockKind chosen) { kind.store(chosen, std::memory_order_release); }

CK_RV create_mutex(BridgeLock& lock) {
    CK_VOID_PTR mutex = nullptr;
    if (CK_RV rv = application.create(&mutex); rv != CKR_OK) return rv;
    lock.mutex = mutex;
    lock.hasMutex.store(true, std::memory_order_release);
    return CKR_OK;
}

void drop_mutex(BridgeLock& lock) {
    if (!lock.hasMutex.load(std::memory_order_relaxed)) return;
    (void)application.destroy(lock.mutex);
    forget_mutex(lock);
}

void forget_mutex(BridgeLock& lock) {
    lock.hasMutex.store(false, std::memory_order_relaxed);
    lock.mutex = nullptr;
}

void forget_application_mutexes() { application = {}; }

CK_RV lock_application_mutex(BridgeLock& lock) { return application.lock(lock.mutex); }

void unlock_application_mutex(BridgeLock& lock) { (void)application.unlock(lock.mutex); }
