// The rule of the search stack, which C_SetOperationState holds a restored
// block to: at most four entries, each an object handle from 1 to 4, none
// twice. Every stack that keeps the rule is one the search can pop; every
// other is refused before it reaches the search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/object_search.h"
#include "support/rv_names.h"

namespace {

struct StackCase {
    const char* name;
    uint32_t foundCount;
    uint32_t handles[MAX_FOUND_HANDLES];
    bool valid;
    std::vector<CK_OBJECT_HANDLE> popped;  // for a valid stack, with the user logged in, at most 10
};

const StackCase StackCases[] = {
    {"Empty", 0, {0, 0, 0, 0}, true, {}},
    {"EmptyWithAnyBytesAboveIt", 0, {9, 9, 0xFFFFFFFF, 0}, true, {}},
    {"Full", 4, {1, 2, 3, 4}, true, {4, 3, 2, 1}},
    {"AnyOrder", 3, {3, 1, 4, 0}, true, {4, 1, 3}},
    {"EntriesAboveTheCountAreNotJudged", 1, {2, 2, 0, 0xFFFFFFFF}, true, {2}},
    {"CountBeyondTheStack", 5, {1, 2, 3, 4}, false, {}},
    {"CountAllOnes", 0xFFFFFFFF, {1, 2, 3, 4}, false, {}},
    {"CountAboveAnyStack", 0x80000001, {1, 2, 3, 4}, false, {}},
    {"HandleZero", 3, {2, 0, 3, 9}, false, {}},
    {"HandleBeyondFour", 1, {5, 0, 0, 0}, false, {}},
    {"HandleBeyondAnyObject", 1, {0x10001, 0, 0, 0}, false, {}},
    {"RepeatedHandle", 3, {2, 1, 2, 0}, false, {}},
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

OperationState record_of(const StackCase& c) {
    OperationState record{};
    record.activeOperations = OP_DIGEST;
    record.foundCount = c.foundCount;
    for (uint32_t i = 0; i < MAX_FOUND_HANDLES; ++i) record.foundHandles[i] = c.handles[i];
    return record;
}

std::vector<StackCase> valid_cases() {
    std::vector<StackCase> valid;
    for (const StackCase& c : StackCases) {
        if (c.valid) valid.push_back(c);
    }
    return valid;
}

class SearchStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(SearchStackTest, TheRuleJudgesTheStack) {
    EXPECT_EQ(search_stack_valid(record_of(GetParam())), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Stacks, SearchStackTest, ::testing::ValuesIn(StackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a stack that keeps the rule ever reaches the search.
class ValidStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(ValidStackTest, PopsLastPushedFirstAndEmpties) {
    OperationState record = record_of(GetParam());
    const ObjectView loggedIn{true, LabelForm::stored};
    CK_OBJECT_HANDLE found[10];
    CK_ULONG count = 99;
    ASSERT_RV(CKR_OK, find_objects(record, loggedIn, found, 10, &count));
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(found, found + count), GetParam().popped);
    EXPECT_EQ(record.foundCount, 0u);
    ASSERT_RV(CKR_OK, find_objects(record, loggedIn, found, 10, &count));
    EXPECT_EQ(count, 0UL);
}

INSTANTIATE_TEST_SUITE_P(Stacks, ValidStackTest, ::testing::ValuesIn(valid_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every stack the search itself leaves keeps the rule, whatever the
// template.
TEST(SearchStack, EveryStackTheSearchLeavesKeepsTheRule) {
    CK_OBJECT_CLASS classes[] = {CKO_DATA, CKO_CERTIFICATE, CKO_PRIVATE_KEY, CKO_HW_FEATURE, CKO_PUBLIC_KEY};
    for (CK_OBJECT_CLASS objectClass : classes) {
        OperationState record{};
        CK_ATTRIBUTE entry{CKA_CLASS, &objectClass, sizeof objectClass};
        ASSERT_RV(CKR_OK, find_objects_init(record, {false, LabelForm::stored}, &entry, 1));
        EXPECT_TRUE(search_stack_valid(record)) << "class " << objectClass;
    }
    OperationState all{};
    ASSERT_RV(CKR_OK, find_objects_init(all, {false, LabelForm::stored}, nullptr, 0));
    EXPECT_EQ(all.foundCount, 4u);
    EXPECT_TRUE(search_stack_valid(all));
}

TEST(SearchStack, EntriesBeyondTheCountAreNeverRead) {
    OperationState record{};
    record.foundCount = 1;
    record.foundHandles[0] = 2;
    record.foundHandles[1] = 3;
    CK_OBJECT_HANDLE found[4] = {};
    CK_ULONG count = 0;
    ASSERT_RV(CKR_OK, find_objects(record, {true, LabelForm::stored}, found, 4, &count));
    ASSERT_EQ(count, 1UL);
    EXPECT_EQ(found[0], 2UL);
    EXPECT_EQ(record.foundHandles[1], 3u);
}

}  // namespace
