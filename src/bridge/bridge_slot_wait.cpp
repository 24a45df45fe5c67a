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

#if !defined(_WIN32)
void unlock_wait_lock(void*) { pthread_mutex_unlock(&waitLock); }
#endif

}  // namespace

CK_RV wait_until_finalized() {
#if defined(_WIN32)
    AcquireSRWLockExclusive(&waitLock);
    const std::uint64_t begun = finalizeCount;
    // A wake-up without a C_Finalize (spurious, or an APC) waits again.
    while (finalizeCount == begun) SleepConditionVariableSRW(&finalized, &waitLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&waitLock);
#else
    pthread_mutex_lock(&waitLock);
    const std::uint64_t begun = finalizeCount;
    // pthread_cond_wait is a cancellation point that takes waitLock back
    // before the thread unwinds; the handler gives it up again.
    pthread_cleanup_push(unlock_wait_lock, nullptr);
    while (finalizeCount == begun) pthread_cond_wait(&finalized, &waitLock);
    pthread_cleanup_pop(1);
#endif
    return CKR_CRYPTOKI_NOT_INITIALIZED;
}

void release_waiters() {
#if defined(_WIN32)
    AcquireSRWLockExclusive(&waitLock);
    ++finalizeCount;
    WakeAllConditionVariable(&finalized);
    ReleaseSRWLockExclusive(&waitLock);
#else
    pthread_mutex_lock(&waitLock);
    ++finalizeCount;
    pthread_cond_broadcast(&finalized);
    pthread_mutex_unlock(&waitLock);
#endif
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
