// The application's mutex functions can fail. A LockMutex that fails makes
// the call answer the lock's error and do nothing, unlocking nothing; a
// CreateMutex that fails fails C_Initialize with its code; a failing
// UnlockMutex or DestroyMutex comes after the call has done its work, so the
// call's own answer stands.
#include <algorithm>
#include <string>
#include <vector>

#include "support/all_calls.h"
#include "support/application_mutex.h"
#include "support/fixtures.h"

namespace {

constexpr CK_ULONG Unwritten = 0x5A5A;

const CK_RV LockErrors[] = {CKR_MUTEX_BAD, CKR_GENERAL_ERROR, CKR_HOST_MEMORY};

std::string rv_label(CK_RV rv) { return rv_name(rv).substr(4); }

CK_ULONG session_count(CK_FUNCTION_LIST_PTR p11) {
    CK_TOKEN_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    return info.ulSessionCount;
}

class CreateMutexFails : public LoadedTest, public ::testing::WithParamInterface<CK_RV> {};

TEST_P(CreateMutexFails, FailsTheInitialisationAndLeavesTheBridgeUninitialised) {
    CK_C_INITIALIZE_ARGS args = application_mutex_args();
    fail_mutex_function(MutexFunction::create, GetParam());
    EXPECT_RV(GetParam(), p11->C_Initialize(&args));
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
    EXPECT_EQ(mutex_calls().lock, 0);
    EXPECT_EQ(mutex_calls().destroy, 0);
    // The next attempt starts afresh.
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    EXPECT_EQ(mutex_calls().create, 2);
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(mutex_calls().lock, 1);
}

INSTANTIATE_TEST_SUITE_P(Errors, CreateMutexFails, ::testing::ValuesIn(LockErrors),
                         [](const auto& info) { return rv_label(info.param); });

// The bridge initialised with the application's mutex functions and one
// session open.
class ApplicationMutexTest : public LoadedTest {
protected:
    void SetUp() override {
        LoadedTest::SetUp();
        CK_C_INITIALIZE_ARGS args = application_mutex_args();
        ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }

    CK_SESSION_HANDLE session = 0;
};

// Every call that takes the bridge's lock (C_Finalize too, which waits for
// the calls under way) answers the lock's error and unlocks nothing.
class LockMutexFails : public ApplicationMutexTest,
                       public ::testing::WithParamInterface<std::tuple<CallRow, CK_RV>> {};

TEST_P(LockMutexFails, TheCallAnswersTheLocksErrorAndUnlocksNothing) {
    const auto& [row, error] = GetParam();
    const MutexCalls before = mutex_calls();
    fail_mutex_function(MutexFunction::lock, error);
    EXPECT_RV(error, row.call(p11, row.guard == Guard::session ? session : 0));
    EXPECT_EQ(mutex_calls().lock, before.lock + 1);
    EXPECT_EQ(mutex_calls().unlock, before.unlock);
    // The lock works again, and the session is as it was.
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
}

std::vector<CallRow> locked_calls() {
    std::vector<CallRow> rows;
    for (const CallRow& row : all_calls()) {
        const std::string name = row.name;
        if (name != "C_Initialize" && name != "C_GetFunctionList" && name != "C_WaitForSlotEvent")
            rows.push_back(row);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Calls, LockMutexFails,
                         ::testing::Combine(::testing::ValuesIn(locked_calls()), ::testing::ValuesIn(LockErrors)),
                         [](const auto& info) {
                             return call_label(std::get<0>(info.param)) + "_" + rv_label(std::get<1>(info.param));
                         });

// Calls that would change the bridge's state or write output change and
// write nothing when their lock fails.
using LockMutexFailsRunsNothing = ApplicationMutexTest;

TEST_F(LockMutexFailsRunsNothing, OpenSessionOpensNone) {
    CK_SESSION_HANDLE handle = Unwritten;
    fail_mutex_function(MutexFunction::lock, CKR_MUTEX_BAD);
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
    EXPECT_EQ(handle, Unwritten);
    EXPECT_EQ(session_count(p11), 1UL);
}

TEST_F(LockMutexFailsRunsNothing, CloseSessionAndCloseAllSessionsCloseNone) {
    fail_mutex_function(MutexFunction::lock, CKR_GENERAL_ERROR, 2);
    EXPECT_RV(CKR_GENERAL_ERROR, p11->C_CloseSession(session));
    EXPECT_RV(CKR_GENERAL_ERROR, p11->C_CloseAllSessions(0));
    EXPECT_EQ(session_count(p11), 1UL);
}

TEST_F(LockMutexFailsRunsNothing, LoginLogsNoneIn) {
    std::string pin = user_pin();
    fail_mutex_function(MutexFunction::lock, CKR_MUTEX_BAD);
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                                          static_cast<CK_ULONG>(pin.size())));
    CK_SESSION_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
}

TEST_F(LockMutexFailsRunsNothing, DigestInitStartsNoDigest) {
    CK_MECHANISM mechanism{CKM_SHA_1, nullptr, 0};
    fail_mutex_function(MutexFunction::lock, CKR_MUTEX_BAD);
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_DigestInit(session, &mechanism));
    CK_BYTE data[] = {'a'};
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_DigestUpdate(session, data, sizeof data));
}

TEST_F(LockMutexFailsRunsNothing, InformationCallsWriteNothing) {
    CK_TOKEN_INFO token{};
    token.ulSessionCount = Unwritten;
    CK_SESSION_INFO info{};
    info.state = Unwritten;
    CK_ULONG count = Unwritten;
    fail_mutex_function(MutexFunction::lock, CKR_MUTEX_BAD, 3);
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_GetTokenInfo(0, &token));
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_GetSessionInfo(session, &info));
    EXPECT_RV(CKR_MUTEX_BAD, p11->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(token.ulSessionCount, Unwritten);
    EXPECT_EQ(info.state, Unwritten);
    EXPECT_EQ(count, Unwritten);
}

// A failing UnlockMutex is reported by no one: the call has run, and its
// answer and outputs stand; the bridge does not try to unlock again.
class UnlockMutexFails : public ApplicationMutexTest, public ::testing::WithParamInterface<CK_RV> {};

TEST_P(UnlockMutexFails, TheCallsAnswerStands) {
    const MutexCalls before = mutex_calls();
    fail_mutex_function(MutexFunction::unlock, GetParam());
    CK_SESSION_HANDLE second = Unwritten;
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &second));
    EXPECT_NE(second, Unwritten);
    EXPECT_EQ(mutex_calls().unlock, before.unlock + 1);
    EXPECT_EQ(session_count(p11), 2UL);
    fail_mutex_function(MutexFunction::unlock, GetParam());
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_CloseSession(second + 1));
    EXPECT_EQ(mutex_calls().lock, mutex_calls().unlock);
}

INSTANTIATE_TEST_SUITE_P(Errors, UnlockMutexFails,
                         ::testing::Values(CKR_MUTEX_NOT_LOCKED, CKR_MUTEX_BAD, CKR_GENERAL_ERROR),
                         [](const auto& info) { return rv_label(info.param); });

// A failing DestroyMutex at C_Finalize: the token is finalised by then and
// the bridge never uses that mutex again, so C_Finalize succeeds.
class DestroyMutexFails : public ApplicationMutexTest, public ::testing::WithParamInterface<CK_RV> {};

TEST_P(DestroyMutexFails, FinaliseSucceedsAndForgetsTheMutexes) {
    fail_mutex_function(MutexFunction::destroy, GetParam(), -1);
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    // The token's mutex and the session's, each destroyed once.
    EXPECT_EQ(mutex_calls().destroy, 2);
    EXPECT_EQ(mutex_calls().create, 2);
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    const MutexCalls before = mutex_calls();
    CK_C_INITIALIZE_ARGS args = initialize_args(Locking::os);
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(mutex_calls().lock, before.lock);
}

INSTANTIATE_TEST_SUITE_P(Errors, DestroyMutexFails, ::testing::Values(CKR_MUTEX_BAD, CKR_GENERAL_ERROR),
                         [](const auto& info) { return rv_label(info.param); });

// A mutex is whatever value CreateMutex gives, null included.
int nullMutexCalls[4] = {};

CK_RV CK_CALL create_null_mutex(CK_VOID_PTR_PTR ppMutex) {
    ++nullMutexCalls[0];
    *ppMutex = nullptr;
    return CKR_OK;
}

CK_RV CK_CALL use_null_mutex(int function, CK_VOID_PTR pMutex) {
    ++nullMutexCalls[function];
    return pMutex == nullptr ? CKR_OK : CKR_MUTEX_BAD;
}

using BridgeMutexFunctions = LoadedTest;

TEST_F(BridgeMutexFunctions, ANullMutexFromCreateMutexIsStillTheApplicationsMutex) {
    CK_C_INITIALIZE_ARGS args{create_null_mutex, [](CK_VOID_PTR m) { return use_null_mutex(1, m); },
                              [](CK_VOID_PTR m) { return use_null_mutex(2, m); },
                              [](CK_VOID_PTR m) { return use_null_mutex(3, m); }, 0, nullptr};
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
    // C_GetInfo and C_Finalize each lock and unlock it.
    const int expected[4] = {1, 1, 2, 2};
    EXPECT_TRUE(std::equal(nullMutexCalls, nullMutexCalls + 4, expected));
}

}  // namespace
