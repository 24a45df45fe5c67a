// The user PIN comparison on stored PINs that no environment variable can
// carry: zero bytes at the end of the setting and inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/login.h"
#include "session/pin_compare.h"
#include "support/rv_names.h"
#include "support/wide_lengths.h"

namespace {

// Builds PIN records straight from byte strings and runs them through pin_effective_length,
// compare_pin and finally login. A stored PIN ends at its last non-zero byte, and an offered PIN
// matches only with exactly that length and the same bytes. record_of zero-fills the value first,
// so a shorter setting gets the padding that this rule strips; its argument must fit the value's
// 32 bytes. The login test works on the global moduleState, the others on local records.
PinRecord record_of(const std::string& bytes) {
    PinRecord pin{};
    std::memcpy(pin.value, bytes.data(), bytes.size());
    pin.triesLeft = PIN_RETRY_LIMIT;
    return pin;
}

struct CompareCase {
    const char* name;
    std::string stored;   // the setting, up to 32 bytes
    std::string offered;  // the bytes given to the comparison
    CK_RV expected;
};

using namespace std::string_literals;

// The s suffix keeps the zero bytes, since a string built from a plain literal ends at the first
// one. In InnerAndTrailingZeros 14 bytes are stored, the last three zeros drop off, and the 11
// offered bytes match.
const CompareCase CompareCases[] = {
    {"Same", "lanterns"s, "lanterns"s, CKR_OK},
    {"FirstByteDiffers", "lanterns"s, "Lanterns"s, CKR_PIN_INCORRECT},
    {"LastByteDiffers", "lanterns"s, "lanternS"s, CKR_PIN_INCORRECT},
    {"OneByteAdded", "lanterns"s, "lanternss"s, CKR_PIN_INCORRECT},
    {"OneByteMissing", "lanterns"s, "lantern"s, CKR_PIN_INCORRECT},

    // Zero bytes at the end of the setting are not part of the PIN.
    {"TrailingZerosLeftOff", "lanterns\0\0"s, "lanterns"s, CKR_OK},
    {"TrailingZerosGiven", "lanterns\0\0"s, "lanterns\0\0"s, CKR_PIN_INCORRECT},
    {"OneTrailingZeroGiven", "lanterns\0\0"s, "lanterns\0"s, CKR_PIN_INCORRECT},

    // A zero byte inside the PIN is part of it.
    {"InnerZeroInPlace", "lant\0rns"s, "lant\0rns"s, CKR_OK},
    {"InnerZeroLeftOut", "lant\0rns"s, "lantrns"s, CKR_PIN_INCORRECT},
    {"InnerZeroReplaced", "lant\0rns"s, "lant rns"s, CKR_PIN_INCORRECT},
    {"InnerAndTrailingZeros", "\0lan\0\0terns\0\0\0"s, "\0lan\0\0terns"s, CKR_OK},
    {"LeadingZeroRequired", "\0lanterns"s, "lanterns"s, CKR_PIN_INCORRECT},

    // The full width, and the setting's zero bytes past it.
    {"ThirtyTwoBytes", std::string(32, 'q'), std::string(32, 'q'), CKR_OK},
    {"ThirtyTwoBytesLastDiffers", std::string(32, 'q'), std::string(31, 'q') + "r", CKR_PIN_INCORRECT},
    {"ThirtyTwoBytesLastZero", std::string(31, 'q') + "\0"s, std::string(31, 'q'), CKR_OK},

    // An all-zero value has length 0, which no offered PIN has.
    {"AllZeroValue", std::string(32, '\0'), std::string(4, '\0'), CKR_PIN_INCORRECT},
};

// GoogleTest finds this by the argument's type and prints the case name instead of the object's
// raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class PinCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(PinCompareTest, ComparesUpToTheLastNonZeroByte) {
    const CompareCase& c = GetParam();
    const PinRecord pin = record_of(c.stored);
    EXPECT_RV(c.expected, compare_pin(pin, reinterpret_cast<const CK_UTF8CHAR*>(c.offered.data()),
                                      static_cast<CK_ULONG>(c.offered.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, PinCompareTest, ::testing::ValuesIn(CompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
    const char* name;
    std::string stored;
    uint32_t expected;
};

// OnlyLastByte has 31 zeros before its y and still gives 32, so the length depends on the last
// non-zero byte; stopping at the first zero would give 0.
const LengthCase LengthCases[] = {
    {"Plain", "lanterns"s, 8},
    {"TrailingZeros", "lanterns\0\0\0"s, 8},
    {"InnerZero", "lant\0rns"s, 8},
    {"LeadingZeros", "\0\0abcd"s, 6},
    {"Full", std::string(32, 'z'), 32},
    {"OnlyFirstByte", "x"s, 1},
    {"OnlyLastByte", std::string(31, '\0') + "y", 32},
    {"AllZero", std::string(32, '\0'), 0},
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class PinLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PinLengthTest, EffectiveLengthEndsAtTheLastNonZeroByte) {
    EXPECT_EQ(pin_effective_length(record_of(GetParam().stored)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PinLengthTest, ::testing::ValuesIn(LengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PinCompare, WrongLengthNeverReadsThePin) {
    const PinRecord pin = record_of("lanterns");
    // Lengths 9 and 0 both differ from the stored 8, so the mismatch must be answered before the
    // null pointer is followed.
    EXPECT_RV(CKR_PIN_INCORRECT, compare_pin(pin, nullptr, 9));
    EXPECT_RV(CKR_PIN_INCORRECT, compare_pin(pin, nullptr, 0));
}

TEST(PinCompare, NullPinAtThePinLengthIsRefused) {
    const PinRecord pin = record_of("lanterns");
    // With the length right the bytes are needed, and null gets its own return value rather than a
    // mismatch.
    EXPECT_RV(CKR_DATA_INVALID, compare_pin(pin, nullptr, 8));
}

TEST(PinCompare, WideLengthIsNotCutDown) {
    SKIP_UNLESS_WIDE_LENGTHS_EXIST();
    const PinRecord pin = record_of("lanterns");
    const std::string offered = "lanterns";
    // Cut to 32 bits, 0x100000008 becomes 8 and these bytes would match, so the length has to be
    // compared at full width.
    EXPECT_RV(CKR_PIN_INCORRECT, compare_pin(pin, reinterpret_cast<const CK_UTF8CHAR*>(offered.data()),
                                             wide_length(0x100000008ULL)));
}

// The whole login path with a PIN setting that holds a zero byte inside.
TEST(PinCompare, LoginWithAnInnerZeroByte) {
    TokenState token = token_at_load();
    token.userPin = record_of("lant\0rns"s);
    const std::string cut = "lant"s;
    const std::string whole = "lant\0rns"s;
    EXPECT_RV(CKR_PIN_LEN_RANGE, login(token, CKU_USER, reinterpret_cast<const CK_UTF8CHAR*>(cut.data()), 3));
    EXPECT_RV(CKR_PIN_INCORRECT, login(token, CKU_USER, reinterpret_cast<const CK_UTF8CHAR*>(cut.data()), 4));
    EXPECT_EQ(token.userPin.triesLeft, 2);
    EXPECT_FALSE(user_logged_in(token));
    EXPECT_RV(CKR_OK, login(token, CKU_USER, reinterpret_cast<const CK_UTF8CHAR*>(whole.data()), 8));
    EXPECT_EQ(token.userPin.triesLeft, 3);
    EXPECT_TRUE(user_logged_in(token));
}

}  // namespace
