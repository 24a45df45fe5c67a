// C_Login and C_Logout with their checks in order, the retry counter that
// locks the user PIN after three failures, and the PIN calls that the
// read-only token refuses.
#include <optional>
#include <string>

#include "support/fixtures.h"

namespace {

// The PIN a case offers, built from the token's user PIN.
enum class Pin { right, wrong, extraByte, lastByteMissing, upperCase, null };

// Each variant differs from the right PIN in one respect, so a failing row points at one
// comparison. Pin::null still yields the right text, because login_as takes its default length
// from it and only then replaces the pointer with nullptr.
std::string pin_text(Pin pin) {
    std::string text = user_pin();
    switch (pin) {
        case Pin::right: return text;
        // Flips the lowest bit of the last byte, so a comparison that stopped one byte early would
        // accept it.
        case Pin::wrong: text.back() = static_cast<char>(text.back() ^ 0x01); return text;
        case Pin::extraByte: return text + "s";
        case Pin::lastByteMissing: text.pop_back(); return text;
        case Pin::upperCase:
            // Flipping 0x20 turns the case of an ASCII letter, 'a' (0x61) to 'A' (0x41); a byte
            // that is no letter changes too.
            for (char& ch : text) ch = static_cast<char>(ch ^ 0x20);
            return text;
        case Pin::null: return text;
    }
    return text;
}

// Logs in on handle 0, the one that the fixture's session has, and passes length instead of the
// text's own size when a case sets it.
CK_RV login_as(CK_FUNCTION_LIST_PTR p11, CK_USER_TYPE userType, Pin pin, std::optional<CK_ULONG> length = {}) {
    // Room for every length the module may read; it reads no more than 32.
    std::string buffer = pin_text(pin);
    // Must be taken before the resize below, or every default length would be 64 and end in
    // CKR_PIN_LEN_RANGE.
    const CK_ULONG size = length.value_or(buffer.size());
    buffer.resize(64, 'x');
    return p11->C_Login(0, userType, pin == Pin::null ? nullptr : reinterpret_cast<CK_UTF8CHAR_PTR>(buffer.data()),
                        size);
}

// The retry counter as the token flags show it.
int tries_left(CK_FUNCTION_LIST_PTR p11) {
    // Negative results stand apart from every count: -1 when C_GetTokenInfo fails, -2 for a flag
    // combination that fits no count. Either one fails the comparison in the calling test. Note
    // that a locked PIN shows COUNT_LOW and LOCKED but no longer FINAL_TRY.
    CK_TOKEN_INFO info{};
    if (p11->C_GetTokenInfo(0, &info) != CKR_OK) return -1;
    switch (info.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED)) {
        case 0: return 3;
        case CKF_USER_PIN_COUNT_LOW: return 2;
        case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY: return 1;
        case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED: return 0;
        default: return -2;
    }
}

CK_STATE session_state(CK_FUNCTION_LIST_PTR p11) {
    CK_SESSION_INFO info{};
    // Preset to a value that is no session state, so a call that leaves the field unwritten cannot
    // pass for CKS_RO_PUBLIC_SESSION, which is 0.
    info.state = 0xEE;
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(0, &info));
    return info.state;
}

// Cut down to 32 bits, 0x100000008 becomes 8, a length within the bounds, and 0x100000001 becomes
// 1, which is CKU_USER. A module that narrowed either would give another answer than the table
// expects. Where CK_ULONG has 4 bytes, the largest value takes their place.
constexpr CK_ULONG WideLength = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000008ULL) : 0xFFFFFFFFUL;
constexpr CK_ULONG WideUserType = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000001ULL) : 0xFFFFFFFFUL;

struct LoginCase {
    const char* name;
    bool loggedIn;    // the user logs in first, which leaves 3 tries
    int wrongBefore;  // otherwise: wrong PINs given first
    CK_USER_TYPE userType;
    Pin pin;
    std::optional<CK_ULONG> length;  // unset: the offered PIN's own length
    CK_RV expected;
    // What tries_left must report after the call. It tells a refusal before the comparison from
    // one that cost a try: from a fresh counter, CKR_PIN_LEN_RANGE leaves 3 and CKR_PIN_INCORRECT
    // leaves 2.
    int triesAfter;
};

// The groups follow the order of the checks, and rows that break two rules pin it: LockedLength3
// must answer CKR_PIN_LEN_RANGE, not CKR_PIN_LOCKED. The rows also constrain user_pin(): it must
// have 5 to 31 bytes, so that one byte less or more stays within 4 to 32, and not 9, the length at
// which a null PIN must count as a plain mismatch.
const LoginCase LoginCases[] = {
    // Logged in already: refused before anything else is looked at.
    {"LoggedInRightPin", true, 0, CKU_USER, Pin::right, {}, CKR_USER_ALREADY_LOGGED_IN, 3},
    {"LoggedInTwoBytePin", true, 0, CKU_USER, Pin::right, 2, CKR_USER_ALREADY_LOGGED_IN, 3},
    {"LoggedInSecurityOfficer", true, 0, CKU_SO, Pin::right, {}, CKR_USER_ALREADY_LOGGED_IN, 3},
    {"LoggedInUserType2", true, 0, 2, Pin::right, {}, CKR_USER_ALREADY_LOGGED_IN, 3},
    {"LoggedInNullPin", true, 0, CKU_USER, Pin::null, {}, CKR_USER_ALREADY_LOGGED_IN, 3},

    // The length bounds, whatever the user type; no try is used.
    {"Length3", false, 0, CKU_USER, Pin::right, 3, CKR_PIN_LEN_RANGE, 3},
    {"Length33", false, 0, CKU_USER, Pin::right, 33, CKR_PIN_LEN_RANGE, 3},
    {"Length0NullPin", false, 0, CKU_USER, Pin::null, 0, CKR_PIN_LEN_RANGE, 3},
    {"WideLengthNotCutDown", false, 0, CKU_USER, Pin::right, WideLength, CKR_PIN_LEN_RANGE, 3},
    {"SecurityOfficerLength40", false, 0, CKU_SO, Pin::right, 40, CKR_PIN_LEN_RANGE, 3},
    {"UserType2Length2", false, 0, 2, Pin::right, 2, CKR_PIN_LEN_RANGE, 3},
    {"LockedLength3", false, 3, CKU_USER, Pin::right, 3, CKR_PIN_LEN_RANGE, 0},

    // The Security Officer never logs in to a read-only session.
    {"SecurityOfficer", false, 0, CKU_SO, Pin::right, {}, CKR_SESSION_READ_ONLY_EXISTS, 3},
    {"SecurityOfficerNullPin", false, 0, CKU_SO, Pin::null, {}, CKR_SESSION_READ_ONLY_EXISTS, 3},
    {"SecurityOfficerLocked", false, 3, CKU_SO, Pin::right, {}, CKR_SESSION_READ_ONLY_EXISTS, 0},

    // Other user types, compared in full width.
    {"UserType2", false, 0, 2, Pin::right, {}, CKR_USER_TYPE_INVALID, 3},
    {"UserType2Locked", false, 3, 2, Pin::right, {}, CKR_USER_TYPE_INVALID, 0},
    {"WideUserTypeNotCutDown", false, 0, WideUserType, Pin::right, {}, CKR_USER_TYPE_INVALID, 3},

    // A locked PIN is refused before the PIN is looked at, even the right one.
    {"LockedRightPin", false, 3, CKU_USER, Pin::right, {}, CKR_PIN_LOCKED, 0},
    {"LockedNullPin", false, 3, CKU_USER, Pin::null, {}, CKR_PIN_LOCKED, 0},

    // A null PIN that would be compared is refused before the try is taken.
    {"NullPinAtThePinLength", false, 0, CKU_USER, Pin::null, {}, CKR_DATA_INVALID, 3},
    {"NullPinOnTheFinalTry", false, 2, CKU_USER, Pin::null, {}, CKR_DATA_INVALID, 1},
    {"NullPinAtAnotherLength", false, 0, CKU_USER, Pin::null, 9, CKR_PIN_INCORRECT, 2},

    // Every comparison costs a try; the right PIN gives them all back.
    {"RightPin", false, 0, CKU_USER, Pin::right, {}, CKR_OK, 3},
    {"RightPinAfterOneWrong", false, 1, CKU_USER, Pin::right, {}, CKR_OK, 3},
    {"RightPinOnTheFinalTry", false, 2, CKU_USER, Pin::right, {}, CKR_OK, 3},
    {"WrongLastByte", false, 0, CKU_USER, Pin::wrong, {}, CKR_PIN_INCORRECT, 2},
    {"OneByteAdded", false, 0, CKU_USER, Pin::extraByte, {}, CKR_PIN_INCORRECT, 2},
    {"LastByteMissing", false, 0, CKU_USER, Pin::lastByteMissing, {}, CKR_PIN_INCORRECT, 2},
    {"OtherCase", false, 0, CKU_USER, Pin::upperCase, {}, CKR_PIN_INCORRECT, 2},
    {"Length4", false, 0, CKU_USER, Pin::right, 4, CKR_PIN_INCORRECT, 2},
    {"Length32", false, 0, CKU_USER, Pin::right, 32, CKR_PIN_INCORRECT, 2},
    {"WrongOnTheSecondTry", false, 1, CKU_USER, Pin::wrong, {}, CKR_PIN_INCORRECT, 1},
    {"WrongOnTheFinalTry", false, 2, CKU_USER, Pin::wrong, {}, CKR_PIN_INCORRECT, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoginCase.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginTest : public SessionTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, AnswersByItsChecksInOrder) {
    const LoginCase& c = GetParam();
    // Brings the counter to the row's starting point: two wrong PINs leave the final try, three
    // lock the PIN.
    ASSERT_EQ(wrong_logins(p11, session, c.wrongBefore), "");
    if (c.loggedIn) {
        ASSERT_RV(CKR_OK, login_user(p11, session));
    }
    // Read after the preparation, since rows with loggedIn start from the user state and must
    // still be in it after the refusal.
    const CK_STATE stateBefore = session_state(p11);

    EXPECT_RV(c.expected, login_as(p11, c.userType, c.pin, c.length));
    EXPECT_EQ(tries_left(p11), c.triesAfter);
    // Only a successful login may change the state; a refused one must neither log in nor log out.
    EXPECT_EQ(session_state(p11), c.expected == CKR_OK ? CKS_RO_USER_FUNCTIONS : stateBefore);
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, LoginTest, ::testing::ValuesIn(LoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

using RetryCounterTest = SessionTest;

TEST_F(RetryCounterTest, ThreeWrongPinsLockTheUserPinUntilTheLibraryIsLoadedAgain) {
    for (int expectedTries : {2, 1, 0}) {
        EXPECT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
        EXPECT_EQ(tries_left(p11), expectedTries);
    }
    // Asked twice, to show that the refused right PIN does not itself lift the lock.
    EXPECT_RV(CKR_PIN_LOCKED, login_as(p11, CKU_USER, Pin::right));
    EXPECT_RV(CKR_PIN_LOCKED, login_as(p11, CKU_USER, Pin::right));

    // From here on each step discards more state, first the session, then the whole
    // initialisation, and the lock has to outlast both.
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_PIN_LOCKED, login_as(p11, CKU_USER, Pin::right));

    ASSERT_RV(CKR_OK, p11->C_CloseAllSessions(0));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // C_GetTokenInfo needs no session, so the counter can be read before one is opened.
    EXPECT_EQ(tries_left(p11), 0);
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_PIN_LOCKED, login_as(p11, CKU_USER, Pin::right));
    EXPECT_EQ(session_state(p11), CKS_RO_PUBLIC_SESSION);
}

TEST_F(RetryCounterTest, OneWrongPinIsStillCountedAfterFinaliseAndInitialise) {
    ASSERT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    CK_TOKEN_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    // Compares the whole flag word, so that the failed login may change no flag but this one.
    EXPECT_EQ(info.flags, 0x46FUL | CKF_USER_PIN_COUNT_LOW);
    // Two more wrong ones in a new session lock the PIN.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    EXPECT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    // One failure before C_Finalize and two after make three; had the counter started afresh, one
    // try would be left and the right PIN would be accepted.
    EXPECT_RV(CKR_PIN_LOCKED, login_as(p11, CKU_USER, Pin::right));
}

TEST_F(RetryCounterTest, RightPinGivesBackAllThreeTries) {
    ASSERT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    ASSERT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    ASSERT_RV(CKR_OK, login_as(p11, CKU_USER, Pin::right));
    // Without the logout, the logins below would answer CKR_USER_ALREADY_LOGGED_IN and never reach
    // the counter.
    ASSERT_RV(CKR_OK, p11->C_Logout(session));
    EXPECT_EQ(tries_left(p11), 3);
    // Two failures fit only into a restored counter. With the single try left from before, the
    // first would lock the PIN and the second would answer CKR_PIN_LOCKED.
    for (int i = 0; i < 2; ++i) EXPECT_RV(CKR_PIN_INCORRECT, login_as(p11, CKU_USER, Pin::wrong));
    EXPECT_RV(CKR_OK, login_as(p11, CKU_USER, Pin::right));
}

using LogoutTest = LoggedInTest;

TEST_F(LogoutTest, LogoutReturnsToThePublicState) {
    EXPECT_EQ(session_state(p11), CKS_RO_USER_FUNCTIONS);
    EXPECT_RV(CKR_OK, p11->C_Logout(session));
    EXPECT_EQ(session_state(p11), CKS_RO_PUBLIC_SESSION);
    // The first logout must really have ended the login, not just changed the reported state.
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_Logout(session));
    EXPECT_RV(CKR_OK, login_as(p11, CKU_USER, Pin::right));
}

using LogoutWithoutLoginTest = SessionTest;

TEST_F(LogoutWithoutLoginTest, LogoutWithNobodyLoggedInIsRefused) {
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_Logout(session));
}

TEST_F(LogoutTest, LogoutOnAnotherHandleKeepsTheLogin) {
    // The open session has handle 0, so 1 names none; the state read next on handle 0 shows the
    // login untouched.
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_Logout(1));
    EXPECT_EQ(session_state(p11), CKS_RO_USER_FUNCTIONS);
}

TEST_F(LogoutTest, TheLoginEndsWithTheSession) {
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    // The new session again gets handle 0, which session_state relies on; a login tied to the
    // handle alone would reappear here.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(session_state(p11), CKS_RO_PUBLIC_SESSION);
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_Logout(session));
}

TEST_F(LogoutTest, TheLoginEndsWithFinaliseAndANewSession) {
    // Finalises with the session still open and the user logged in, so C_Finalize itself has to
    // end both.
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(session_state(p11), CKS_RO_PUBLIC_SESSION);
}

// C_InitPIN and C_SetPIN refuse without looking at their arguments, and the
// PIN stays as it was.
struct PinCallCase {
    const char* name;
    bool loggedIn;
    // 0 and 100 lie outside the 4 to 32 bytes that C_Login takes, yet must get the same answer as
    // 8: the refusal comes before any length check.
    CK_ULONG length;
};

const PinCallCase PinCallCases[] = {
    {"PublicLength0", false, 0},
    {"PublicLength8", false, 8},
    {"PublicLength100", false, 100},
    {"LoggedInLength0", true, 0},
    {"LoggedInLength8", true, 8},
    {"LoggedInLength100", true, 100},
};

void PrintTo(const PinCallCase& c, std::ostream* os) { *os << c.name; }

class PinCallTest : public SessionTest, public ::testing::WithParamInterface<PinCallCase> {
protected:
    void SetUp() override {
        // Has to come first: it opens the session that login_user needs.
        SessionTest::SetUp();
        if (GetParam().loggedIn) {
            ASSERT_RV(CKR_OK, login_user(p11, session));
        }
    }

    // Shows through C_Login which PIN holds. Call it last in a test, because it ends a login made
    // by SetUp and leaves the user logged in.
    void expect_pin_unchanged() {
        if (GetParam().loggedIn) {
            ASSERT_RV(CKR_OK, p11->C_Logout(session));
        }
        // The new PIN goes first: after a successful login, this call would answer
        // CKR_USER_ALREADY_LOGGED_IN instead. It costs one try, which the right PIN then gives
        // back.
        EXPECT_RV(CKR_PIN_INCORRECT, p11->C_Login(session, CKU_USER, newPin, 8));
        EXPECT_RV(CKR_OK, login_as(p11, CKU_USER, Pin::right));
    }

    // The first 8 bytes are the PIN that a wrongly accepted call would have set; the rest is zero
    // and makes room for the longest case, 100.
    CK_UTF8CHAR newPin[100] = {'n', 'e', 'w', 'p', 'i', 'n', '0', '1'};
};

TEST_P(PinCallTest, InitPinIsRefusedForWantOfASecurityOfficer) {
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_InitPIN(session, newPin, GetParam().length));
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_InitPIN(session, nullptr, GetParam().length));
    expect_pin_unchanged();
}

TEST_P(PinCallTest, SetPinIsRefusedInTheReadOnlySession) {
    // A copy of its own, because C_SetPIN takes a pointer to non-const bytes.
    std::string old = user_pin();
    EXPECT_RV(CKR_SESSION_READ_ONLY, p11->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(old.data()),
                                                   GetParam().length, newPin, GetParam().length));
    EXPECT_RV(CKR_SESSION_READ_ONLY, p11->C_SetPIN(session, nullptr, GetParam().length, nullptr, 0));
    expect_pin_unchanged();
}

INSTANTIATE_TEST_SUITE_P(Cases, PinCallTest, ::testing::ValuesIn(PinCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
