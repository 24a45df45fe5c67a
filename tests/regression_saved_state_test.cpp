// Inputs that the fuzz targets found to break the module, kept as tests.
#include <cstring>
#include <vector>

#include "support/fixtures.h"

namespace {

constexpr size_t BlockSize = 120, FoundCount = 100, FoundHandles = 104;

void put_word(std::vector<CK_BYTE>& block, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<CK_BYTE>(value >> (8 * i));
}

class RestoredStackTest : public LoggedInTest {
protected:
    void SetUp() override {
        LoggedInTest::SetUp();
        CK_MECHANISM md5{CKM_MD5, nullptr, 0};
        ASSERT_RV(CKR_OK, p11->C_DigestInit(session, &md5));
        CK_ULONG length = BlockSize;
        ASSERT_RV(CKR_OK, p11->C_GetOperationState(session, saved.data(), &length));
    }

    std::vector<CK_BYTE> saved = std::vector<CK_BYTE>(BlockSize);
};

// A restored search stack that names one object twice would make one search
// return the same handle twice; the block is refused like any stack that no
// search can leave, and the record stays as it was.
TEST_F(RestoredStackTest, RefusesAStackThatNamesAnObjectTwice) {
    std::vector<CK_BYTE> block = saved;
    put_word(block, FoundCount, 3);
    put_word(block, FoundHandles, 2);
    put_word(block, FoundHandles + 4, 2);
    put_word(block, FoundHandles + 8, 3);
    EXPECT_RV(CKR_SAVED_STATE_INVALID, p11->C_SetOperationState(session, block.data(), BlockSize, 0, 0));

    std::vector<CK_BYTE> after(BlockSize);
    CK_ULONG length = BlockSize;
    ASSERT_RV(CKR_OK, p11->C_GetOperationState(session, after.data(), &length));
    EXPECT_EQ(after, saved);
    CK_OBJECT_HANDLE handles[4] = {};
    CK_ULONG count = 99;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, handles, 4, &count));
    EXPECT_EQ(count, 0UL);
}

TEST_F(RestoredStackTest, AcceptsTheSameHandlesEachOnce) {
    std::vector<CK_BYTE> block = saved;
    put_word(block, FoundCount, 2);
    put_word(block, FoundHandles, 2);
    put_word(block, FoundHandles + 4, 3);
    ASSERT_RV(CKR_OK, p11->C_SetOperationState(session, block.data(), BlockSize, 0, 0));
    CK_OBJECT_HANDLE handles[4] = {};
    CK_ULONG count = 0;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, handles, 4, &count));
    ASSERT_EQ(count, 2UL);
    EXPECT_EQ(handles[0], 3UL);
    EXPECT_EQ(handles[1], 2UL);
}

}  // namespace
