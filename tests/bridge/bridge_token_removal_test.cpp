// The token removed and inserted by a fault rule's event: from a removal
// on, the slot shows no token, every session is closed, the calls that need
// the token answer as PKCS #11 v2.10 has it for a missing token, and a
// waiter for slot events gets the event once; an insertion brings the token
// back as a new load has it, with the PIN's retry counter kept. Eight
// threads in calls and one waiting while the token goes and comes back:
// under the thread sanitizer by make tsan.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "bridge/bridge_harness_support.h"
#include "support/all_calls.h"
#include "support/slot_waiter.h"

namespace {

using TokenRemoval = HarnessTest;

CK_FLAGS slot_flags(CK_FUNCTION_LIST_PTR p11) {
    CK_SLOT_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSlotInfo(0, &info));
    return info.flags;
}

// Removes the token with the first C_GetInfo, which the rules name.
void remove_by_get_info(CK_FUNCTION_LIST_PTR p11) {
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
}

TEST_F(TokenRemoval, CallsThatNeedTheTokenAnswerTokenNotPresent) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    const CK_SESSION_HANDLE session = open();
    remove_by_get_info(p11);
    for (const CallRow& row : calls_with(Guard::slot)) {
        if (row.name == std::string("C_GetSlotInfo")) continue;
        EXPECT_RV(CKR_TOKEN_NOT_PRESENT, row.call(p11, 0)) << row.name;
        // A slot that does not exist has no token to miss.
        EXPECT_RV(CKR_SLOT_ID_INVALID, row.call(p11, 1)) << row.name;
    }
    for (const CallRow& row : calls_with(Guard::session)) {
        EXPECT_RV(CKR_SESSION_HANDLE_INVALID, row.call(p11, session)) << row.name;
        EXPECT_RV(CKR_SESSION_HANDLE_INVALID, row.call(p11, 0)) << row.name;
    }
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
}

TEST_F(TokenRemoval, TheSlotShowsNoTokenAndListsNoSlotWithOne) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    // A slot whose token may go says so from C_Initialize on.
    EXPECT_EQ(slot_flags(p11), CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE);
    remove_by_get_info(p11);
    EXPECT_EQ(slot_flags(p11), CKF_REMOVABLE_DEVICE);
    CK_SLOT_ID slots[2] = {7, 7};
    CK_ULONG count = 9;
    EXPECT_RV(CKR_OK, p11->C_GetSlotList(CK_TRUE, nullptr, &count));
    EXPECT_EQ(count, 0UL);
    count = 0;
    EXPECT_RV(CKR_OK, p11->C_GetSlotList(CK_TRUE, slots, &count));
    EXPECT_EQ(count, 0UL);
    EXPECT_EQ(slots[0], 7UL);
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetSlotList(CK_TRUE, slots, nullptr));
    count = 2;
    EXPECT_RV(CKR_OK, p11->C_GetSlotList(CK_FALSE, slots, &count));
    EXPECT_EQ(count, 1UL);
    EXPECT_EQ(slots[0], 0UL);
}

// Without an event among the rules the slot is the token's.
TEST_F(TokenRemoval, WithoutEventsTheSlotIsNotRemovable) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=CKR_DEVICE_ERROR"}));
    EXPECT_EQ(slot_flags(p11), CKF_TOKEN_PRESENT);
}

// The event takes effect when its call arrives, and the call is answered in
// the new state.
TEST_F(TokenRemoval, TheEventsCallIsAnsweredInTheNewState) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetTokenInfo#2=removed,C_GetTokenInfo#4=inserted"}));
    CK_TOKEN_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11->C_GetTokenInfo(0, &info));
    EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11->C_GetTokenInfo(0, &info));
    EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(slot_flags(p11), CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE);
}

// Insertion: as after a new load, nobody logged in and no session, and the
// old handles are those of no session; the PIN's retry counter stays.
TEST_F(TokenRemoval, InsertionBringsTheTokenBackLoggedOutWithItsRetryCounter) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed,C_GetInfo#2=inserted"}));
    const CK_SESSION_HANDLE first = open();
    const CK_SESSION_HANDLE second = open();
    ASSERT_RV(CKR_PIN_INCORRECT, login(p11, first, wrong_pin()));
    remove_by_get_info(p11);
    remove_by_get_info(p11);
    CK_TOKEN_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(info.ulSessionCount, 0UL);
    EXPECT_EQ(info.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY), CKF_USER_PIN_COUNT_LOW);
    CK_SESSION_INFO sessionInfo{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(first, &sessionInfo));
    const CK_SESSION_HANDLE third = open();
    EXPECT_GT(third, second);
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(second, &sessionInfo));
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(third, &sessionInfo));
    EXPECT_EQ(sessionInfo.state, CKS_RO_PUBLIC_SESSION);
}

TEST_F(TokenRemoval, ARemovalLogsEverySessionOut) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed,C_GetInfo#2=inserted"}));
    ASSERT_RV(CKR_OK, login_user(p11, open()));
    remove_by_get_info(p11);
    remove_by_get_info(p11);
    CK_SESSION_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(open(), &info));
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
}

// An event that changes nothing (a removal of a removed token, an insertion
// of one in its slot) is no event.
TEST_F(TokenRemoval, AnEventThatChangesNothingIsNone) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=inserted,C_GetInfo#2=removed,C_GetInfo#3=removed"}));
    CK_SLOT_ID slot = Unwritten;
    remove_by_get_info(p11);
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    remove_by_get_info(p11);
    EXPECT_RV(CKR_OK, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    remove_by_get_info(p11);
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
}

// C_Initialize may start with the token out of its slot.
TEST_F(TokenRemoval, InitializeCanStartWithoutTheToken) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_Initialize=removed"}));
    EXPECT_EQ(slot_flags(p11), CKF_REMOVABLE_DEVICE);
    CK_SESSION_HANDLE session = 0;
    EXPECT_RV(CKR_TOKEN_NOT_PRESENT, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // Each C_Initialize puts the token back before its rules.
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    EXPECT_EQ(slot_flags(p11), CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE);
}

using SlotEvent = HarnessTest;

TEST_F(SlotEvent, AWaiterGetsTheEventOnce) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed,C_GetInfo#2=inserted"}));
    Waiter first(p11);
    ASSERT_TRUE(first.stays_blocked());
    remove_by_get_info(p11);
    ASSERT_TRUE(first.returns_within(Bound));
    EXPECT_RV(CKR_OK, first.rv());
    EXPECT_EQ(first.slot(), 0UL);
    // The event is reported once.
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    Waiter second(p11);
    ASSERT_TRUE(second.stays_blocked());
    remove_by_get_info(p11);
    ASSERT_TRUE(second.returns_within(Bound));
    EXPECT_RV(CKR_OK, second.rv());
    EXPECT_EQ(second.slot(), 0UL);
    EXPECT_EQ(slot, Unwritten);
}

TEST_F(SlotEvent, OneOfTwoWaitersGetsIt) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    Waiter first(p11);
    Waiter second(p11);
    ASSERT_TRUE(first.stays_blocked());
    ASSERT_TRUE(second.stays_blocked());
    remove_by_get_info(p11);
    ASSERT_TRUE(within(Bound, [&] { return first.done() || second.done(); }));
    EXPECT_FALSE(first.done() && second.done());
    Waiter& rest = first.done() ? second : first;
    EXPECT_FALSE(rest.returns_within(Blocked));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_TRUE(rest.returns_within(Bound));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, rest.rv());
    EXPECT_EQ(rest.slot(), Unwritten);
}

// Without CKF_DONT_BLOCK or with it, the next call takes the event that no
// waiter has; a null pSlot is refused and leaves it for the next.
TEST_F(SlotEvent, TheNextCallTakesAPendingEvent) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed,C_GetInfo#2=inserted"}));
    remove_by_get_info(p11);
    EXPECT_RV(CKR_DATA_INVALID, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, nullptr, nullptr));
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_OK, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(slot, 0UL);
    slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    remove_by_get_info(p11);
    EXPECT_RV(CKR_OK, p11->C_WaitForSlotEvent(0, &slot, nullptr));
    EXPECT_EQ(slot, 0UL);
}

// C_Finalize ends the waits as it always does, and a pending event goes
// with its initialisation.
TEST_F(SlotEvent, FinalizeStillEndsTheWaitsAndDropsTheEvent) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    remove_by_get_info(p11);
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed"}));
    CK_SLOT_ID slot = Unwritten;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    Waiter waiter(p11);
    ASSERT_TRUE(waiter.stays_blocked());
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_TRUE(waiter.returns_within(Bound));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, waiter.rv());
    EXPECT_EQ(waiter.slot(), Unwritten);
}

// How long the load runs: a fifth of QUORBELLANE_LOAD_SECONDS each way, or
// 300 ms.
std::chrono::milliseconds phase_duration() {
    const char* seconds = std::getenv("QUORBELLANE_LOAD_SECONDS");
    return std::chrono::milliseconds(seconds == nullptr ? 300 : static_cast<long>(std::atof(seconds) * 200));
}

// Eight threads digest and read their sessions while the token is removed
// and inserted, and a thread waits for each event: every answer is the
// call's, or what a call on a removed token's session gets; the waiters
// get the two events; once the token is back every thread opens a session
// again and its digests are right.
TEST_F(SlotEvent, RemovalAndInsertionWhileEightThreadsAreInCalls) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#1=removed,C_GetInfo#2=inserted"}));
    constexpr int Threads = 8;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lost{0};
    std::atomic<int> digestsAfter{0};
    std::atomic<bool> inserted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            CK_SESSION_HANDLE session = 0;
            CK_MECHANISM md5{CKM_MD5, nullptr, 0};
            CK_BYTE abc[] = {'a', 'b', 'c'};
            while (!stop) {
                if (session == 0) {
                    const CK_RV rv = p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
                    if (rv == CKR_TOKEN_NOT_PRESENT) {
                        session = 0;
                        std::this_thread::yield();
                        continue;
                    }
                    if (rv != CKR_OK) ++wrong;
                }
                const bool after = inserted.load();
                CK_BYTE digest[16] = {};
                CK_ULONG length = sizeof digest;
                CK_SESSION_INFO info{};
                const CK_RV answers[] = {p11->C_DigestInit(session, &md5),
                                         p11->C_DigestUpdate(session, abc, sizeof abc),
                                         p11->C_DigestFinal(session, digest, &length),
                                         p11->C_GetSessionInfo(session, &info)};
                bool gone = false;
                bool all = true;
                // A removal in the middle of the four leaves the first ones
                // answered and the others refused for the closed session.
                // Once the token is back, a handle of a session the removal
                // closed answers as any closed one: CKR_SESSION_CLOSED while
                // no other session is open.
                const bool back = inserted.load();
                for (CK_RV rv : answers) {
                    if (rv == CKR_SESSION_HANDLE_INVALID || (back && rv == CKR_SESSION_CLOSED)) {
                        gone = true;
                    } else if (rv != CKR_OK || gone) {
                        ++wrong;
                    }
                    all = all && rv == CKR_OK;
                }
                if (all) {
                    if (digest[0] != 0x90) ++wrong;
                    if (after) ++digestsAfter;
                }
                if (gone) {
                    ++lost;
                    session = 0;
                }
            }
            if (session != 0) (void)p11->C_CloseSession(session);
        });
    }
    go = true;
    std::this_thread::sleep_for(phase_duration());
    {
        Waiter waiter(p11);
        ASSERT_TRUE(waiter.stays_blocked());
        remove_by_get_info(p11);
        ASSERT_TRUE(waiter.returns_within(Bound));
        EXPECT_RV(CKR_OK, waiter.rv());
        EXPECT_EQ(waiter.slot(), 0UL);
    }
    std::this_thread::sleep_for(phase_duration());
    {
        Waiter waiter(p11);
        ASSERT_TRUE(waiter.stays_blocked());
        inserted = true;
        remove_by_get_info(p11);
        ASSERT_TRUE(waiter.returns_within(Bound));
        EXPECT_RV(CKR_OK, waiter.rv());
    }
    std::this_thread::sleep_for(phase_duration());
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Every thread had a session when the token went.
    EXPECT_EQ(lost.load(), Threads);
    EXPECT_GT(digestsAfter.load(), 0);
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
}

}  // namespace
