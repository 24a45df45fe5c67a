// The bridge's locks. Two kinds serve the calls: the operating system's
// locks, and the application's mutex functions when C_Initialize was given
// all four without CKF_OS_LOCKING_OK. C_Initialize chooses the kind and
// C_Finalize gives the OS's back, each with every call shut out (shut_out),
// so the kind never changes under a call that holds or waits for a lock.
//
// Every BridgeLock has an OS lock, there from the library's load. Under the
// application's kind it has the application's mutex too, created for this
// initialisation, and a call holds the gate as a reader besides, so that
// C_Finalize can wait for every such call before it destroys the mutexes:
// the gate is the bridge's own, as it must order C_Initialize itself, when
// no mutex of the application exists yet.
#pragma once

#include <atomic>
#include <cstdint>

#include "cryptoki.h"

enum class LockKind : unsigned char { os, application };

// WordLock: the bridge's lock of the OS's kind, one word, taken with one
// atomic exchange and given back with one store, so that a call pays one
// atomic operation for it and no call into the C library. A call that finds
// it taken waits in wait_for_word_lock: it spins a little, then yields its
// CPU, then sleeps between looks. What holds a lock is short: another call
// on the same session, or C_Initialize, C_Finalize or a fork shutting the
// calls out.
struct WordLock {
    std::atomic<uint32_t> taken;
};

void wait_for_word_lock(WordLock& lock);

inline void take_word_lock(WordLock& lock) {
    if (lock.taken.exchange(1, std::memory_order_acquire) != 0) wait_for_word_lock(lock);
}

inline void give_word_lock(WordLock& lock) { lock.taken.store(0, std::memory_order_release); }

struct BridgeLock {
    WordLock os;
    // Whether `mutex` is the application's mutex of this initialisation.
    // The mutex is an opaque value of the application's, null included, so
    // whether one exists is a flag of its own. Written with every call shut
    // out or, for a session's lock, under the token lock before the session
    // is handed out; read under the gate.
    std::atomic<bool> hasMutex;
    CK_VOID_PTR mutex;
};

#define BRIDGE_LOCK_INITIALIZER {{0}, false, nullptr}

// A lock a call holds: of which kind, and which one.
struct HeldLock {
    LockKind kind;
    BridgeLock* lock;
};

// The kind a call takes. A call reads it before it takes a lock and again
// once it holds one: C_Initialize and C_Finalize change it only with every
// call shut out, so a call that still sees its kind holds the right lock.
extern std::atomic<LockKind> lockKind;

[[nodiscard]] CK_RV take_lock_slowly(BridgeLock& lock, BridgeLock& fallback, HeldLock& held);
void give_back_application_lock(const HeldLock& held);

// take_lock takes `lock`, or under the application's kind `fallback` when
// `lock` has no mutex of the application, and gives CKR_OK, or the error of
// the application's LockMutex, in which case nothing is held. give_back
// releases what take_lock took; a failing UnlockMutex is not reported: the
// call it ends has run, and its answer says what it did.
// take_os_kind takes lock's word while the OS's kind is in use, and tells
// whether it holds it: not when the application's kind is in use, or
// C_Initialize chose it while this call waited.
[[nodiscard]] inline bool take_os_kind(BridgeLock& lock, HeldLock& held) {
    if (lockKind.load(std::memory_order_acquire) != LockKind::os) return false;
    take_word_lock(lock.os);
    if (lockKind.load(std::memory_order_acquire) == LockKind::os) {
        held = {LockKind::os, &lock};
        return true;
    }
    give_word_lock(lock.os);
    return false;
}

[[nodiscard]] inline CK_RV take_lock(BridgeLock& lock, BridgeLock& fallback, HeldLock& held) {
    if (take_os_kind(lock, held)) return CKR_OK;
    return take_lock_slowly(lock, fallback, held);
}

inline void give_back(const HeldLock& held) {
    if (held.kind == LockKind::application) {
        give_back_application_lock(held);
    } else if (held.lock != nullptr) {
        give_word_lock(held.lock->os);
    }
}

// take_inner takes a second lock of the same kind inside `outer`, and
// give_back_inner releases it; the order of two locks is always a session's
// first, then the token's.
[[nodiscard]] CK_RV take_inner(const HeldLock& outer, BridgeLock& lock, HeldLock& inner);
void give_back_inner(const HeldLock& inner);

// current_lock_kind is the kind a call that holds no lock would take now.
[[nodiscard]] inline LockKind current_lock_kind() { return lockKind.load(std::memory_order_acquire); }

// take_for_reading is take_lock for a call that reads nothing a lock
// guards: under the OS's kind it takes no lock at all (held.lock is null),
// under the application's it takes `lock`, since every call is made under
// the application's mutexes. give_back releases it.
[[nodiscard]] inline CK_RV take_for_reading(BridgeLock& lock, HeldLock& held) {
    if (lockKind.load(std::memory_order_acquire) == LockKind::os) {
        held = {LockKind::os, nullptr};
        return CKR_OK;
    }
    return take_lock_slowly(lock, lock, held);
}

// lifecycle_lock / lifecycle_unlock take an OS mutex of its own, held by
// C_Initialize, C_Finalize and a fork, so that one of them runs at a time.
void lifecycle_lock();
void lifecycle_unlock();

// close_gate / open_gate hold the gate as its writer: every call under the
// application's kind has left, and none enters until open_gate.
// take_os_lock / give_os_lock take and release a lock's OS lock alone.
// Together they shut every call out (bridge_calls.h, shut_out_calls).
void close_gate();
void open_gate();
// open_gate_in_child opens a gate closed before a fork, in the child.
void open_gate_in_child();
inline void take_os_lock(BridgeLock& lock) { take_word_lock(lock.os); }
inline void give_os_lock(BridgeLock& lock) { give_word_lock(lock.os); }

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
