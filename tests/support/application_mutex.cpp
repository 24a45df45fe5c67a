/*
 * Supplies mutex callbacks that work on heap-allocated std::mutex objects and first ask
 * next_answer, which counts the call and uses up a scripted failure if one is left. The scripts
 * are shared by the whole process and atomic, so callbacks may run on several threads while a test
 * sets failures or reads counts.
 */
#include "support/application_mutex.h"

#include <atomic>
#include <mutex>

namespace {

struct Script {
    std::atomic<int> calls{0};
    // Failures still to give: a positive number counts down, a negative one is never used up.
    std::atomic<int> failures{0};
    std::atomic<CK_RV> rv{CKR_OK};
};

Script scripts[4];

// The enumerator's value is the index, so another MutexFunction needs a larger array.
Script& script(MutexFunction function) { return scripts[static_cast<int>(function)]; }

// Counts the call and gives the failure it is to answer, or CKR_OK.
CK_RV next_answer(MutexFunction function) {
    Script& s = script(function);
    ++s.calls;
    int left = s.failures.load();
    while (left != 0) {
        if (left < 0) return s.rv;
        // With one failure left and two threads here, one swaps 1 for 0; the other's swap fails,
        // reloads left as 0 and answers CKR_OK.
        if (s.failures.compare_exchange_weak(left, left - 1)) return s.rv;
    }
    return CKR_OK;
}

CK_RV CK_CALL create_mutex(CK_VOID_PTR_PTR ppMutex) {
    if (CK_RV rv = next_answer(MutexFunction::create); rv != CKR_OK) return rv;
    *ppMutex = new std::mutex;
    return CKR_OK;
}

CK_RV CK_CALL destroy_mutex(CK_VOID_PTR pMutex) {
    const CK_RV rv = next_answer(MutexFunction::destroy);
    delete static_cast<std::mutex*>(pMutex);
    return rv;
}

CK_RV CK_CALL lock_mutex(CK_VOID_PTR pMutex) {
    if (CK_RV rv = next_answer(MutexFunction::lock); rv != CKR_OK) return rv;
    static_cast<std::mutex*>(pMutex)->lock();
    return CKR_OK;
}

CK_RV CK_CALL unlock_mutex(CK_VOID_PTR pMutex) {
    const CK_RV rv = next_answer(MutexFunction::unlock);
    static_cast<std::mutex*>(pMutex)->unlock();
    return rv;
}

}  // namespace

CK_C_INITIALIZE_ARGS application_mutex_args(CK_FLAGS flags) {
    return CK_C_INITIALIZE_ARGS{create_mutex, destroy_mutex, lock_mutex, unlock_mutex, flags, nullptr};
}

MutexCalls mutex_calls() {
    return {script(MutexFunction::create).calls, script(MutexFunction::destroy).calls,
            script(MutexFunction::lock).calls, script(MutexFunction::unlock).calls};
}

void fail_mutex_function(MutexFunction function, CK_RV rv, int times) {
    Script& s = script(function);
    // Stored before the count, so a thread that sees the new count also sees the new answer.
    s.rv = rv;
    s.failures = times;
}

CK_C_INITIALIZE_ARGS initialize_args(Locking locking) {
    if (locking == Locking::application) return application_mutex_args();
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

std::string locking_label(Locking locking) { return locking == Locking::os ? "OsLocking" : "ApplicationMutex"; }
void PrintTo(Locking locking, std::ostream* os) { *os << locking_label(locking); }
