// The clock object's value is refreshed at exactly two points: by
// C_GetAttributeValue once its checks have passed, and by C_FindObjectsInit
// once its guard has passed. No other call, and no refused call, touches it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cryptoki.h"
#include "frame/module_state.h"
#include "objects/object_table.h"
#include "support/rv_names.h"

namespace {

const CK_BYTE marker[UTC_TIME_SIZE] = {'-', '-', '-', '-', '-', '-', '-', '-',
                                       '-', '-', '-', '-', '-', '-', '-', '-'};

struct ClockCase {
    const char* name;
    bool sessionOpen;
    CK_STATE state;
    CK_RV (*call)();
    CK_RV expected;
    bool refreshes;
};

CK_ATTRIBUTE labelQuery{CKA_LABEL, nullptr, 0};

const ClockCase ClockCases[] = {
    {"GetAttributeValueRefreshes", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_GetAttributeValue(0, 2, &labelQuery, 1); }, CKR_OK, true},
    {"GetAttributeValueWithEmptyTemplateRefreshes", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_GetAttributeValue(0, 3, nullptr, 0); }, CKR_OK, true},
    {"GetAttributeValueOfTheClockRefreshes", true, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 4, nullptr, 0); }, CKR_OK, true},
    {"GetAttributeValueFailingItsTemplateRefreshes", true, CKS_RO_USER_FUNCTIONS,
     [] {
         CK_ATTRIBUTE prime{CKA_PRIME_1, nullptr, 0};
         return C_GetAttributeValue(0, 1, &prime, 1);
     },
     CKR_ATTRIBUTE_SENSITIVE, true},
    {"GetAttributeValueOnNoObject", true, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 5, &labelQuery, 1); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueOnAHiddenObject", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_GetAttributeValue(0, 4, &labelQuery, 1); }, CKR_OBJECT_HANDLE_INVALID, false},
    {"GetAttributeValueWithoutSession", false, CKS_RO_USER_FUNCTIONS,
     [] { return C_GetAttributeValue(0, 2, &labelQuery, 1); }, CKR_SESSION_CLOSED, false},
    {"GetAttributeValueWithNullTemplate", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_GetAttributeValue(0, 2, nullptr, 1); }, CKR_DATA_INVALID, false},
    {"FindObjectsInitRefreshes", true, CKS_RO_PUBLIC_SESSION,
     [] { return C_FindObjectsInit(0, nullptr, 0); }, CKR_OK, true},
    {"FindObjectsInitWithoutSession", false, CKS_RO_PUBLIC_SESSION,
     [] { return C_FindObjectsInit(0, nullptr, 0); }, CKR_SESSION_CLOSED, false},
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
         CK_ULONG size = 0;
         return C_GetObjectSize(0, 4, &size);
     },
     CKR_OK, false},
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockRefreshTest : public ::testing::TestWithParam<ClockCase> {
protected:
    void SetUp() override {
        moduleState.initialized = true;
        moduleState.sessionOpen = GetParam().sessionOpen;
        moduleState.sessionInfo.state = GetParam().state;
        std::memcpy(clockValue, marker, sizeof marker);
    }
};

TEST_P(ClockRefreshTest, RefreshesOnlyAtItsTwoPoints) {
    EXPECT_RV(GetParam().expected, GetParam().call());
    const bool untouched = std::memcmp(clockValue, marker, sizeof marker) == 0;
    EXPECT_EQ(!untouched, GetParam().refreshes) << std::string(reinterpret_cast<const char*>(clockValue), 16);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClockRefreshTest, ::testing::ValuesIn(ClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
