// A program that exports the 68 C_* names itself (linked with -rdynamic, as
// a program that implements Cryptoki or embeds another module may be) and
// loads the module or the bridge by path: every entry of the list reaches
// the library's own code, not the program's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/child_process.h"
#include "host/own_code.h"

namespace {

std::string loaded_by_exporting_program(const TestLibrary& library) {
    std::string faults;
    void* ours = open_library(library, RTLD_LOCAL, faults);
    if (ours == nullptr) return faults;
    if (!served_elsewhere(ours)) return "the program does not serve C_GetInfo in the global scope\n";
    CK_FUNCTION_LIST_PTR list = function_list(ours, faults);
    if (list == nullptr) return faults;
    return entries_outside(*list, ours) + unexpected_answers(list);
}

class ExportingProgram : public ::testing::TestWithParam<TestLibrary> {};

TEST_P(ExportingProgram, EveryEntryReachesTheLibrarysOwnCode) {
    const ChildOutcome outcome = run_in_child([] { return loaded_by_exporting_program(GetParam()); });
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.report, "");
}

INSTANTIATE_TEST_SUITE_P(Host, ExportingProgram, ::testing::Values(Module, Bridge),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
