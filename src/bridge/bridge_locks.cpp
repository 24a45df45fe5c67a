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

// The gate: the calls under the application's kind inside it, and whether
// its writer has closed it. A reader counts itself in and then looks at the
// flag, the writer sets the flag and then looks at the count, both in one
// order of all such operations, so either the reader sees the gate closed
// and steps back, or the writer sees the reader and waits for it.
struct Gate {
    std::atomic<uint32_t> readers;
    std::atomic<bool> closed;
};

constinit Gate gate = {};

#if defined(_WIN32)
SRWLOCK lifecycle = SRWLOCK_INIT;
void lifecycle_take() { AcquireSRWLockExclusive(&lifecycle); }
void lifecycle_give() { ReleaseSRWLockExclusive(&lifecycle); }
void cpu_relax() { YieldProcessor(); }
void yield_cpu() { SwitchToThread(); }
void pause_briefly(unsigned) { Sleep(0); }
#else
pthread_mutex_t lifecycle = PTHREAD_MUTEX_INITIALIZER;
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
// Sleeps of 1 µs, doubling up to 64 µs: a waiter served in its turn keeps
// those behind it waiting while it sleeps, so the sleeps stay short.
void pause_briefly(unsigned round) {
    const long nanoseconds = 1000L << (round < 6 ? round : 6);
    const timespec interval = {0, nanoseconds};
    nanosleep(&interval, nullptr);
}
#endif

constexpr unsigned SPINS = 64;
constexpr unsigned YIELDS = 16;

void gate_enter() {
    for (unsigned round = 0;; ++round) {
        if (!gate.closed.load(std::memory_order_seq_cst)) {
            gate.readers.fetch_add(1, std::memory_order_seq_cst);
            if (!gate.closed.load(std::memory_order_seq_cst)) return;
            gate.readers.fetch_sub(1, std::memory_order_seq_cst);
        }
        back_off(round);
    }
}

void gate_leave() { gate.readers.fetch_sub(1, std::memory_order_seq_cst); }

}  // namespace

void back_off(unsigned round) {
    if (round < SPINS) {
        cpu_relax();
    } else if (round < SPINS + YIELDS) {
        yield_cpu();
    } else {
        pause_briefly(round - SPINS - YIELDS);
    }
}

[[gnu::noinline, gnu::cold]] void wait_for_ticket(TicketLock& lock, uint32_t ticket) {
    for (unsigned round = 0; lock.serving.load(std::memory_order_acquire) != ticket; ++round) back_off(round);
}

CK_RV take_lock_slowly(BridgeLock& lock, BridgeLock& fallback, HeldLock& held) {
    for (;;) {
        if (take_own_kind(lock, held)) return CKR_OK;
        if (lockKind.load(std::memory_order_acquire) == LockKind::os) continue;
        gate_enter();
        if (lockKind.load(std::memory_order_acquire) != LockKind::application) {
            // C_Finalize gave the bridge's own kind back while this call
            // waited.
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
        take_ticket_lock(lock.own);
    } else if (CK_RV rv = application.lock(lock.mutex); rv != CKR_OK) {
        return rv;
    }
    inner = {outer.kind, &lock};
    return CKR_OK;
}

void give_back_inner(const HeldLock& inner) {
    if (inner.kind == LockKind::os) {
        give_ticket_lock(inner.lock->own);
    } else {
        (void)application.unlock(inner.lock->mutex);
    }
}

void lifecycle_lock() { lifecycle_take(); }
void lifecycle_unlock() { lifecycle_give(); }

void close_gate() {
    gate.closed.store(true, std::memory_order_seq_cst);
    for (unsigned round = 0; gate.readers.load(std::memory_order_seq_cst) != 0; ++round) back_off(round);
}

void open_gate() { gate.closed.store(false, std::memory_order_seq_cst); }

void reset_own_lock(BridgeLock& lock) {
    lock.own.next.store(0, std::memory_order_relaxed);
    lock.own.serving.store(0, std::memory_order_release);
}

void reset_gate() {
    gate.readers.store(0, std::memory_order_relaxed);
    gate.closed.store(false, std::memory_order_release);
}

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
