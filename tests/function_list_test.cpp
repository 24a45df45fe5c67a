/*
 * Checks the function list the module hands out: its version, its identity from call to call, and
 * whether its entries are the functions the library exports. The tests begin with the module
 * loaded but not initialised, so the last one makes its own C_Initialize and C_Finalize calls.
 */
#include <cstring>

#include "support/all_calls.h"
#include "support/fixtures.h"

namespace {

using FunctionListTest = LoadedTest;

TEST_F(FunctionListTest, AnswersBeforeInitialisationWithVersion2_10) {
    EXPECT_EQ(p11->version.major, 2);
    EXPECT_EQ(p11->version.minor, 10);
}

TEST_F(FunctionListTest, HandsOutTheSameListEveryTime) {
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(module_symbol("C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR first = nullptr;
    CK_FUNCTION_LIST_PTR second = nullptr;
    ASSERT_RV(CKR_OK, getFunctionList(&first));
    ASSERT_RV(CKR_OK, getFunctionList(&second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, p11);
}

TEST_F(FunctionListTest, RefusesANullArgumentWithDataInvalid) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetFunctionList(nullptr));
}

TEST_F(FunctionListTest, EachEntryIsTheExportedFunctionOfItsName) {
    // The entries follow the version directly, in the standard's order.
    const auto* entries = reinterpret_cast<const unsigned char*>(p11) + offsetof(CK_FUNCTION_LIST, C_Initialize);
    const auto& calls = all_calls();
    ASSERT_EQ(calls.size(), 68U);
    for (size_t i = 0; i < calls.size(); ++i) {
        void* entry = nullptr;
        // Entry i lies i pointers past C_Initialize, so with 8-byte pointers entry 2 is read 16
        // bytes in. This works only while all_calls() keeps the order of the list.
        std::memcpy(&entry, entries + i * sizeof(void*), sizeof entry);
        EXPECT_NE(entry, nullptr) << calls[i].name;
        EXPECT_EQ(entry, module_symbol(calls[i].name)) << "entry " << i << " is not " << calls[i].name;
    }
    // The loop would not notice a member after the last entry; the size does.
    EXPECT_EQ(sizeof(CK_FUNCTION_LIST), offsetof(CK_FUNCTION_LIST, C_Initialize) + 68 * sizeof(void*));
}

TEST_F(FunctionListTest, InitialiseThroughTheListActsLikeTheExportedFunction) {
    auto exported = reinterpret_cast<CK_C_Initialize>(module_symbol("C_Initialize"));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // Both routes must share one state, so each sees the initialisation the other made.
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, exported(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, exported(nullptr));
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, p11->C_Initialize(nullptr));
}

}  // namespace
