// The search stack as C_SetOperationState may leave it: C_FindObjects never
// reads past its four entries and never hands out a handle that names no
// object, whatever the restored bytes say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/module_state.h"
#include "objects/object_search.h"
#include "support/rv_names.h"

namespace {

// The stack is stored as 32-bit words, while the popped handles have the caller's type. The list
// gives them in the order in which they come out, last stored first.
struct StackCase {
    const char* name;
    uint32_t foundCount;
    uint32_t handles[MAX_FOUND_HANDLES];
    std::vector<CK_OBJECT_HANDLE> popped;  // with the user logged in, maximum 10
};

// With a count of 3 and {2, 0, 3, 9}, popping starts at index 2 and gives 3, drops 0 and gives 2;
// the 9 lies above the count. A count above 4 yields nothing at all rather than being cut down to
// 4. 0x80000001 would be negative as a signed number and pass a signed comparison with 4.
const StackCase StackCases[] = {
    {"Full", 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
    {"CountBeyondTheStack", 5, {1, 2, 3, 4}, {}},
    {"CountAllOnes", 0xFFFFFFFF, {1, 2, 3, 4}, {}},
    {"CountAboveAnyStack", 0x80000001, {1, 2, 3, 4}, {}},
    {"HandleZeroDropped", 3, {2, 0, 3, 9}, {3, 2}},
    {"HandlesBeyondFourDropped", 4, {5, 0xFFFFFFFF, 1, 0x100}, {1}},
    {"RepeatedHandlesComeOutAsStored", 3, {2, 2, 2, 0}, {2, 2, 2}},
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class RestoredStackTest : public ::testing::TestWithParam<StackCase> {
protected:
    void SetUp() override {
        // With the user logged in no object is hidden, so a handle is dropped only because it
        // names no object.
        moduleState.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
        moduleState.operation.foundCount = GetParam().foundCount;
        for (uint32_t i = 0; i < MAX_FOUND_HANDLES; ++i) moduleState.operation.foundHandles[i] = GetParam().handles[i];
    }
};

TEST_P(RestoredStackTest, PopsOnlyEntriesThatNameObjects) {
    CK_OBJECT_HANDLE found[10];
    // A value that no case expects, so that a call which leaves the count unwritten is noticed.
    CK_ULONG count = 99;
    ASSERT_RV(CKR_OK, find_objects(found, 10, &count));
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(found, found + count), GetParam().popped);
    // The stack ends up empty even when its count was out of range or handles were dropped, so the
    // second call finds nothing.
    EXPECT_EQ(moduleState.operation.foundCount, 0u);

    ASSERT_RV(CKR_OK, find_objects(found, 10, &count));
    EXPECT_EQ(count, 0UL);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RestoredStackTest, ::testing::ValuesIn(StackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchStack, EntriesBeyondTheCountAreNeverRead) {
    moduleState.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
    moduleState.operation.foundCount = 1;
    moduleState.operation.foundHandles[0] = 2;
    // A valid handle above the count: if it were read, it would come out as a second result
    // instead of being dropped unnoticed.
    moduleState.operation.foundHandles[1] = 3;
    CK_OBJECT_HANDLE found[4] = {};
    CK_ULONG count = 0;
    ASSERT_RV(CKR_OK, find_objects(found, 4, &count));
    ASSERT_EQ(count, 1UL);
    EXPECT_EQ(found[0], 2UL);
    EXPECT_EQ(moduleState.operation.foundHandles[1], 3u);
}

}  // namespace
