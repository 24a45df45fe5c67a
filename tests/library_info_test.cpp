/*
 * Checks what C_GetInfo writes, and when it must write nothing, by filling the structure with a
 * known pattern before the call. A separate test without a module pins the structure sizes, since
 * caller and library must agree on them byte for byte.
 */
#include <cstring>

#include "support/fixtures.h"

namespace {

// Takes the size because these fields are padded with blanks and carry no terminator.
std::string field(const CK_UTF8CHAR* bytes, size_t size) { return std::string(reinterpret_cast<const char*>(bytes), size); }

using LibraryInfoBeforeInitialiseTest = LoadedTest;

TEST_F(LibraryInfoBeforeInitialiseTest, GetInfoBeforeInitialiseLeavesTheBufferUntouched) {
    CK_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    for (size_t i = 0; i < sizeof info; ++i) {
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(&info)[i], 0xA5) << "byte " << i;
    }
}

using LibraryInfoTest = InitializedTest;

TEST_F(LibraryInfoTest, GetInfoReportsTheLibrary) {
    CK_INFO info;
    // A member that the call skipped would keep 0xA5 bytes and fail its comparison below.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_RV(CKR_OK, p11->C_GetInfo(&info));
    EXPECT_EQ(info.cryptokiVersion.major, 2);
    EXPECT_EQ(info.cryptokiVersion.minor, 10);
    EXPECT_EQ(field(info.manufacturerID, 32), "Ostravel Proving Bureau         ");
    EXPECT_EQ(info.flags, 0UL);
    EXPECT_EQ(field(info.libraryDescription, 32), "Quorbellane                     ");
    EXPECT_EQ(info.libraryVersion.major, 1);
    EXPECT_EQ(info.libraryVersion.minor, 8);
}

TEST_F(LibraryInfoTest, GetInfoRefusesANullPointer) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetInfo(nullptr));
}

TEST(InfoLayout, StructureSizesFollowThePlatformAbi) {
#if defined(_WIN32)
    EXPECT_EQ(sizeof(CK_ULONG), 4U);
    // Packed without gaps: 2 + 32 + 4 + 32 + 2 = 72; aligning flags to 4 would make it larger.
    EXPECT_EQ(sizeof(CK_INFO), 72U);
    EXPECT_EQ(sizeof(CK_SLOT_INFO), 104U);
    EXPECT_EQ(sizeof(CK_TOKEN_INFO), 160U);
    EXPECT_EQ(sizeof(CK_SESSION_INFO), 16U);
    EXPECT_EQ(sizeof(CK_MECHANISM_INFO), 12U);
    EXPECT_EQ(sizeof(CK_ATTRIBUTE), 8 + sizeof(CK_VOID_PTR));
#else
    EXPECT_EQ(sizeof(CK_ULONG), sizeof(unsigned long));
    // Natural alignment here: with an 8-byte CK_ULONG, flags moves from offset 34 to 40.
    EXPECT_EQ(offsetof(CK_INFO, flags) % alignof(CK_ULONG), 0U);
    EXPECT_EQ(sizeof(CK_SESSION_INFO), 4 * sizeof(CK_ULONG));
    EXPECT_EQ(sizeof(CK_MECHANISM_INFO), 3 * sizeof(CK_ULONG));
#endif
}

}  // namespace
