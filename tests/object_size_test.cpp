// C_GetObjectSize: a CK_ATTRIBUTE's size for every record of the object plus
// the lengths of its values, computed here from the expected contents.
#include <string>

#include "object_contents.h"
#include "support/fixtures.h"

namespace {

class ObjectSizeTest : public LoggedInTest, public ::testing::WithParamInterface<ExpectedObject> {};

TEST_P(ObjectSizeTest, CountsRecordsAndValueLengths) {
    CK_ULONG size = 0;
    ASSERT_RV(CKR_OK, p11->C_GetObjectSize(session, GetParam().handle, &size));
    EXPECT_EQ(size, GetParam().size());
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectSizeTest, ::testing::ValuesIn(expected_objects()),
                         [](const auto& info) { return std::string(info.param.name); });

// The sizes in builds where a CK_ATTRIBUTE is 12 bytes and a CK_ULONG 4.
TEST_F(LoggedInTest, ThirtyTwoBitSizes) {
    if (sizeof(CK_ATTRIBUTE) != 12) GTEST_SKIP() << "CK_ATTRIBUTE is " << sizeof(CK_ATTRIBUTE) << " bytes here";
    const CK_ULONG sizes[] = {446, 151, 1805, 60};
    for (CK_OBJECT_HANDLE handle = 1; handle <= 4; ++handle) {
        CK_ULONG size = 0;
        ASSERT_RV(CKR_OK, p11->C_GetObjectSize(session, handle, &size));
        EXPECT_EQ(size, sizes[handle - 1]) << handle;
    }
}

struct SizeCheck {
    const char* name;
    CK_OBJECT_HANDLE handle;
    CK_RV rv;
};

const SizeCheck PublicChecks[] = {
    {"PrivateKeyHidden", 1, CKR_OBJECT_HANDLE_INVALID},
    {"DataObject", 2, CKR_OK},
    {"Certificate", 3, CKR_OK},
    {"ClockHidden", 4, CKR_OBJECT_HANDLE_INVALID},
    {"HandleZero", 0, CKR_OBJECT_HANDLE_INVALID},
    {"HandleFive", 5, CKR_OBJECT_HANDLE_INVALID},
    {"HandleAllOnes", ~0UL, CKR_OBJECT_HANDLE_INVALID},
};

void PrintTo(const SizeCheck& c, std::ostream* os) { *os << c.name; }

class PublicSizeTest : public SessionTest, public ::testing::WithParamInterface<SizeCheck> {};

TEST_P(PublicSizeTest, OnlyVisibleObjectsHaveASize) {
    CK_ULONG size = 12345;
    EXPECT_RV(GetParam().rv, p11->C_GetObjectSize(session, GetParam().handle, &size));
    const CK_ULONG expected = GetParam().rv == CKR_OK ? expected_objects()[GetParam().handle - 1].size() : 12345;
    EXPECT_EQ(size, expected);
}

INSTANTIATE_TEST_SUITE_P(Handles, PublicSizeTest, ::testing::ValuesIn(PublicChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, NullSizePointerIsRefusedAfterTheObjectCheck) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetObjectSize(session, 2, nullptr));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetObjectSize(session, 1, nullptr));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetObjectSize(session, 5, nullptr));
}

TEST_F(InitializedTest, NoSessionMeansSessionClosed) {
    CK_ULONG size = 12345;
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetObjectSize(0, 2, &size));
    EXPECT_EQ(size, 12345UL);
}

}  // namespace
