// C_GetObjectSize: a CK_ATTRIBUTE's size for every record of the object plus
// the lengths of its values, computed here from the expected contents.
#include <string>
#include <tuple>

#include "object_contents.h"
#include "support/fixtures.h"

namespace {

using ObjectSizeTest = LoggedInTest;

// The sizes in builds where a CK_ATTRIBUTE is 12 bytes and a CK_ULONG 4.
TEST_F(ObjectSizeTest, ThirtyTwoBitSizes) {
    if (sizeof(CK_ATTRIBUTE) != 12) GTEST_SKIP() << "CK_ATTRIBUTE is " << sizeof(CK_ATTRIBUTE) << " bytes here";
    const CK_ULONG sizes[] = {446, 151, 1805, 60};
    for (CK_OBJECT_HANDLE handle = 1; handle <= 4; ++handle) {
        CK_ULONG size = 0;
        ASSERT_RV(CKR_OK, p11->C_GetObjectSize(session, handle, &size));
        EXPECT_EQ(size, sizes[handle - 1]) << handle;
    }
}

// A visible object's size counts its records and its value lengths, as the
// expected contents give them; a hidden one has none. The login state is a
// column of the table.
using ObjectSizeByHandleTest = StagedTest<std::tuple<HandleCase, Stage>>;

TEST_P(ObjectSizeByHandleTest, CountsRecordsAndValueLengthsOfVisibleObjects) {
    const auto& [object, stage] = GetParam();
    const bool shown = visible(object.handle, stage == Stage::loggedIn);
    CK_ULONG size = 12345;
    EXPECT_RV(shown ? CKR_OK : CKR_OBJECT_HANDLE_INVALID, p11->C_GetObjectSize(session, object.handle, &size));
    EXPECT_EQ(size, shown ? expected_objects()[object.handle - 1].size() : 12345);
}

INSTANTIATE_TEST_SUITE_P(Handles, ObjectSizeByHandleTest,
                         ::testing::Combine(::testing::ValuesIn(handle_cases()),
                                            ::testing::Values(Stage::sessionOpen, Stage::loggedIn)),
                         staged_name);

using ObjectSizeWithoutLoginTest = SessionTest;

TEST_F(ObjectSizeWithoutLoginTest, NullSizePointerIsRefusedAfterTheObjectCheck) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetObjectSize(session, 2, nullptr));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetObjectSize(session, 1, nullptr));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetObjectSize(session, 5, nullptr));
}

using ObjectSizeWithoutSessionTest = InitializedTest;

TEST_F(ObjectSizeWithoutSessionTest, NoSessionMeansSessionClosed) {
    CK_ULONG size = 12345;
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetObjectSize(0, 2, &size));
    EXPECT_EQ(size, 12345UL);
}

}  // namespace
