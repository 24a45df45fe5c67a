// The slot list, the slot and token descriptions with the token's live
// fields, and C_InitToken on the write-protected token.
#include <cstring>
#include <ctime>
#include <string>

#include "support/fixtures.h"
#include "support/gmtime_digits.h"

namespace {

// Marks array elements and variables before a call. The tests expect slot 0 to be the one listed,
// so an element still holding this value was not written.
constexpr CK_SLOT_ID Unwritten = 0x5A5A;

// Takes the size from the caller because these fixed-width fields are blank-padded and carry no
// terminating null.
std::string field(const CK_UTF8CHAR* bytes, size_t size) { return std::string(reinterpret_cast<const char*>(bytes), size); }

// The text must not be longer than size: the subtraction is unsigned and would wrap. "Soft" in a
// field of 16 gets 12 blanks.
std::string padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), ' '); }

// C_GetSlotList's length protocol.
struct SlotListCase {
    const char* name;
    CK_BBOOL tokenPresent;
    // When false, the call gets a null array and is asked for the count alone.
    bool arrayGiven;
    // The count on entry. On return the test expects 1 in each case, refused or not.
    CK_ULONG countIn;
    CK_RV expected;
    bool slotWritten;
};

// Where CK_ULONG is wider than 32 bits this is 2^32, whose low 32 bits are all zero: a module that
// cut the count to 32 bits would see 0 and answer CKR_BUFFER_TOO_SMALL instead of CKR_OK. Where it
// has 32 bits, the largest value stands in.
constexpr CK_ULONG WideCount = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000000ULL) : 0xFFFFFFFFUL;

// With an array, a count of 0 is too small for the one slot and 1 or more is enough. A null array
// succeeds whatever the count holds. The token flag changes nothing, even at 7, which is neither
// CK_TRUE nor CK_FALSE.
const SlotListCase SlotListCases[] = {
    {"NullArray", CK_TRUE, false, 0, CKR_OK, false},
    {"NullArrayAnyCount", CK_FALSE, false, 9, CKR_OK, false},
    {"CountZero", CK_TRUE, true, 0, CKR_BUFFER_TOO_SMALL, false},
    {"CountZeroWithoutToken", CK_FALSE, true, 0, CKR_BUFFER_TOO_SMALL, false},
    {"CountOne", CK_TRUE, true, 1, CKR_OK, true},
    {"CountFive", CK_TRUE, true, 5, CKR_OK, true},
    {"CountFiveWithoutToken", CK_FALSE, true, 5, CKR_OK, true},
    {"OtherTokenPresentValue", 7, true, 5, CKR_OK, true},
    {"WideCountNotCutDown", CK_TRUE, true, WideCount, CKR_OK, true},
};

// GoogleTest finds this overload by the argument's type and shows the case by name instead of
// dumping its bytes.
void PrintTo(const SlotListCase& c, std::ostream* os) { *os << c.name; }

class SlotListTest : public InitializedTest, public ::testing::WithParamInterface<SlotListCase> {};

TEST_P(SlotListTest, FollowsTheLengthProtocol) {
    const SlotListCase& c = GetParam();
    CK_SLOT_ID slots[5] = {Unwritten, Unwritten, Unwritten, Unwritten, Unwritten};
    CK_ULONG count = c.countIn;
    EXPECT_RV(c.expected, p11->C_GetSlotList(c.tokenPresent, c.arrayGiven ? slots : nullptr, &count));
    // The count is also set when the buffer is too small, so that a caller can learn the size it
    // needs from the refusal.
    EXPECT_EQ(count, 1UL);
    EXPECT_EQ(slots[0], c.slotWritten ? 0 : Unwritten);
    // The rest of the array must stay as it was even where the count claims more room, as with 5
    // or WideCount, which is far more than the array really has.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(slots[i], Unwritten) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotListTest, ::testing::ValuesIn(SlotListCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SlotInfoTest = InitializedTest;

TEST_F(SlotInfoTest, SlotListWithANullCountIsRefused) {
    CK_SLOT_ID slot = Unwritten;
    // Without a count there is nowhere to put the answer, so the call is refused both with an
    // array, which must stay unwritten, and without one.
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetSlotList(CK_TRUE, &slot, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetSlotList(CK_TRUE, nullptr, nullptr));
    EXPECT_EQ(slot, Unwritten);
}

using SlotInfoBeforeInitialiseTest = LoadedTest;

TEST_F(SlotInfoBeforeInitialiseTest, SlotListBeforeInitialiseWritesNothing) {
    CK_SLOT_ID slot = Unwritten;
    CK_ULONG count = 3;
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetSlotList(CK_TRUE, &slot, &count));
    // Neither the count nor the array may change: 3 is a value the module would not report for its
    // single slot, so an early write would show.
    EXPECT_EQ(count, 3UL);
    EXPECT_EQ(slot, Unwritten);
}

TEST_F(SlotInfoTest, SlotInfoDescribesTheSoftwareSlot) {
    CK_SLOT_INFO info;
    // Filled with a pattern and not with zeros, because several expected values are 0: a version
    // number the module forgot to write would otherwise pass.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_RV(CKR_OK, p11->C_GetSlotInfo(0, &info));
    EXPECT_EQ(field(info.slotDescription, 64), padded("Quorbellane software slot", 64));
    EXPECT_EQ(field(info.manufacturerID, 32), padded("Ostravel Proving Bureau", 32));
    EXPECT_EQ(info.flags, CKF_TOKEN_PRESENT);
    EXPECT_EQ(info.hardwareVersion.major, 0);
    EXPECT_EQ(info.hardwareVersion.minor, 0);
    EXPECT_EQ(info.firmwareVersion.major, 1);
    EXPECT_EQ(info.firmwareVersion.minor, 0);
}

// The description calls refuse without writing: another slot, and a null
// record.
template <typename Info>
void expect_refused_untouched(CK_RV (*call)(CK_FUNCTION_LIST_PTR, CK_SLOT_ID, Info*), CK_FUNCTION_LIST_PTR p11) {
    Info info, pattern;
    std::memset(&info, 0xA5, sizeof info);
    // A byte copy of the filled record, so that memcmp covers all of it, padding included.
    std::memcpy(&pattern, &info, sizeof info);
    EXPECT_RV(CKR_SLOT_ID_INVALID, call(p11, 1, &info));
    EXPECT_EQ(std::memcmp(&info, &pattern, sizeof info), 0);
    EXPECT_RV(CKR_DATA_INVALID, call(p11, 0, nullptr));
}

TEST_F(SlotInfoTest, SlotInfoRefusals) {
    // Info is named explicitly because it cannot be deduced from a lambda. Once it is known, the
    // captureless generic lambda converts to the function pointer.
    expect_refused_untouched<CK_SLOT_INFO>([](auto p, auto s, auto i) { return p->C_GetSlotInfo(s, i); }, p11);
}

using TokenInfoInSessionTest = SessionTest;

TEST_F(TokenInfoInSessionTest, TokenInfoRefusals) {
    expect_refused_untouched<CK_TOKEN_INFO>([](auto p, auto s, auto i) { return p->C_GetTokenInfo(s, i); }, p11);
}

using TokenInfoTest = InitializedTest;

TEST_F(TokenInfoTest, TokenInfoDescribesTheToken) {
    CK_TOKEN_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(field(info.label, 32), padded("Quorbellane", 32));
    EXPECT_EQ(field(info.manufacturerID, 32), padded("Ostravel Proving Bureau", 32));
    EXPECT_EQ(field(info.model, 16), padded("Soft", 16));
    EXPECT_EQ(field(info.serialNumber, 16), "0000000000000000");
    // The flags with no wrong PIN offered. The PIN tests below expect this same value with their
    // own bits added.
    EXPECT_EQ(info.flags, 0x46FUL);
    EXPECT_EQ(info.ulMaxSessionCount, 1UL);
    EXPECT_EQ(info.ulSessionCount, 0UL);
    EXPECT_EQ(info.ulMaxRwSessionCount, 1UL);
    EXPECT_EQ(info.ulRwSessionCount, 0UL);
    EXPECT_EQ(info.ulMaxPinLen, 32UL);
    EXPECT_EQ(info.ulMinPinLen, 4UL);
    EXPECT_EQ(info.ulTotalPublicMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.ulFreePublicMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.ulTotalPrivateMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.hardwareVersion.major, 0);
    EXPECT_EQ(info.hardwareVersion.minor, 0);
    EXPECT_EQ(info.firmwareVersion.major, 0);
    EXPECT_EQ(info.firmwareVersion.minor, 0);
}

// The session count is live: 1 with the fixture's session open, 0 once it is closed. The
// read-write count stays 0, since the session is read-only.
TEST_F(TokenInfoInSessionTest, TokenInfoCountsTheReadOnlySession) {
    CK_TOKEN_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(info.ulSessionCount, 1UL);
    EXPECT_EQ(info.ulRwSessionCount, 0UL);
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(info.ulSessionCount, 0UL);
}

// The session is deliberately left open across C_Finalize, so a count carried over into the next
// initialisation would show as 1.
TEST_F(TokenInfoInSessionTest, TokenInfoForgetsASessionOpenBeforeFinalise) {
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    CK_TOKEN_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(info.ulSessionCount, 0UL);
}

// The PIN state bits after a number of wrong user PINs.
struct PinFlagsCase {
    const char* name;
    int wrongPins;
    // The bits expected on top of the token's usual flags.
    CK_FLAGS added;
};

// The low-count bit appears with the first wrong PIN and stays. The final-try bit holds just while
// one try is left: the second wrong PIN sets it, and the third replaces it with the locked bit.
const PinFlagsCase PinFlagsCases[] = {
    {"ThreeTriesLeft", 0, 0},
    {"TwoTriesLeft", 1, CKF_USER_PIN_COUNT_LOW},
    {"OneTryLeft", 2, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY},
    {"Locked", 3, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED},
};

void PrintTo(const PinFlagsCase& c, std::ostream* os) { *os << c.name; }

class PinFlagsTest : public SessionTest, public ::testing::WithParamInterface<PinFlagsCase> {
protected:
    CK_FLAGS token_flags() {
        CK_TOKEN_INFO info{};
        // EXPECT_RV, because the ASSERT forms return without a value and cannot be used in a
        // function that returns one.
        EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
        return info.flags;
    }
};

TEST_P(PinFlagsTest, FlagsFollowTheRetryCounter) {
    // With a count of 0 no PIN is offered and the answer is "", so the first case checks the
    // untouched counter.
    ASSERT_EQ(wrong_logins(p11, session, GetParam().wrongPins), "");
    EXPECT_EQ(token_flags(), 0x46FUL | GetParam().added);
}

TEST_P(PinFlagsTest, RightPinClearsTheFlagsUnlessLocked) {
    ASSERT_EQ(wrong_logins(p11, session, GetParam().wrongPins), "");
    // Three wrong PINs lock the token, after which even the right PIN is refused and the flags
    // stay. With one or two wrong PINs the login succeeds and takes the flags back to their usual
    // value.
    const bool locked = GetParam().wrongPins == 3;
    EXPECT_RV(locked ? CKR_PIN_LOCKED : CKR_OK, login_user(p11, session));
    EXPECT_EQ(token_flags(), locked ? 0x46FUL | GetParam().added : 0x46FUL);
}

// The retry counter must outlast C_Finalize, or reinitialising would give back the tries already
// spent. The old session is not used again afterwards.
TEST_P(PinFlagsTest, FlagsSurviveFinaliseAndInitialise) {
    ASSERT_EQ(wrong_logins(p11, session, GetParam().wrongPins), "");
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    EXPECT_EQ(token_flags(), 0x46FUL | GetParam().added);
}

INSTANTIATE_TEST_SUITE_P(Cases, PinFlagsTest, ::testing::ValuesIn(PinFlagsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenInfoTest, TimeStampIsTheCurrentUtcTime) {
    // The token information sits between guard bytes that must stay.
    struct {
        unsigned char before[8];
        CK_TOKEN_INFO info;
        unsigned char after[8];
    } block;
    std::memset(&block, 0xA5, sizeof block);
    // The clock is read before and after the call, and the stamp must lie between the two
    // readings, ends included. A second that ticks over during the call therefore does not fail
    // the test.
    const std::string earliest = gmtime_digits(std::time(nullptr));
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &block.info));
    const std::string latest = gmtime_digits(std::time(nullptr));

    const std::string stamp = field(block.info.utcTime, 16);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_EQ(stamp.substr(14), "00");
    // Comparing as text works because the digits have a fixed width and run from the year down to
    // the second, so text order is time order.
    EXPECT_LE(earliest, stamp.substr(0, 14));
    EXPECT_GE(latest, stamp.substr(0, 14));
    for (unsigned char b : block.before) EXPECT_EQ(b, 0xA5);
    for (unsigned char b : block.after) EXPECT_EQ(b, 0xA5);
}

// The PIN a case gives C_InitToken.
enum class InitPin { user, empty, null };

struct InitTokenCase {
    const char* name;
    CK_SLOT_ID slot;
    InitPin pin;
    CK_ULONG nullPinLength;  // the length given with a null PIN
    const char* label;
    CK_RV expected;
};

// On slot 0 the write protection decides, whatever the PIN and label. HugeLength pairs a null PIN
// with the largest unsigned long, so reading the PIN by its length would fault. Slot1 repeats the
// arguments of RightPin and gets the slot error instead.
const InitTokenCase InitTokenCases[] = {
    {"RightPin", 0, InitPin::user, 0, "Quorbellane                     ", CKR_TOKEN_WRITE_PROTECTED},
    {"NullPinAndLabel", 0, InitPin::null, 8, nullptr, CKR_TOKEN_WRITE_PROTECTED},
    {"HugeLength", 0, InitPin::null, ~0UL, nullptr, CKR_TOKEN_WRITE_PROTECTED},
    {"EmptyPin", 0, InitPin::empty, 0, "x", CKR_TOKEN_WRITE_PROTECTED},
    {"Slot1", 1, InitPin::user, 0, "Quorbellane                     ", CKR_SLOT_ID_INVALID},
};

void PrintTo(const InitTokenCase& c, std::ostream* os) { *os << c.name; }

class InitTokenTest : public InitializedTest, public ::testing::WithParamInterface<InitTokenCase> {};

TEST_P(InitTokenTest, IsRefusedAndChangesNothing) {
    const InitTokenCase& c = GetParam();
    std::string pin = c.pin == InitPin::user ? user_pin() : "";
    // An empty string still has a non-null data pointer, so EmptyPin passes a real address with
    // length 0, unlike the cases with a null PIN.
    CK_UTF8CHAR_PTR pinBytes = c.pin == InitPin::null ? nullptr : reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data());
    const CK_ULONG pinLength = c.pin == InitPin::null ? c.nullPinLength : static_cast<CK_ULONG>(pin.size());
    EXPECT_RV(c.expected, p11->C_InitToken(c.slot, pinBytes, pinLength,
                                           reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(c.label))));
    // Slot 0 is read back in each case, also after the call for slot 1, to show that flags and
    // label are unchanged.
    CK_TOKEN_INFO info{};
    ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    EXPECT_EQ(info.flags, 0x46FUL);
    EXPECT_EQ(field(info.label, 32), padded("Quorbellane", 32));
}

INSTANTIATE_TEST_SUITE_P(Cases, InitTokenTest, ::testing::ValuesIn(InitTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
