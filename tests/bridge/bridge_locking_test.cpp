// The bridge accepts every request for locking and serialises calls under
// the OS's lock or under the application's mutex.
#include <atomic>

#include "support/fixtures.h"

namespace {

// Counts how often the bridge calls back into four application mutex functions, to tell which kind
// of locking it chose. Each test fills CK_C_INITIALIZE_ARGS, makes a few calls through p11 and,
// where locking is the point, compares the counters with exact numbers. Nothing here resets the
// counters, so those numbers assume that no earlier test in the process has gone through the mutex
// functions.
std::atomic<int> created{0};
std::atomic<int> locked{0};
std::atomic<int> unlocked{0};
std::atomic<int> destroyed{0};
// Only its address matters: create_mutex hands it out, and destroy_mutex expects the same one
// back.
int theMutex;

CK_RV CK_CALL create_mutex(CK_VOID_PTR_PTR mutex) {
    ++created;
    *mutex = &theMutex;
    return CKR_OK;
}
CK_RV CK_CALL destroy_mutex(CK_VOID_PTR mutex) {
    EXPECT_EQ(mutex, &theMutex);
    ++destroyed;
    return CKR_OK;
}
CK_RV CK_CALL lock_mutex(CK_VOID_PTR) {
    ++locked;
    return CKR_OK;
}
CK_RV CK_CALL unlock_mutex(CK_VOID_PTR) {
    ++unlocked;
    return CKR_OK;
}

using BridgeLocking = LoadedTest;

TEST_F(BridgeLocking, AcceptsOsLocking) {
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(locked, 0);
}

TEST_F(BridgeLocking, AcceptsOsLockingWithMutexFunctionsAndPrefersTheOs) {
    // With both the flag and the functions given, PKCS #11 leaves the choice to the library.
    // Counts of zero show that it took the OS's lock.
    CK_C_INITIALIZE_ARGS args{create_mutex, destroy_mutex, lock_mutex, unlock_mutex, CKF_OS_LOCKING_OK, nullptr};
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(locked, 0);
}

// One mutex for the token, made by C_Initialize, and one for each session
// entry the first time a session opens in it; every call is made under one.
TEST_F(BridgeLocking, LocksWithTheApplicationsMutexesWhenOnlyThoseAreGiven) {
    CK_C_INITIALIZE_ARGS args{create_mutex, destroy_mutex, lock_mutex, unlock_mutex, 0, nullptr};
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    EXPECT_EQ(created, 1);
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    CK_SESSION_HANDLE session = 0;
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(created, 2);
    EXPECT_EQ(locked, 2);
    EXPECT_EQ(unlocked, 2);
    CK_SESSION_INFO sessionInfo{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &sessionInfo));
    EXPECT_EQ(locked, 3);
    // A session opened again in the same entry keeps its mutex.
    EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(created, 2);
    // C_Finalize waits for the calls under way, takes the token's mutex as
    // every call does, then destroys every mutex it made.
    const int lockedBefore = locked;
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    EXPECT_EQ(locked, lockedBefore + 1);
    EXPECT_EQ(unlocked, locked);
    EXPECT_EQ(destroyed, 2);
    // After C_Finalize the application's mutexes are no longer used.
    const int lockedAfter = locked;
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(locked, lockedAfter);
}

TEST_F(BridgeLocking, KeepsTheTokensAnswerForAReservedPointer) {
    int reserved = 0;
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    // PKCS #11 requires this pointer to be null, so the call fails although its locking flag is
    // acceptable.
    args.pReserved = &reserved;
    EXPECT_RV(CKR_ARGUMENTS_BAD, p11->C_Initialize(&args));
}

TEST_F(BridgeLocking, KeepsTheTokensAnswerForASecondInitialisation) {
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11->C_Initialize(&args));
}

}  // namespace
