// The bridge's sessions: non-zero handles, several at once sharing one login.
#include <cstring>
#include <vector>

#include "bridge/bridge_hosts_support.h"

namespace {

// Opens, uses and closes several sessions through the bridge and checks the handles, counts, flags
// and login state it reports. The fixture initialises the library first, so each test starts with
// no session open. Two refusals are kept apart: CKR_SESSION_CLOSED when no session is open at all,
// and CKR_SESSION_HANDLE_INVALID when the handle is wrong but another session is open. Login is
// one state shared by the sessions, and it ends with C_Logout or when the last session closes.
class BridgeSessions : public BridgeHostTest {
protected:
    void SetUp() override {
        BridgeHostTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // library that is not initialised.
        ASSERT_RV(CKR_OK, initialize(nullptr));
    }

    CK_STATE state_of(CK_SESSION_HANDLE handle) { return session_info(handle).state; }
};

TEST_F(BridgeSessions, HandlesAreNeverZero) {
    const CK_SESSION_HANDLE first = open();
    const CK_SESSION_HANDLE second = open();
    EXPECT_NE(first, 0UL);
    EXPECT_NE(second, 0UL);
    EXPECT_NE(first, second);
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(0, &info));
}

TEST_F(BridgeSessions, UnknownHandlesGetTheTokensCodes) {
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(1, &info));
    const CK_SESSION_HANDLE session = open();
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(session + 1, &info));
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_CloseSession(session + 1));
    // The refused close of a neighbouring handle must leave the real session open.
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
}

TEST_F(BridgeSessions, TokenInformationCountsTheSessions) {
    EXPECT_EQ(token_info().ulSessionCount, 0UL);
    EXPECT_GT(token_info().ulMaxSessionCount, 1UL);
    const CK_SESSION_HANDLE first = open();
    (void)open();
    EXPECT_EQ(token_info().ulSessionCount, 2UL);
    // The read-write count stays at zero because a session with CKF_RW_SESSION is refused, as
    // FurtherSessionCases shows.
    EXPECT_EQ(token_info().ulRwSessionCount, 0UL);
    EXPECT_RV(CKR_OK, p11->C_CloseSession(first));
    EXPECT_EQ(token_info().ulSessionCount, 1UL);
}

TEST_F(BridgeSessions, EachSessionKeepsItsOwnFlags) {
    CK_SESSION_HANDLE first = 0;
    CK_SESSION_HANDLE second = 0;
    // The extra bit 0x100 sets this session's flags apart from the second's. It must come back
    // unchanged, and for this session only.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION | 0x100, nullptr, nullptr, &first));
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &second));
    CK_SESSION_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(first, &info));
    EXPECT_EQ(info.flags, CKF_SERIAL_SESSION | 0x100);
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(second, &info));
    EXPECT_EQ(info.flags, CKF_SERIAL_SESSION);
}

// One C_OpenSession call and its expected answer. With nullHandle the call gets a null pointer
// instead of a place for the new handle.
struct OpenCase {
    // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits
    // and underscores.
    const char* name;
    CK_SLOT_ID slot;
    CK_FLAGS flags;
    bool nullHandle;
    CK_RV expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// A further session is refused exactly as the token refuses its first.
const OpenCase FurtherSessionCases[] = {
    {"OtherSlot", 1, CKF_SERIAL_SESSION, false, CKR_SLOT_ID_INVALID},
    {"NotSerial", 0, 0, false, CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    {"ReadWrite", 0, CKF_SERIAL_SESSION | CKF_RW_SESSION, false, CKR_TOKEN_WRITE_PROTECTED},
    {"NullHandlePointer", 0, CKF_SERIAL_SESSION, true, CKR_DATA_INVALID},
    {"Good", 0, CKF_SERIAL_SESSION, false, CKR_OK},
};

class FurtherSession : public BridgeSessions, public ::testing::WithParamInterface<OpenCase> {};

// Opens one session, then tries a second with the case's arguments. The count shows whether the
// attempt left a session behind: 2 after CKR_OK, 1 after a refusal.
TEST_P(FurtherSession, IsCheckedLikeTheFirst) {
    (void)open();
    // A start value that is easy to recognise, so a refused call that still wrote a handle would
    // show.
    CK_SESSION_HANDLE handle = 0xABCD;
    const OpenCase& c = GetParam();
    EXPECT_RV(c.expected, p11->C_OpenSession(c.slot, c.flags, nullptr, nullptr, c.nullHandle ? nullptr : &handle));
    EXPECT_EQ(token_info().ulSessionCount, c.expected == CKR_OK ? 2UL : 1UL);
    if (c.expected != CKR_OK) {
        EXPECT_EQ(handle, 0xABCDUL);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FurtherSession, ::testing::ValuesIn(FurtherSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeSessions, RefusesSessionsBeyondItsLimit) {
    const CK_ULONG limit = token_info().ulMaxSessionCount;
    // handles[3] is closed further down, so at least four sessions must fit.
    ASSERT_GE(limit, 4UL);
    std::vector<CK_SESSION_HANDLE> handles;
    for (CK_ULONG i = 0; i < limit; ++i) handles.push_back(open());
    CK_SESSION_HANDLE extra = 0;
    EXPECT_RV(CKR_SESSION_COUNT, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &extra));
    // One closed session makes room for one new one: the limit is on sessions open at once, not on
    // sessions ever opened.
    EXPECT_RV(CKR_OK, p11->C_CloseSession(handles[3]));
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &extra));
}

TEST_F(BridgeSessions, LoginAppliesToEverySession) {
    const CK_SESSION_HANDLE first = open();
    const CK_SESSION_HANDLE second = open();
    // Logs in through the second session and out through the first, to show that neither call is
    // tied to the session it names.
    ASSERT_RV(CKR_OK, login_user(p11, second));
    EXPECT_EQ(state_of(first), CKS_RO_USER_FUNCTIONS);
    EXPECT_EQ(state_of(second), CKS_RO_USER_FUNCTIONS);
    const CK_SESSION_HANDLE third = open();
    EXPECT_EQ(state_of(third), CKS_RO_USER_FUNCTIONS);
    EXPECT_RV(CKR_OK, p11->C_Logout(first));
    EXPECT_EQ(state_of(second), CKS_RO_PUBLIC_SESSION);
}

TEST_F(BridgeSessions, ClosingTheLastSessionClosesTheTokensSession) {
    const CK_SESSION_HANDLE first = open();
    const CK_SESSION_HANDLE second = open();
    ASSERT_RV(CKR_OK, login_user(p11, first));
    EXPECT_RV(CKR_OK, p11->C_CloseSession(first));
    // Closing the session that logged in does not log the others out.
    EXPECT_EQ(state_of(second), CKS_RO_USER_FUNCTIONS);
    EXPECT_RV(CKR_OK, p11->C_CloseSession(second));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(second, &info));
    // The login went with the last session, so a new session starts public again.
    EXPECT_EQ(state_of(open()), CKS_RO_PUBLIC_SESSION);
}

TEST_F(BridgeSessions, CloseAllSessionsClosesEveryOne) {
    const CK_SESSION_HANDLE first = open();
    (void)open();
    EXPECT_RV(CKR_OK, p11->C_CloseAllSessions(0));
    EXPECT_EQ(token_info().ulSessionCount, 0UL);
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(first, &info));
}

TEST_F(BridgeSessions, FinaliseForgetsTheSessions) {
    const CK_SESSION_HANDLE first = open();
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(first, &info));
    // The numbering goes on, so the old handle names nothing after the new open.
    EXPECT_NE(open(), first);
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(first, &info));
}

TEST_F(BridgeSessions, TracesTheTokensLineForEveryCall) {
    const CK_SESSION_HANDLE first = open();
    (void)open();
    // Set only after both sessions are open, so the captured text holds just the two calls below.
    set_env("DEBUG", "");
    ::testing::internal::CaptureStdout();
    (void)p11->C_CloseSession(first);
    (void)p11->C_GetSessionInfo(first, nullptr);
    std::fflush(stdout);
    unset_env("DEBUG");
    // The second call names a session already closed and passes a null pointer, and it is traced
    // all the same.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Quorbellane: C_CloseSession()\nQuorbellane: C_GetSessionInfo()\n");
}

}  // namespace
