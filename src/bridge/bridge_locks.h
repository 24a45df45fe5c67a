// The bridge's locks. Two kinds serve the calls: the bridge's own locks,
// built on the CPU's atomic operations and the operating system's scheduler,
// and the application's mutex functions when C_Initialize was given all four
// without CKF_OS_LOCKING_OK. C_Initialize chooses the kind and C_Finalize
// gives the bridge's own back, each with every call shut out
// (bridge_calls.h, shut_out_calls), so the kind never changes under a call
// that holds or waits for a lock.
//
// Every BridgeLock has a lock of its own, there from the library's load.
// Under the application's kind it has the application's mutex too, created
// for this initialisation, and a call holds the gate as a reader besides, so
// that C_Finalize can wait for every such call before it destroys the
// mutexes: the gate is the bridge's own, as it must order C_Initialize
// itself, when no mutex of the application exists yet.
#pragma once

#include <atomic>
#include <cstdint>

#include "cryptoki.h"

enum class LockKind : unsigned char { os, application };

// TicketLock: the bridge's own lock, two words in one line: a call takes a
// ticket with one atomic addition and holds the lock when its ticket is
// served; it gives the lock back with one store. A call pays one atomic
// operation for it and no call into the C library, and waiters are served
// in the order they came, so that C_Finalize, C_CloseAllSessions and a
// fork, which take every session's lock, are not starved by a thread that
// calls on its session without a pause. A call that must wait spins a
// little, then yields its CPU, then sleeps briefly between looks
// (wait_for_ticket).
struct TicketLock {
    std::atomic<uint32_t> next;
    std::atomic<uint32_t> serving;
};

// Out of line and cold, so that the fast path stays small enough to be
// inlined into every call.
[[gnu::noinline, gnu::cold]] void wait_for_ticket(TicketLock& lock, uint32_t ticket);

// back_off is one step of every wait of the bridge's own for another
// thread: a spin for the first rounds, then a yield of the CPU, then brief
// sleeps. `round` counts the steps from 0.
void back_off(unsigned round);

[[gnu::always_inline]] inline void take_ticket_lock(TicketLock& lock) {
    const uint32_t ticket = lock.next.fetch_add(1, std::memory_order_relaxed);
    if (lock.serving.load(std::memory_order_acquire) != ticket) wait_for_ticket(lock, ticket);
}

// Only the holder writes `serving`.
[[gnu::always_inline]] inline void give_ticket_lock(TicketLock& lock) {
    lock.serving.store(lock.serving.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

struct BridgeLock {
    TicketLock own;
    // Whether `mutex` is the application's mutex of this initialisation.
    // The mutex is an opaque value of the application's, null included, so
    // whether one exists is a flag of its own. Written with every call shut
    // out or, for a session's lock, under the token lock before the session
    // is handed out; read under the gate.
    std::atomic<bool> hasMutex;
    CK_VOID_PTR mutex;
};

#define BRIDGE_LOCK_INITIALIZER {{0, 0}, false, nullptr}

// A lock a call holds: of which kind, and which one.
struct HeldLock {
    LockKind kind;
    BridgeLock* lock;
};

// The kind a call takes. A call reads it before it takes a lock and again
// once it holds one: C_Initialize and C_Finalize change it only with every
// call shut out, so a call that still sees its kind holds the right lock.
extern std::atomic<LockKind> lockKind;

// take_own_kind takes lock's own lock while the bridge's own kind is in
// use, and tells whether it holds it: not when the application's kind is in
// use, or C_Initialize chose it while this call waited.
[[nodiscard, gnu::always_inline]] inline bool take_own_kind(BridgeLock& lock, HeldLock& held) {
    if (lockKind.load(std::memory_order_acquire) != LockKind::os) return false;
    take_ticket_lock(lock.own);
    if (lockKind.load(std::memory_order_acquire) == LockKind::os) {
        held = {LockKind::os, &lock};
        return true;
    }
    give_ticket_lock(lock.own);
    return false;
}

[[nodiscard, gnu::noinline]] CK_RV take_lock_slowly(BridgeLock& lock, BridgeLock& fallback, HeldLock& held);
[[gnu::noinline]] void give_back_application_lock(const HeldLock& held);

// take_lock takes `lock`, or under the application's kind `fallback` when
// `lock` has no mutex of the application, and gives CKR_OK, or the error of
// the application's LockMutex, in which case nothing is held. give_back
// releases what take_lock took; a failing UnlockMutex is not reported: the
// call it ends has run, and its answer says what it did.
[[nodiscard, gnu::always_inline]] inline CK_RV take_lock(BridgeLock& lock, BridgeLock& fallback, HeldLock& held) {
    if (take_own_kind(lock, held)) return CKR_OK;
    return take_lock_slowly(lock, fallback, held);
}

[[gnu::always_inline]] inline void give_back(const HeldLock& held) {
    if (held.kind == LockKind::application) {
        give_back_application_lock(held);
    } else if (held.lock != nullptr) {
        give_ticket_lock(held.lock->own);
    }
}

// take_for_reading is take_lock for a call that reads nothing a lock
// guards: under the bridge's own kind it takes no lock at all (held.lock is
// null), under the application's it takes `lock`, since every call is made
// under the application's mutexes. give_back releases it.
[[nodiscard]] inline CK_RV take_for_reading(BridgeLock& lock, HeldLock& held) {
    if (lockKind.load(std::memory_order_acquire) == LockKind::os) {
        held = {LockKind::os, nullptr};
        return CKR_OK;
    }
    return take_lock_slowly(lock, lock, held);
}

// take_inner takes a second lock of the same kind inside `outer`, and
// give_back_inner releases it; the order of two locks is always a session's
// first, then the token's.
[[nodiscard]] CK_RV take_inner(const HeldLock& outer, BridgeLock& lock, HeldLock& inner);
void give_back_inner(const HeldLock& inner);

// current_lock_kind is the kind a call that holds no lock would take now.
[[nodiscard]] inline LockKind current_lock_kind() { return lockKind.load(std::memory_order_acquire); }

// lifecycle_lock / lifecycle_unlock take an OS mutex of its own, held by
// C_Initialize, C_Finalize and a fork, so that one of them runs at a time.
void lifecycle_lock();
void lifecycle_unlock();

// close_gate / open_gate hold the gate as its writer: every call under the
// application's kind has left, and none enters until open_gate. The writer
// is one at a time, under the lifecycle lock. take_own_lock / give_own_lock
// take and release a lock's own lock alone. Together they shut every call
// out (bridge_calls.h, shut_out_calls). reset_own_lock and reset_gate make
// a lock and the gate free in a forked child: the tickets that the parent's
// other threads had taken, and their counts at the gate, are the state of
// threads the child does not have.
void close_gate();
void open_gate();
void reset_own_lock(BridgeLock& lock);
void reset_gate();
inline void take_own_lock(BridgeLock& lock) { take_ticket_lock(lock.own); }
inline void give_own_lock(BridgeLock& lock) { give_ticket_lock(lock.own); }

// use_application_mutexes adopts the application's mutex functions, and
// set_lock_kind makes the calls take the given kind from now on. create_mutex
// gives `lock` a mutex of the application's, or answers the error of its
// CreateMutex with nothing changed. drop_mutex destroys a lock's mutex, if
// it has one; a failing DestroyMutex is not reported, since the bridge never
// uses that mutex again. forget_mutex forgets a lock's mutex without calling
// the application (a forked child, which cannot know what its functions do
// after a fork), and forget_application_mutexes the functions. All with
// every call shut out, but create_mutex, which C_OpenSession calls under
// the token lock for the lock of a session it is about to hand out.
void use_application_mutexes(const CK_C_INITIALIZE_ARGS& args);
void set_lock_kind(LockKind kind);
[[nodiscard]] CK_RV create_mutex(BridgeLock& lock);
void drop_mutex(BridgeLock& lock);
void forget_mutex(BridgeLock& lock);
void forget_application_mutexes();

// lock_application_mutex and unlock_application_mutex call the
// application's LockMutex and UnlockMutex on a lock's mutex directly: for
// C_Finalize, which shuts every call out and then takes the token's mutex
// as every call does.
[[nodiscard]] CK_RV lock_application_mutex(BridgeLock& lock);
void unlock_application_mutex(BridgeLock& lock);
