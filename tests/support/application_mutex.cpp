#include "support/application_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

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

// A mutex of the application's. Its holder and its end are read and written
// relaxed: the checks must not order the module's threads beyond what the
// mutex itself orders, or the thread sanitizer would miss a race that they
// hid. Every mutex stays on the list of those created, destroyed or not, so
// that a call on a destroyed one finds its mark and leak checkers see no
// leak.
struct TestMutex {
    std::mutex inner;
    std::atomic<std::thread::id> holder{};
    std::atomic<bool> destroyed{false};
    TestMutex* next = nullptr;
};

std::atomic<TestMutex*> created{nullptr};

std::atomic<int> misuses{0};
std::mutex firstMisuseGuard;
std::string firstMisuse;

// The first few are reported as they happen; the count says how many more.
CK_RV misused(const char* what, CK_RV answer = CKR_MUTEX_BAD) {
    const int earlier = misuses++;
    if (earlier == 0) {
        std::lock_guard<std::mutex> lock(firstMisuseGuard);
        firstMisuse = what;
    }
    if (earlier < 3) ADD_FAILURE() << "the module misused its mutex: " << what;
    return answer;
}

bool is_destroyed(const TestMutex& m) { return m.destroyed.load(std::memory_order_relaxed); }
bool held_by_me(const TestMutex& m) { return m.holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

CK_RV CK_CALL create_mutex(CK_VOID_PTR_PTR ppMutex) {
    if (CK_RV rv = next_answer(MutexFunction::create); rv != CKR_OK) return rv;
    auto* m = new TestMutex;
    m->next = created.load();
    while (!created.compare_exchange_weak(m->next, m)) {
    }
    *ppMutex = m;
    return CKR_OK;
}

CK_RV CK_CALL destroy_mutex(CK_VOID_PTR pMutex) {
    const CK_RV rv = next_answer(MutexFunction::destroy);
    auto* m = static_cast<TestMutex*>(pMutex);
    if (m == nullptr) return misused("DestroyMutex of a null mutex");
    if (m->destroyed.exchange(true, std::memory_order_relaxed)) return misused("DestroyMutex of a destroyed mutex");
    if (m->holder.load(std::memory_order_relaxed) != std::thread::id{}) {
        return misused("DestroyMutex of a locked mutex", rv);
    }
    return rv;
}

CK_RV CK_CALL lock_mutex(CK_VOID_PTR pMutex) {
    if (CK_RV rv = next_answer(MutexFunction::lock); rv != CKR_OK) return rv;
    auto* m = static_cast<TestMutex*>(pMutex);
    if (m == nullptr) return misused("LockMutex of a null mutex");
    if (is_destroyed(*m)) return misused("LockMutex of a destroyed mutex");
    if (held_by_me(*m)) return misused("LockMutex by the thread that holds the mutex");
    m->inner.lock();
    m->holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Destroyed while this thread waited for it.
    if (is_destroyed(*m)) misused("LockMutex of a mutex destroyed while the call waited", CKR_OK);
    return CKR_OK;
}

CK_RV CK_CALL unlock_mutex(CK_VOID_PTR pMutex) {
    const CK_RV rv = next_answer(MutexFunction::unlock);
    auto* m = static_cast<TestMutex*>(pMutex);
    if (m == nullptr) return misused("UnlockMutex of a null mutex");
    if (!held_by_me(*m)) {
        return misused(is_destroyed(*m) ? "UnlockMutex of a destroyed mutex"
                                        : "UnlockMutex by a thread that does not hold the mutex",
                       is_destroyed(*m) ? CKR_MUTEX_BAD : CKR_MUTEX_NOT_LOCKED);
    }
    // The holder lets go even of a mutex destroyed under it (counted when it
    // was destroyed), so that no other thread hangs on it.
    m->holder.store(std::thread::id{}, std::memory_order_relaxed);
    m->inner.unlock();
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

int mutex_misuses() { return misuses; }

std::string first_mutex_misuse() {
    std::lock_guard<std::mutex> lock(firstMisuseGuard);
    return firstMisuse;
}

CK_C_INITIALIZE_ARGS initialize_args(Locking locking) {
    if (locking == Locking::application) return application_mutex_args();
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    return args;
}

std::string locking_label(Locking locking) { return locking == Locking::os ? "OsLocking" : "ApplicationMutex"; }
void PrintTo(Locking locking, std::ostream* os) { *os << locking_label(locking); }
