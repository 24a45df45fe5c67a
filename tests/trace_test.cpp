// The trace line of each of the 68 calls on standard output, as DEBUG in
// the environment asks for it at the moment of the call.
#include <cstdio>
#include <string>
#include <tuple>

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

// DEBUG as the environment holds it: set to any value, the empty one
// included, every call prints its line; unset, none does.
struct DebugCase {
    const char* name;
    const char* value;  // nullptr: DEBUG is not set
};

const DebugCase DebugCases[] = {
    {"DebugEmpty", ""},
    {"DebugZero", "0"},
    {"NoDebug", nullptr},
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }

class TraceTest : public LoadedTest, public ::testing::WithParamInterface<std::tuple<CallRow, DebugCase>> {};

TEST_P(TraceTest, PrintsItsLineExactlyWhenDebugIsSet) {
    const auto& [row, debug] = GetParam();
    if (debug.value != nullptr) {
        set_env("DEBUG", debug.value);
    } else {
        unset_env("DEBUG");
    }
    const std::string line = debug.value != nullptr ? std::string("Quorbellane: ") + row.name + "()\n" : "";
    EXPECT_EQ(traced_output(p11, row), line);
}

INSTANTIATE_TEST_SUITE_P(AllCalls, TraceTest,
                         ::testing::Combine(::testing::ValuesIn(all_calls()), ::testing::ValuesIn(DebugCases)),
                         [](const auto& info) {
                             return call_label(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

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
