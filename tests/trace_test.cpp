/*
 * Checks the line that the module prints to standard output for a call while DEBUG is set in the
 * environment. Each row of the call table is run under capture with DEBUG empty, "0" and unset; a
 * last test changes the variable between calls.
 */
#include <cstdio>

#include "support/all_calls.h"
#include "support/fixtures.h"

namespace {

std::string traced_output(CK_FUNCTION_LIST_PTR p11, const CallRow& row) {
    ::testing::internal::CaptureStdout();
    (void)row.call(p11, 0);
    // Flushed while the capture is still on, so that buffered text ends up in it.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

class TraceTest : public LoadedTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(TraceTest, PrintsItsLineWhenDebugIsSetToAnEmptyValue) {
    // Being set is what counts, so an empty value must still switch the trace on.
    set_env("DEBUG", "");
    EXPECT_EQ(traced_output(p11, GetParam()), std::string("Quorbellane: ") + GetParam().name + "()\n");
}

TEST_P(TraceTest, PrintsItsLineWhateverTheValueOfDebug) {
    set_env("DEBUG", "0");
    EXPECT_EQ(traced_output(p11, GetParam()), std::string("Quorbellane: ") + GetParam().name + "()\n");
}

TEST_P(TraceTest, PrintsNothingWithoutDebug) {
    unset_env("DEBUG");
    EXPECT_EQ(traced_output(p11, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(AllCalls, TraceTest, ::testing::ValuesIn(all_calls()),
                         [](const auto& info) { return call_label(info.param); });

using TraceEnvironmentTest = LoadedTest;

// The module is not reloaded between changes, so a setting remembered from the first call would
// fail here. Of the four calls, just the middle two are printed.
TEST_F(TraceEnvironmentTest, TraceFollowsTheEnvironmentAtEveryCall) {
    CK_FUNCTION_LIST_PTR list = nullptr;
    ::testing::internal::CaptureStdout();
    unset_env("DEBUG");
    (void)p11->C_GetFunctionList(&list);
    set_env("DEBUG", "1");
    (void)p11->C_GetFunctionList(&list);
    (void)p11->C_Finalize(nullptr);
    unset_env("DEBUG");
    (void)p11->C_GetFunctionList(&list);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Quorbellane: C_GetFunctionList()\nQuorbellane: C_Finalize()\n");
}

}  // namespace
