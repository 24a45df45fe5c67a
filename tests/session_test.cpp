// The one read-only session: opening it with its checks in order, its
// information, closing it, and how it fares across C_Finalize and
// C_Initialize.
#include <cstring>
#include <string>

#include "support/all_calls.h"
#include "support/fixtures.h"

namespace {

// The tests here expect handle 0 from a successful open, so finding this value after a refused one
// shows that the handle output was not written.
constexpr CK_SESSION_HANDLE Untouched = 0x5A5A;

// C_OpenSession's own checks come after the slot guard, in this order: an
// open session, CKF_SERIAL_SESSION missing, CKF_RW_SESSION present.
struct OpenCase {
    const char* name;
    CK_SLOT_ID slot;
    // When true, the test first opens a session on slot 0, so the row's own call meets a module
    // whose one session is taken.
    bool sessionAlreadyOpen;
    CK_FLAGS flags;
    // Also picks the follow-up checks: CKR_OK leads to a look at the new session, any other answer
    // to a check that nothing changed.
    CK_RV expected;
};

// Rows that break two rules at once pin down which check wins. FlagsZeroWithSessionOpen, for
// example, has both an open session and no CKF_SERIAL_SESSION, and must answer CKR_SESSION_EXISTS.
// Keep such rows when the order of the checks is touched.
const OpenCase OpenCases[] = {
    {"Slot1WithSessionOpen", 1, true, CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
    {"Slot1NoSession", 1, false, CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
    // With a 64-bit CK_ULONG the slot ID is not cut down to its low 32 bits.
    {"WideSlotNoSession", static_cast<CK_SLOT_ID>(sizeof(CK_ULONG) > 4 ? 0x100000000ULL : 0xFFFFFFFFULL), false,
     CKF_SERIAL_SESSION, CKR_SLOT_ID_INVALID},
    {"FlagsZeroWithSessionOpen", 0, true, 0, CKR_SESSION_EXISTS},
    {"ReadWriteWithSessionOpen", 0, true, CKF_SERIAL_SESSION | CKF_RW_SESSION, CKR_SESSION_EXISTS},
    {"SerialWithSessionOpen", 0, true, CKF_SERIAL_SESSION, CKR_SESSION_EXISTS},
    {"FlagsZero", 0, false, 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    {"ReadWriteWithoutSerial", 0, false, CKF_RW_SESSION, CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    {"OtherBitsWithoutSerial", 0, false, 0xFFFFFFFBUL, CKR_SESSION_PARALLEL_NOT_SUPPORTED},
    {"SerialAndReadWrite", 0, false, CKF_SERIAL_SESSION | CKF_RW_SESSION, CKR_TOKEN_WRITE_PROTECTED},
    {"AllBits", 0, false, ~0UL, CKR_TOKEN_WRITE_PROTECTED},
    {"Serial", 0, false, CKF_SERIAL_SESSION, CKR_OK},
    {"SerialAndOtherBits", 0, false, ~CKF_RW_SESSION, CKR_OK},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenSessionTest : public InitializedTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenSessionTest, AnswersByItsChecksInOrder) {
    const OpenCase& c = GetParam();
    if (c.sessionAlreadyOpen) {
        CK_SESSION_HANDLE first = Untouched;
        // The extra bit 0x100 makes these flags differ from those of every row that runs with a
        // session open, so a refused second open that overwrote them would show below.
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION | 0x100, nullptr, nullptr, &first));
    }
    CK_SESSION_HANDLE session = Untouched;
    EXPECT_RV(c.expected, p11->C_OpenSession(c.slot, c.flags, nullptr, nullptr, &session));

    CK_SESSION_INFO info{};
    if (c.expected == CKR_OK) {
        EXPECT_EQ(session, 0UL);
        ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(0, &info));
        // The flags must come back unmasked, including bits that have no meaning to the session,
        // as in SerialAndOtherBits.
        EXPECT_EQ(info.flags, c.flags);
        return;
    }
    EXPECT_EQ(session, Untouched);
    if (c.sessionAlreadyOpen) {
        // The first session stays as it was opened.
        ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(0, &info));
        // CKF_SERIAL_SESSION is 0x4, so this expects 0x104; had SerialWithSessionOpen replaced the
        // session, it would read 0x4.
        EXPECT_EQ(info.flags, CKF_SERIAL_SESSION | 0x100);
    } else {
        // CKR_SESSION_CLOSED means that no session exists at all, so the refused open left none
        // behind.
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(0, &info));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the name of a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, OpenSessionTest, ::testing::ValuesIn(OpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SessionBeforeInitialiseTest = LoadedTest;

// Slot 1 and zero flags would each be refused once the module is initialised, so this answer shows
// that the initialisation check runs ahead of both.
TEST_F(SessionBeforeInitialiseTest, OpenSessionBeforeInitialiseIsRefusedBeforeTheSlotIsLookedAt) {
    CK_SESSION_HANDLE session = Untouched;
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_OpenSession(1, 0, nullptr, nullptr, &session));
    EXPECT_EQ(session, Untouched);
}

// Handed over as a real, non-null callback, so that any use of it during the test is recorded as a
// failure.
CK_RV CK_CALL never_called(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) {
    ADD_FAILURE() << "the notification callback was called";
    return CKR_OK;
}

using NoSessionOpenTest = InitializedTest;

TEST_F(NoSessionOpenTest, OpenedSessionReportsItsInformation) {
    int application = 0;
    CK_SESSION_HANDLE session = Untouched;
    // 0x05 is CKF_SERIAL_SESSION, 0x04, plus bit 0x01, which must survive into the reported flags.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, 0x05, &application, never_called, &session));
    EXPECT_EQ(session, 0UL);
    CK_SESSION_INFO info;
    // Several expected values below are zero, so a zeroed structure would hide a field that the
    // call never wrote; the 0xA5 pattern exposes it.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_EQ(info.slotID, 0UL);
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(info.flags, 0x05UL);
    EXPECT_EQ(info.ulDeviceError, 0UL);
    EXPECT_EQ(application, 0);
}

using OpenedSessionTest = SessionTest;

TEST_F(OpenedSessionTest, SessionInfoOnAnotherHandleIsRefusedAndWritesNothing) {
    CK_SESSION_INFO info, pattern;
    std::memset(&info, 0xA5, sizeof info);
    // Copies the raw bytes, padding included, so that the memcmp below compares like with like.
    std::memcpy(&pattern, &info, sizeof info);
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(1, &info));
    EXPECT_EQ(std::memcmp(&info, &pattern, sizeof info), 0);
}

TEST_F(NoSessionOpenTest, OpenSessionWithANullHandlePointerIsRefusedAndOpensNothing) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(0, &info));
    CK_SESSION_HANDLE session = Untouched;
    // Had the refused call taken the one session, this open would answer CKR_SESSION_EXISTS.
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
}

// A null handle pointer alone answers CKR_DATA_INVALID, so getting the flag errors with a null
// pointer proves that the flags are checked first.
TEST_F(NoSessionOpenTest, OpenSessionChecksItsFlagsBeforeTheHandlePointer) {
    EXPECT_RV(CKR_SESSION_PARALLEL_NOT_SUPPORTED, p11->C_OpenSession(0, 0, nullptr, nullptr, nullptr));
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED,
              p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, nullptr));
}

TEST_F(OpenedSessionTest, SessionInfoWithANullPointerIsRefused) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetSessionInfo(session, nullptr));
}

// C_CloseSession takes the session's handle, C_CloseAllSessions the slot's
// ID: the open session has handle 0 in slot 0, and 1 names neither.
struct CloseCase {
    const char* call;
    CK_RV otherAnswer;      // for the ID 1
    CK_RV noSessionAnswer;  // for the ID 0 with no session open
};

const CloseCase CloseCases[] = {
    {"C_CloseSession", CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED},
    {"C_CloseAllSessions", CKR_SLOT_ID_INVALID, CKR_OK},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.call; }

std::string close_name(const ::testing::TestParamInfo<CloseCase>& info) { return info.param.call; }

CK_RV close_with(CK_FUNCTION_LIST_PTR p11, const CloseCase& c, CK_ULONG id) {
    return all_calls().at(call_index(c.call)).call(p11, id);
}

class CloseTest : public SessionTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosesTheSession) {
    EXPECT_RV(CKR_OK, close_with(p11, GetParam(), 0));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(session, &info));
    EXPECT_RV(GetParam().noSessionAnswer, close_with(p11, GetParam(), 0));
}

TEST_P(CloseTest, NamingAnotherSessionOrSlotLeavesItOpen) {
    EXPECT_RV(GetParam().otherAnswer, close_with(p11, GetParam(), 1));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
}

INSTANTIATE_TEST_SUITE_P(Calls, CloseTest, ::testing::ValuesIn(CloseCases), close_name);

class CloseWithNoSessionTest : public InitializedTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWithNoSessionTest, AnswersByTheCall) {
    EXPECT_RV(GetParam().noSessionAnswer, close_with(p11, GetParam(), 0));
}

INSTANTIATE_TEST_SUITE_P(Calls, CloseWithNoSessionTest, ::testing::ValuesIn(CloseCases), close_name);

TEST_F(OpenedSessionTest, ReopenedSessionTakesTheNewFlags) {
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    // The fixture opened its session with CKF_SERIAL_SESSION alone, so the high bit can come only
    // from this second open.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION | 0x80000000UL, nullptr, nullptr, &session));
    CK_SESSION_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_EQ(info.flags, CKF_SERIAL_SESSION | 0x80000000UL);
}

TEST_F(OpenedSessionTest, SecondInitialiseLeavesTheSessionOpen) {
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11->C_Initialize(nullptr));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
}

TEST_F(OpenedSessionTest, SessionIsGoneAfterFinaliseAndInitialise) {
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetSessionInfo(session, &info));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // The old handle is 0, the number a new session would get too, so this shows that initialising
    // does not bring the old session back.
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(session, &info));
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
}

}  // namespace
