#include "bridge/bridge_locks.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h makes CreateMutex a macro for CreateMutexA; here it is only the
// field of CK_C_INITIALIZE_ARGS.
#undef CreateMutex
#else
#include <pthread.h>
#include <sched.h>
#include <time.h>
#endif

constinit std::atomic<LockKind> lockKind{LockKind::os};

namespace {

struct ApplicationMutexFunctions {
    CK_CREATEMUTEX create;
    CK_DESTROYMUTEX destroy;
    CK_LOCKMUTEX lock;
    CK_UNLOCKMUTEX unlock;
};

// Changed with every call shut out; read by calls under the gate.
constinit ApplicationMutexFunctions application = {};

#if defined(_WIN32)
SRWLOCK gate = SRWLOCK_INIT;
SRWLOCK lifecycle = SRWLOCK_INIT;
void gate_enter() { AcquireSRWLockShared(&gate); }
void gate_leave() { ReleaseSRWLockShared(&gate); }
void gate_close() { AcquireSRWLockExclusive(&gate); }
void gate_open() { ReleaseSRWLockExclusive(&gate); }
void lifecycle_take() { AcquireSRWLockExclusive(&lifecycle); }
void lifecycle_give() { ReleaseSRWLockExclusive(&lifecycle); }
void cpu_relax() { YieldProcessor(); }
void yield_cpu() { SwitchToThread(); }
void pause_a_while(unsigned) { Sleep(1); }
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
void gate_enter() { pthread_rwlock_rdlock(&gate); }
void gate_leave() { pthread_rwlock_unlock(&gate); }
void gate_close() { pthread_rwlock_wrlock(&gate); }
void gate_open() { pthread_rwlock_unlock(&gate); }
void lifecycle_take() { pthread_mutex_lock(&lifecycle); }
void lifecycle_give() { pthread_mutex_unlock(&lifecycle); }
void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}
void yield_cpu() { sched_yield(); }
// Sleeps of 1 µs, doubling up to 1 ms.
void pause_a_while(unsigned round) {
    const long nanoseconds = 1000L << (round < 10 ? round : 10);
    const timespec interval = {0, nanoseconds};
    nanosleep(&interval, nullptr);
}
#endif

constexpr unsigned SPINS = 64;
constexpr unsigned YIELDS = 16;

}  // namespace

void wait_for_word_lock(WordLock& lock) {
    for (unsigned round = 0;; ++round) {
        // Look without writing until the lock seems free, so that waiters do
        // not pull its line from the holder's core.
        if (lock.taken.load(std::memory_order_relaxed) == 0 &&
            lock.taken.exchange(1, std::memory_order_acquire) == 0) {
            return;
        }
        if (round < SPINS) {
            cpu_relax();
        } else if (round < SPINS + YIELDS) {
            yield_cpu();
        } else {
            pause_a_while(round - SPINS - YIELDS);
        }
    }
}

CK_RV take_lock_slowly(BridgeLock& lock, BridgeLock& fallback, HeldLock& held) {
    for (;;) {
        if (take_os_kind(lock, held)) return CKR_OK;
        if (lockKind.load(std::memory_order_acquire) == LockKind::os) continue;
        gate_enter();
        if (lockKind.load(std::memory_order_acquire) != LockKind::application) {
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

void give_back_application_lock(const HeldLock& held) {
    (void)application.unlock(held.lock->mutex);
    gate_leave();
}

CK_RV take_inner(const HeldLock& outer, BridgeLock& lock, HeldLock& inner) {
    if (outer.kind == LockKind::os) {
        take_word_lock(lock.os);
    } else if (CK_RV rv = application.lock(lock.mutex); rv != CKR_OK) {
        return rv;
    }
    inner = {outer.kind, &lock};
    return CKR_OK;
}

void give_back_inner(const HeldLock& inner) {
    if (inner.kind == LockKind::os) {
        give_word_lock(inner.lock->os);
    } else {
        (void)application.unlock(inner.lock->mutex);
    }
}

void lifecycle_lock() { lifecycle_take(); }
void lifecycle_unlock() { lifecycle_give(); }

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

void use_application_mutexes(const CK_C_INITIALIZE_ARGS& args) {
    application = {args.CreateMutex, args.DestroyMutex, args.LockMutex, args.UnlockMutex};
}

void set_lock_kind(LockKind chosen) { lockKind.store(chosen, std::memory_order_release); }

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
