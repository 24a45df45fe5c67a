// The mechanism list and the information of each mechanism: MD5 and SHA-1,
// both digests done in software.
#include <cstring>
#include <string>

#include "support/fixtures.h"

namespace {

// An entry that still holds this after a call was left alone; the value differs from CKM_MD5
// (0x210) and CKM_SHA_1 (0x220), so a write of either shows.
constexpr CK_MECHANISM_TYPE Unwritten = 0x5A5A;

// C_GetMechanismList's length protocol.
struct ListCase {
    const char* name;
    bool arrayGiven;
    CK_ULONG countIn;
    CK_RV expected;
};

// With an 8-byte CK_ULONG the low 32 bits are 1, so a module that cut the count down would see
// room for one entry and answer CKR_BUFFER_TOO_SMALL; read whole, the count is ample. The test's
// array still has five entries, so the module may write just its two.
constexpr CK_ULONG WideCount = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000001ULL) : 0xFFFFFFFFUL;

const ListCase ListCases[] = {
    {"NullArray", false, 0, CKR_OK},
    {"NullArrayAnyCount", false, 9, CKR_OK},
    {"CountZero", true, 0, CKR_BUFFER_TOO_SMALL},
    {"CountOne", true, 1, CKR_BUFFER_TOO_SMALL},
    {"CountTwo", true, 2, CKR_OK},
    {"CountFive", true, 5, CKR_OK},
    {"WideCountNotCutDown", true, WideCount, CKR_OK},
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class MechanismListTest : public InitializedTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(MechanismListTest, FollowsTheLengthProtocol) {
    const ListCase& c = GetParam();
    CK_MECHANISM_TYPE list[5] = {Unwritten, Unwritten, Unwritten, Unwritten, Unwritten};
    CK_ULONG count = c.countIn;
    EXPECT_RV(c.expected, p11->C_GetMechanismList(0, c.arrayGiven ? list : nullptr, &count));
    // The count comes back as 2 in every case: as a length query, with too small an array (0 or
    // 1), and when a larger count such as 5 is lowered to what was written.
    EXPECT_EQ(count, 2UL);
    // A refused call must not fill the array partly: with CountOne even list[0] has to stay
    // unwritten.
    const bool written = c.arrayGiven && c.expected == CKR_OK;
    EXPECT_EQ(list[0], written ? CKM_MD5 : Unwritten);
    EXPECT_EQ(list[1], written ? CKM_SHA_1 : Unwritten);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(list[i], Unwritten) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MechanismListTest, ::testing::ValuesIn(ListCases),
                         [](const auto& info) { return std::string(info.param.name); });

using MechanismTest = InitializedTest;

TEST_F(MechanismTest, MechanismListWithANullCountIsRefused) {
    CK_MECHANISM_TYPE list[2] = {Unwritten, Unwritten};
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetMechanismList(0, list, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetMechanismList(0, nullptr, nullptr));
    EXPECT_EQ(list[0], Unwritten);
}

TEST_F(MechanismTest, MechanismListOnSlot1WritesNothing) {
    CK_MECHANISM_TYPE list[2] = {Unwritten, Unwritten};
    CK_ULONG count = 2;
    EXPECT_RV(CKR_SLOT_ID_INVALID, p11->C_GetMechanismList(1, list, &count));
    EXPECT_EQ(count, 2UL);
    EXPECT_EQ(list[0], Unwritten);
}

using MechanismBeforeInitialiseTest = LoadedTest;

TEST_F(MechanismBeforeInitialiseTest, MechanismCallsBeforeInitialiseAreRefused) {
    CK_ULONG count = 7;
    CK_MECHANISM_INFO info{};
    // Slot 1 is refused with CKR_SLOT_ID_INVALID once the module is initialised, so this answer
    // shows that the initialisation check comes before the slot check.
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetMechanismList(1, nullptr, &count));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetMechanismInfo(1, CKM_MD5, &info));
    EXPECT_EQ(count, 7UL);
}

struct InfoCase {
    const char* name;
    CK_SLOT_ID slot;
    CK_MECHANISM_TYPE type;
    CK_RV expected;
};

// The low 32 bits are 0x220, CKM_SHA_1, so a lookup that dropped the high half would accept it.
// With a 4-byte type the low 16 bits play that part.
constexpr CK_MECHANISM_TYPE WideSha1 =
    sizeof(CK_ULONG) > 4 ? static_cast<CK_MECHANISM_TYPE>(0x100000220ULL) : 0xFFFF0220UL;

const InfoCase InfoCases[] = {
    {"Md5", 0, CKM_MD5, CKR_OK},
    {"Sha1", 0, CKM_SHA_1, CKR_OK},
    {"Md2", 0, 0x200, CKR_MECHANISM_INVALID},
    {"RsaPkcs", 0, 0x1, CKR_MECHANISM_INVALID},
    {"Zero", 0, 0x0, CKR_MECHANISM_INVALID},
    {"Sha1HmacIsNotSha1", 0, 0x221, CKR_MECHANISM_INVALID},
    {"WideTypeNotCutDown", 0, WideSha1, CKR_MECHANISM_INVALID},
    {"AllBits", 0, ~0UL, CKR_MECHANISM_INVALID},
    {"Sha1OnSlot1", 1, CKM_SHA_1, CKR_SLOT_ID_INVALID},
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class MechanismInfoTest : public InitializedTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(MechanismInfoTest, ReportsTheTableRow) {
    const InfoCase& c = GetParam();
    CK_MECHANISM_INFO info, pattern;
    // The whole record is filled, padding included, so the memcmp after a refused call sees a
    // change in any byte.
    std::memset(&info, 0xA5, sizeof info);
    std::memcpy(&pattern, &info, sizeof info);
    EXPECT_RV(c.expected, p11->C_GetMechanismInfo(c.slot, c.type, &info));
    if (c.expected != CKR_OK) {
        EXPECT_EQ(std::memcmp(&info, &pattern, sizeof info), 0);
        return;
    }
    // Digests take no key, hence both sizes are 0 and CKF_DIGEST is the sole flag.
    EXPECT_EQ(info.ulMinKeySize, 0UL);
    EXPECT_EQ(info.ulMaxKeySize, 0UL);
    EXPECT_EQ(info.flags, CKF_DIGEST);
}

INSTANTIATE_TEST_SUITE_P(Cases, MechanismInfoTest, ::testing::ValuesIn(InfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MechanismTest, MechanismInfoWithANullRecord) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetMechanismInfo(0, CKM_SHA_1, nullptr));
    // The type is looked up first: an unknown one is refused as such.
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_GetMechanismInfo(0, 0x200, nullptr));
}

}  // namespace
