// C_WaitForSlotEvent through the bridge: a blocking wait ends with
// CKR_CRYPTOKI_NOT_INITIALIZED when the library is finalised, from whichever
// thread and with whichever locking, and every waiter is released; a waiter
// holds no lock; CKF_DONT_BLOCK keeps the token's answer.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "support/application_mutex.h"
#include "support/fixtures.h"
#include "support/slot_waiter.h"

namespace {

using namespace std::chrono_literals;

// Parks threads in a blocking C_WaitForSlotEvent and checks what ends the wait. Most tests start a
// Waiter, confirm with stays_blocked() that it is inside the call, finalise, and then use
// expect_released to check that it came back within Bound with the right code and its slot
// untouched. Confirming the block before C_Finalize matters: a waiter that enters the call only
// afterwards would go on waiting for the next C_Finalize. The parameterised tests repeat this for
// each way of initialising in Init.
void expect_released(const Waiter& waiter) {
    // Stops here on a timeout, because a waiter still blocked has no result to compare. ASSERT
    // leaves only this function, so the calling test goes on.
    ASSERT_TRUE(waiter.returns_within(Bound)) << "the waiter was not released";
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, waiter.rv());
    EXPECT_EQ(waiter.slot(), Unwritten);
}

// Adds to Locking the case of C_Initialize without arguments. By PKCS #11 that means the
// application promises not to call from several threads, yet the tests expect waiters to be
// released in that case too.
enum class Init { noLocking, osLocking, applicationMutex };

CK_RV initialize(CK_FUNCTION_LIST_PTR p11, Init init) {
    if (init == Init::noLocking) return p11->C_Initialize(nullptr);
    CK_C_INITIALIZE_ARGS args = initialize_args(init == Init::osLocking ? Locking::os : Locking::application);
    return p11->C_Initialize(&args);
}

std::string init_label(Init init) {
    switch (init) {
        case Init::noLocking: return "NoLocking";
        case Init::osLocking: return "OsLocking";
        case Init::applicationMutex: return "ApplicationMutex";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return "";
}

// GoogleTest finds this by argument-dependent lookup and prints the label in its messages.
void PrintTo(Init init, std::ostream* os) { *os << init_label(init); }

const Init Inits[] = {Init::noLocking, Init::osLocking, Init::applicationMutex};

// Builds the case's name: {osLocking, 2, true} gives OsLocking_2Waiters_FinalisedByAnotherThread.
std::string finalise_case_label(const std::tuple<Init, int, bool>& param) {
    const auto& [init, count, fromAnotherThread] = param;
    return init_label(init) + "_" + std::to_string(count) + "Waiters" +
           (fromAnotherThread ? "_FinalisedByAnotherThread" : "");
}

class FinaliseReleases : public LoadedTest,
                         public ::testing::WithParamInterface<std::tuple<Init, int, bool>> {};

// Runs for 3 ways of locking, 3 numbers of waiters and 2 choices of finalising thread, 18 cases in
// all.
TEST_P(FinaliseReleases, EveryWaiterWithNotInitialised) {
    const auto& [init, count, fromAnotherThread] = GetParam();
    ASSERT_RV(CKR_OK, initialize(p11, init));
    std::vector<std::unique_ptr<Waiter>> waiters;
    // Held by pointer so that each Waiter keeps its address while the vector grows.
    for (int i = 0; i < count; ++i) waiters.push_back(std::make_unique<Waiter>(p11));
    // Checked only after the last one has started, so that they all wait at the same time.
    for (const auto& waiter : waiters) ASSERT_TRUE(waiter->stays_blocked());
    if (fromAnotherThread) {
        CK_RV rv = 0xFFFFFFFF;
        // The join comes before rv is read, so the other thread's write to it is complete and
        // visible.
        std::thread([&] { rv = p11->C_Finalize(nullptr); }).join();
        EXPECT_RV(CKR_OK, rv);
    } else {
        EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    }
    for (const auto& waiter : waiters) expect_released(*waiter);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinaliseReleases,
                         ::testing::Combine(::testing::ValuesIn(Inits), ::testing::Values(1, 2, 5), ::testing::Bool()),
                         [](const auto& info) { return finalise_case_label(info.param); });

class WhileAThreadWaits : public LoadedTest, public ::testing::WithParamInterface<Init> {};

// Makes ordinary calls while another thread is blocked in its wait. Had the waiter kept the lock
// that these calls need, the first of them would hang.
TEST_P(WhileAThreadWaits, OtherCallsGoOnAndTheWaiterHoldsNoLock) {
    ASSERT_RV(CKR_OK, initialize(p11, GetParam()));
    Waiter waiter(p11);
    ASSERT_TRUE(waiter.stays_blocked());
    CK_SESSION_HANDLE session = 0;
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_MECHANISM mechanism{CKM_MD5, nullptr, 0};
    CK_BYTE data[] = {'a', 'b', 'c'};
    CK_BYTE digest[16] = {};
    CK_ULONG length = sizeof digest;
    ASSERT_RV(CKR_OK, p11->C_DigestInit(session, &mechanism));
    ASSERT_RV(CKR_OK, p11->C_Digest(session, data, sizeof data, digest, &length));
    // The first byte of the MD5 digest of "abc".
    EXPECT_EQ(digest[0], 0x90);
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(slot, Unwritten);
    EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
    // A waiter asleep with the application's mutex held would leave the lock count one ahead of
    // the unlock count.
    EXPECT_EQ(mutex_calls().lock, mutex_calls().unlock);
    // None of the calls above, the CKF_DONT_BLOCK one included, may have ended the wait.
    EXPECT_FALSE(waiter.done());
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    expect_released(waiter);
}

INSTANTIATE_TEST_SUITE_P(Inits, WhileAThreadWaits, ::testing::ValuesIn(Inits),
                         [](const auto& info) { return init_label(info.param); });

using BridgeSlotEvent = LoadedTest;

TEST_F(BridgeSlotEvent, DontBlockAnswersNoEventInEveryState) {
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // Further flag bits and a non-null reserved pointer do not change the answer.
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK | 0xF0, &slot, &slot));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    // CKF_DONT_BLOCK is among the bits of ~0UL, so this does not block either, and the null slot
    // pointer is not refused.
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(~0UL, nullptr, nullptr));
    EXPECT_EQ(slot, Unwritten);
}

// Before C_Initialize the wait blocks as the token's does. Only a C_Finalize
// that succeeds ends a wait, and it ends every wait, whenever it began.
TEST_F(BridgeSlotEvent, OnlyAFinaliseThatSucceedsEndsAWaitBegunBeforeInitialise) {
    Waiter waiter(p11);
    ASSERT_TRUE(waiter.stays_blocked());
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    int reserved = 0;
    EXPECT_RV(CKR_ARGUMENTS_BAD, p11->C_Finalize(&reserved));
    // By now one C_Finalize has failed for want of C_Initialize and one for its reserved pointer.
    // Neither, nor the C_Initialize between them, may wake the waiter.
    EXPECT_FALSE(waiter.returns_within(Blocked));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    expect_released(waiter);
}

TEST_F(BridgeSlotEvent, AWaitAfterInitialisingAgainBlocksAgain) {
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    Waiter first(p11);
    ASSERT_TRUE(first.stays_blocked());
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    // A waiter that is slow to wake may find the library initialised again. It must still return,
    // not go back to waiting.
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    expect_released(first);
    Waiter second(p11);
    ASSERT_TRUE(second.stays_blocked());
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    expect_released(second);
}

// Waits that start while C_Finalize runs end with that C_Finalize or with a
// later one: no hang, no crash, and every one answers the same.
TEST_F(BridgeSlotEvent, FinaliseRacingWaitsThatAreStartingLosesNone) {
    constexpr int Cycles = 200;
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
        // The block is not confirmed here, so C_Finalize may come before, during or after the
        // waiter's entry into the call.
        waiters.push_back(std::make_unique<Waiter>(p11));
        waiters.push_back(std::make_unique<Waiter>(p11));
        ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    }
    // The stragglers, which began after the last C_Finalize, end with the
    // next ones.
    const bool allReturned = within(Bound, [&] {
        for (const auto& waiter : waiters) {
            if (!waiter->done()) {
                if (waiter->started()) {
                    EXPECT_RV(CKR_OK, p11->C_Initialize(nullptr));
                    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
                }
                // One C_Initialize and C_Finalize pair ends every wait under way, so the list is
                // looked through again from the start instead of going on to the next waiter.
                return false;
            }
        }
        return true;
    });
    ASSERT_TRUE(allReturned);
    for (const auto& waiter : waiters) {
        EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, waiter->rv());
        EXPECT_EQ(waiter->slot(), Unwritten);
    }
}

TEST_F(BridgeSlotEvent, TheWaitingCallIsTracedOnce) {
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // Turned on after C_Initialize, so that call's line stays out of the captured text.
    set_env("DEBUG", "");
    ::testing::internal::CaptureStdout();
    {
        Waiter waiter(p11);
        EXPECT_TRUE(waiter.stays_blocked());
        EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
        EXPECT_TRUE(waiter.returns_within(Bound));
    }
    std::fflush(stdout);
    unset_env("DEBUG");
    // The wait's line comes first although the wait returns only because of C_Finalize: it is
    // written on entry, and waking adds no second one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Quorbellane: C_WaitForSlotEvent()\nQuorbellane: C_Finalize()\n");
}

#if !defined(_WIN32)

// A host may cancel the thread that waits instead of finalising; the
// cancelled wait leaves nothing held, and the next waits end as before.
TEST_F(BridgeSlotEvent, ACancelledWaiterLeavesNoLockBehind) {
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* list) -> void* {
                      CK_SLOT_ID slot = Unwritten;
                      (void)static_cast<CK_FUNCTION_LIST_PTR>(list)->C_WaitForSlotEvent(0, &slot, nullptr);
                      return nullptr;
                  },
                  p11),
              0);
    // This thread is not a Waiter and cannot be asked whether it is blocked, so it is given time
    // to get into the call.
    std::this_thread::sleep_for(Blocked);
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    // Shows that cancellation ended the thread. A wait that returned would have given nullptr.
    EXPECT_EQ(result, PTHREAD_CANCELED);
    Waiter waiter(p11);
    ASSERT_TRUE(waiter.stays_blocked());
    std::atomic<bool> finalised{false};
    // Finalises on a thread of its own, so that a lock left held shows as a failure after Bound
    // and does not hang the test.
    std::thread finaliser([&] {
        EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
        finalised = true;
    });
    const bool returned = within(Bound, [&] { return finalised.load(); });
    if (!returned) {
        // A stuck thread cannot be joined, and destroying a std::thread that is still joinable
        // ends the process.
        finaliser.detach();
        FAIL() << "C_Finalize blocked after a waiter was cancelled";
    }
    finaliser.join();
    expect_released(waiter);
}

#endif

}  // namespace
