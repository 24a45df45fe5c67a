#include "bridge/bridge_slot_wait.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

#if defined(_WIN32)
SRWLOCK waitLock = SRWLOCK_INIT;
CONDITION_VARIABLE finalized = CONDITION_VARIABLE_INIT;
#else
pthread_mutex_t waitLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t finalized = PTHREAD_COND_INITIALIZER;
#endif

// How many times C_Finalize has released the waiters. A waiter notes the
// count when it begins and waits until the count moves: a C_Finalize that
// comes between a waiter's start and its sleep cannot be missed, since both
// read and change the count under waitLock.
constinit std::uint64_t finalizeCount = 0;

// Whether the slot's event is pending, under waitLock.
constinit bool eventPending = false;

#if !defined(_WIN32)
void unlock_wait_lock(void*) { pthread_mutex_unlock(&waitLock); }
#endif

// wait_until takes waitLock and waits until the count of finalisations
// moves from `begun` or `done` holds; a wake-up without either (spurious,
// or an APC) waits again.
template <typename Done>
void wait_until(Done done, std::uint64_t begun) {
#if defined(_WIN32)
    AcquireSRWLockExclusive(&waitLock);
    while (finalizeCount == begun && !done()) SleepConditionVariableSRW(&finalized, &waitLock, INFINITE, 0);
    if (finalizeCount == begun) done.end();
    ReleaseSRWLockExclusive(&waitLock);
#else
    pthread_mutex_lock(&waitLock);
    // pthread_cond_wait is a cancellation point that takes waitLock back
    // before the thread unwinds; the handler gives it up again.
    pthread_cleanup_push(unlock_wait_lock, nullptr);
    while (finalizeCount == begun && !done()) pthread_cond_wait(&finalized, &waitLock);
    if (finalizeCount == begun) done.end();
    pthread_cleanup_pop(1);
#endif
}

// What ends a wait beside C_Finalize: never (the token's slot has no
// events), or the slot's event, taken or left pending.
struct NoEvent {
    bool operator()() const { return false; }
    void end() const {}
};

struct SlotEvent {
    bool take;
    bool& happened;
    bool operator()() const { return eventPending; }
    void end() const {
        happened = true;
        if (take) eventPending = false;
    }
};

void lock_wait() {
#if defined(_WIN32)
    AcquireSRWLockExclusive(&waitLock);
#else
    pthread_mutex_lock(&waitLock);
#endif
}

void unlock_wait() {
#if defined(_WIN32)
    ReleaseSRWLockExclusive(&waitLock);
#else
    pthread_mutex_unlock(&waitLock);
#endif
}

void wake_waiters() {
#if defined(_WIN32)
    WakeAllConditionVariable(&finalized);
#else
    pthread_cond_broadcast(&finalized);
#endif
}

}  // namespace

std::uint64_t finalizations() {
    lock_wait();
    const std::uint64_t count = finalizeCount;
    unlock_wait();
    return count;
}

CK_RV wait_until_finalized() {
    wait_until(NoEvent{}, finalizations());
    return CKR_CRYPTOKI_NOT_INITIALIZED;
}

CK_RV wait_for_slot_event(bool take, std::uint64_t begun) {
    bool happened = false;
    wait_until(SlotEvent{take, happened}, begun);
    return happened ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

bool take_slot_event(bool take) {
    lock_wait();
    const bool pending = eventPending;
    if (take) eventPending = false;
    unlock_wait();
    return pending;
}

void post_slot_event() {
    lock_wait();
    eventPending = true;
    wake_waiters();
    unlock_wait();
}

void forget_slot_event() {
    lock_wait();
    eventPending = false;
    unlock_wait();
}

void release_waiters() {
    lock_wait();
    ++finalizeCount;
    wake_waiters();
    unlock_wait();
}

#if !defined(_WIN32)

void slot_wait_before_fork() { pthread_mutex_lock(&waitLock); }

void slot_wait_after_fork_in_parent() { pthread_mutex_unlock(&waitLock); }

// The condition variable still records the parent's waiters, threads the
// child does not have, and POSIX leaves its use in the child undefined; the
// child, in which nobody waits yet, starts with a new one.
void slot_wait_after_fork_in_child() {
    constexpr pthread_cond_t Fresh = PTHREAD_COND_INITIALIZER;
    finalized = Fresh;
    pthread_mutex_unlock(&waitLock);
}

#endif
