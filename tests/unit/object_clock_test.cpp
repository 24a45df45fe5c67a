// The clock object's value is read from the clock when a call needs it, and
// only then: when C_GetAttributeValue copies the clock's CKA_VALUE out, and
// when C_FindObjectsInit compares a template's CKA_VALUE with it. No other
// call, no refused call and no call that reads other values reads the
// clock. Whether a call did is seen in the thread's time-stamp cache, which
// the test sets to a second long past before the call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cryptoki.h"
#include "entry/module_records.h"
#include "token/utc_time.h"
#include "support/rv_names.h"

namespace {

// 1970-01-01 00:00:01, a second no clock of today reads.
constexpr std::time_t LongPast = 1;

struct ClockCase {
    const char* name;
    bool sessionOpen;
    bool userLoggedIn;
    CK_RV (*call)();
    CK_RV expected;
    bool refreshes;
};

// The null pointer asks for the length only. Several cases share this query, and a call may write
// the length back into it, so no case may rely on its length field.
CK_ATTRIBUTE labelQuery{CKA_LABEL, nullptr, 0};
// Four bytes longer than the clock's value, for the case that reads into a larger buffer. The
// searches use its first UTC_TIME_SIZE bytes as the value to look for.
CK_BYTE stamp[UTC_TIME_SIZE + 4];
CK_OBJECT_CLASS dataClass = CKO_DATA;

// Handle 4 is the clock. Without a buffer the call is a length query, which needs no current time
// and must leave the value alone. The length that comes back is dropped, as the cases judge only
// the return code and clockValue.
CK_RV read_clock_value(CK_ULONG bufferLength, bool withBuffer) {
    CK_ATTRIBUTE value{CKA_VALUE, withBuffer ? stamp : nullptr, bufferLength};
    return C_GetAttributeValue(0, 4, &value, 1);
}

const ClockCase ClockCases[] = {
    {"ReadingTheClocksValueRefreshes", true, true,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_OK, true},
    {"ReadingTheClocksValueIntoALargerBufferRefreshes", true, true,
     [] { return read_clock_value(sizeof stamp, true); }, CKR_OK, true},
    {"AskingForTheClocksLengthDoesNot", true, true,
     [] { return read_clock_value(0, false); }, CKR_OK, false},
    {"AShortBufferForTheClocksValueDoesNot", true, true,
     [] { return read_clock_value(UTC_TIME_SIZE - 1, true); }, CKR_BUFFER_TOO_SMALL, false},
    {"ReadingAnotherObjectDoesNot", true, false,
     [] { return C_GetAttributeValue(0, 2, &labelQuery, 1); }, CKR_OK, false},
    {"AnEmptyTemplateOnTheClockDoesNot", true, true,
     [] { return C_GetAttributeValue(0, 4, nullptr, 0); }, CKR_OK, false},
    {"ASensitiveAttributeDoesNot", true, true,
     [] {
         // Object 1 holds this attribute as a record without a value, which is what the sensitive
         // answer stands on.
         CK_ATTRIBUTE prime{CKA_PRIME_1, nullptr, 0};
         return C_GetAttributeValue(0, 1, &prime, 1);
     },
     CKR_ATTRIBUTE_SENSITIVE, false},
    {"GetAttributeValueOnNoObject", true, true,
     [] { return C_GetAttributeValue(0, 5, &labelQuery, 1); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueOnTheHiddenClock", true, false,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueWithoutSession", false, true,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_SESSION_CLOSED, false},
    {"GetAttributeValueWithNullTemplate", true, true,
     [] { return C_GetAttributeValue(0, 4, nullptr, 1); }, CKR_DATA_INVALID, false},
    {"ASearchForAValueOfTheClocksLengthRefreshes", true, false,
     [] {
         CK_ATTRIBUTE value{CKA_VALUE, stamp, UTC_TIME_SIZE};
         return C_FindObjectsInit(0, &value, 1);
     },
     CKR_OK, true},
    {"ASearchThatRulesTheClockOutFirstDoesNot", true, true,
     [] {
         // The order of the entries matters: the class is compared first and rules the clock out,
         // so its CKA_VALUE is never reached. The user is logged in, so the result does not come
         // from the clock being hidden.
         CK_ATTRIBUTE entries[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_VALUE, stamp, UTC_TIME_SIZE}};
         return C_FindObjectsInit(0, entries, 2);
     },
     CKR_OK, false},
    {"ASearchWithAnEmptyTemplateDoesNot", true, false,
     [] { return C_FindObjectsInit(0, nullptr, 0); }, CKR_OK, false},
    {"FindObjectsInitWithoutSession", false, false,
     [] {
         CK_ATTRIBUTE value{CKA_VALUE, stamp, UTC_TIME_SIZE};
         return C_FindObjectsInit(0, &value, 1);
     },
     CKR_SESSION_CLOSED, false},
    {"FindObjectsInitOnAnotherSession", true, false,
     [] { return C_FindObjectsInit(1, nullptr, 0); }, CKR_SESSION_HANDLE_INVALID, false},
    {"FindObjectsInitWithNullTemplate", true, false,
     [] { return C_FindObjectsInit(0, nullptr, 2); }, CKR_DATA_INVALID, false},
    {"FindObjects", true, true,
     [] {
         CK_OBJECT_HANDLE handles[4];
         CK_ULONG count = 0;
         return C_FindObjects(0, handles, 4, &count);
     },
     CKR_OK, false},
    {"FindObjectsFinal", true, true, [] { return C_FindObjectsFinal(0); }, CKR_OK, false},
    {"GetObjectSize", true, true,
     [] {
         CK_ULONG size = 0;
         return C_GetObjectSize(0, 4, &size);
     },
     CKR_OK, false},
};

// Without this, GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockRefreshTest : public ::testing::TestWithParam<ClockCase> {
protected:
    void SetUp() override {
        moduleToken.initialized = true;
        moduleToken.sessionCount = GetParam().sessionOpen ? 1 : 0;
        moduleToken.userLoggedIn = GetParam().userLoggedIn;
        CK_CHAR digits[UTC_TIME_SIZE];
        format_utc_time_at(LongPast, digits);
        ASSERT_EQ(utc_cached_second(), LongPast);
    }
};

TEST_P(ClockRefreshTest, ReadsTheClockOnlyWhenTheCallReadsItsValue) {
    EXPECT_RV(GetParam().expected, GetParam().call());
    EXPECT_EQ(utc_cached_second() != LongPast, GetParam().refreshes);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClockRefreshTest, ::testing::ValuesIn(ClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
