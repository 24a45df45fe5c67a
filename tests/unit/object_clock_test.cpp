// The clock object's value is refreshed when a call reads it, and only then:
// when C_GetAttributeValue copies the clock's CKA_VALUE out, and when
// C_FindObjectsInit compares a template's CKA_VALUE with it. No other call,
// no refused call and no call that reads other values touches it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cryptoki.h"
#include "frame/module_state.h"
#include "objects/object_table.h"
#include "support/rv_names.h"

namespace {

// A refresh writes digits, so a value that still consists of dashes proves that no refresh took
// place.
const CK_BYTE marker[UTC_TIME_SIZE] = {'-', '-', '-', '-', '-', '-', '-', '-',
                                       '-', '-', '-', '-', '-', '-', '-', '-'};

// One call with the session state it starts from. The call is a plain function pointer, so the
// lambdas in the table capture nothing and use the variables at namespace scope or their own
// locals.
struct ClockCase {
    const char* name;
    bool sessionOpen;
    CK_STATE state;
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
    {"ReadingTheClocksValueRefreshes", true, CKS_RO_USER_FUNCTIONS,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_OK, true},
    {"ReadingTheClocksValueIntoALargerBufferRefreshes", true, CKS_RO_USER_FUNCTIONS,
     [] { return read_clock_value(sizeof stamp, true); }, CKR_OK, true},
    {"AskingForTheClocksLengthDoesNot", true, CKS_RO_USER_FUNCTIONS,
     [] { return read_clock_value(0, false); }, CKR_OK, false},
    {"AShortBufferForTheClocksValueDoesNot", true, CKS_RO_USER_FUNCTIONS,
     [] { return read_clock_value(UTC_TIME_SIZE - 1, true); }, CKR_BUFFER_TOO_SMALL, false},
    {"ReadingAnotherObjectDoesNot", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_GetAttributeValue(0, 2, &labelQuery, 1); }, CKR_OK, false},
    {"AnEmptyTemplateOnTheClockDoesNot", true, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 4, nullptr, 0); }, CKR_OK, false},
    {"ASensitiveAttributeDoesNot", true, CKS_RO_USER_FUNCTIONS,
     [] {
         // Object 1 holds this attribute as a record without a value, which is what the sensitive
         // answer stands on.
         CK_ATTRIBUTE prime{CKA_PRIME_1, nullptr, 0};
         return C_GetAttributeValue(0, 1, &prime, 1);
     },
     CKR_ATTRIBUTE_SENSITIVE, false},
    {"GetAttributeValueOnNoObject", true, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 5, &labelQuery, 1); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueOnTheHiddenClock", true, CKS_RO_PUBLIC_SESSION,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueWithoutSession", false, CKS_RO_USER_FUNCTIONS,
     [] { return read_clock_value(UTC_TIME_SIZE, true); }, CKR_SESSION_CLOSED, false},
    {"GetAttributeValueWithNullTemplate", true, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 4, nullptr, 1); }, CKR_DATA_INVALID, false},
    {"ASearchForAValueOfTheClocksLengthRefreshes", true, CKS_RO_PUBLIC_SESSION,
     [] {
         // The session is public, so the clock is hidden from the caller, yet the comparison with
         // its value is still expected to refresh it. What counts is that the value is compared,
         // not that the object can be found.
         CK_ATTRIBUTE value{CKA_VALUE, stamp, UTC_TIME_SIZE};
         return C_FindObjectsInit(0, &value, 1);
     },
     CKR_OK, true},
    {"ASearchThatRulesTheClockOutFirstDoesNot", true, CKS_RO_USER_FUNCTIONS,
     [] {
         // The order of the entries matters: the class is compared first and rules the clock out,
         // so its CKA_VALUE is never reached. The user is logged in, so the result does not come
         // from the clock being hidden.
         CK_ATTRIBUTE entries[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_VALUE, stamp, UTC_TIME_SIZE}};
         return C_FindObjectsInit(0, entries, 2);
     },
     CKR_OK, false},
    {"ASearchWithAnEmptyTemplateDoesNot", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_FindObjectsInit(0, nullptr, 0); }, CKR_OK, false},
    {"FindObjectsInitWithoutSession", false, CKS_RO_PUBLIC_SESSION,
     [] {
         // The same template refreshes the clock when a session is open, so this case shows that
         // the session check comes before any comparison.
         CK_ATTRIBUTE value{CKA_VALUE, stamp, UTC_TIME_SIZE};
         return C_FindObjectsInit(0, &value, 1);
     },
     CKR_SESSION_CLOSED, false},
    {"FindObjectsInitOnAnotherSession", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_FindObjectsInit(1, nullptr, 0); }, CKR_SESSION_HANDLE_INVALID, false},
    {"FindObjectsInitWithNullTemplate", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_FindObjectsInit(0, nullptr, 2); }, CKR_DATA_INVALID, false},
    {"FindObjects", true, CKS_RO_USER_FUNCTIONS,
     [] {
         CK_OBJECT_HANDLE handles[4];
         CK_ULONG count = 0;
         return C_FindObjects(0, handles, 4, &count);
     },
     CKR_OK, false},
    {"FindObjectsFinal", true, CKS_RO_USER_FUNCTIONS, [] { return C_FindObjectsFinal(0); }, CKR_OK, false},
    {"GetObjectSize", true, CKS_RO_USER_FUNCTIONS,
     [] {
         // The size is built from the stored lengths, so the clock's bytes are not needed for it.
         CK_ULONG size = 0;
         return C_GetObjectSize(0, 4, &size);
     },
     CKR_OK, false},
};

// Without this, GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockRefreshTest : public ::testing::TestWithParam<ClockCase> {
protected:
    // Sets the module's state directly instead of opening a session and logging in, so that each
    // case starts from its own state. The marker is put back each time because an earlier case may
    // have refreshed the clock.
    void SetUp() override {
        moduleState.initialized = true;
        moduleState.sessionOpen = GetParam().sessionOpen;
        moduleState.sessionInfo.state = GetParam().state;
        std::memcpy(clockValue, marker, sizeof marker);
    }
};

TEST_P(ClockRefreshTest, RefreshesOnlyWhenTheCallReadsIt) {
    EXPECT_RV(GetParam().expected, GetParam().call());
    const bool untouched = std::memcmp(clockValue, marker, sizeof marker) == 0;
    // The value has no terminating zero, so the message takes its length explicitly.
    EXPECT_EQ(!untouched, GetParam().refreshes) << std::string(reinterpret_cast<const char*>(clockValue), 16);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClockRefreshTest, ::testing::ValuesIn(ClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
