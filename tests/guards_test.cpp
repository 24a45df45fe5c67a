/*
 * Runs rows of the call table with the module in the wrong state, or with a slot or handle it must
 * refuse, and expects the matching error code. Rows are picked by their Guard value, and the one
 * number passed to a row's call serves as its slot or handle. Taken together, the suites also fix
 * the order of the checks: initialisation first, then the slot or session.
 */
#include "support/all_calls.h"
#include "support/fixtures.h"

namespace {

// GoogleTest needs these names to be unique within a suite and free of spaces and punctuation, so
// call_label must give such labels.
std::string row_name(const ::testing::TestParamInfo<CallRow>& info) { return call_label(info.param); }

// Every guarded call answers CKR_CRYPTOKI_NOT_INITIALIZED before
// C_Initialize, whatever slot or handle it names.
class BeforeInitialiseTest : public LoadedTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(BeforeInitialiseTest, AnswersNotInitialised) {
    // Slot 5 is refused as invalid once the module is initialised, but here the missing
    // initialisation must win.
    for (CK_ULONG id : {0UL, 1UL, 5UL}) {
        EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, GetParam().call(p11, id)) << "id " << id;
    }
}

// A kind of guard left out of this list would go untested both before C_Initialize and after
// C_Finalize.
std::vector<CallRow> guarded_calls() {
    std::vector<CallRow> rows;
    for (Guard g : {Guard::module, Guard::slot, Guard::session}) {
        for (const CallRow& row : calls_with(g)) rows.push_back(row);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Guarded, BeforeInitialiseTest, ::testing::ValuesIn(guarded_calls()), row_name);

// After C_Finalize the guards refuse again.
class AfterFinaliseTest : public InitializedTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(AfterFinaliseTest, AnswersNotInitialised) {
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    // Slot 0 is valid, so for the slot calls only the finalised state explains the refusal.
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, GetParam().call(p11, 0));
}

INSTANTIATE_TEST_SUITE_P(Guarded, AfterFinaliseTest, ::testing::ValuesIn(guarded_calls()), row_name);

// With no session open every handle, 0 included, gives CKR_SESSION_CLOSED.
class NoSessionTest : public InitializedTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(NoSessionTest, AnswersSessionClosedForEveryHandle) {
    for (CK_ULONG handle : {0UL, 1UL, 5UL, 0xFFFFFFFFUL}) {
        EXPECT_RV(CKR_SESSION_CLOSED, GetParam().call(p11, handle)) << "handle " << handle;
    }
}

INSTANTIATE_TEST_SUITE_P(SessionGuarded, NoSessionTest, ::testing::ValuesIn(calls_with(Guard::session)),
                         row_name);

// A slot ID other than 0 is refused once the module is initialised.
class SlotGuardTest : public InitializedTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(SlotGuardTest, AnswersSlotIdInvalidForSlotsOtherThanZero) {
    for (CK_ULONG slot : {1UL, 2UL, 0xFFFFFFFFUL}) {
        EXPECT_RV(CKR_SLOT_ID_INVALID, GetParam().call(p11, slot)) << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(SlotGuarded, SlotGuardTest, ::testing::ValuesIn(calls_with(Guard::slot)), row_name);

using UnguardedCallTest = LoadedTest;

// The unguarded calls answer in every state.
TEST_F(UnguardedCallTest, UnguardedCallsAnswerBeforeInitialise) {
    // 77 is a marker: with no event to report, the call must leave the caller's variable alone.
    CK_SLOT_ID slot = 77;
    EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(slot, 77UL);
    CK_FUNCTION_LIST_PTR list = nullptr;
    EXPECT_RV(CKR_OK, p11->C_GetFunctionList(&list));
}

}  // namespace
