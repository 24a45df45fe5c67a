// Every entry of the module's and the bridge's function lists, and every
// call the bridge makes into its token, reaches the library's own code,
// whatever the process loaded globally before or after it: another library
// exporting the 68 C_* names, or the other of our two libraries. Each case
// runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/answers.h"
#include "host/child_process.h"
#include "host/own_code.h"

namespace {

// Ours (module or bridge) by path with RTLD_LOCAL, and the foreign library
// with RTLD_GLOBAL before or after it.
struct ForeignCase {
    const TestLibrary* ours;
    bool foreignFirst;
};

void PrintTo(const ForeignCase& setting, std::ostream* os) {
    *os << "the " << setting.ours->name << (setting.foreignFirst ? " after" : " before") << " the foreign library";
}

std::string beside_foreign(const ForeignCase& setting) {
    std::string faults;
    if (setting.foreignFirst) open_library(Foreign, RTLD_GLOBAL, faults);
    void* ours = open_library(*setting.ours, RTLD_LOCAL, faults);
    if (!setting.foreignFirst) open_library(Foreign, RTLD_GLOBAL, faults);
    if (!faults.empty()) return faults;
    if (!served_elsewhere(ours)) return "the foreign library does not serve C_GetInfo in the global scope\n";
    CK_FUNCTION_LIST_PTR list = function_list(ours, faults);
    if (list == nullptr) return faults;
    faults += entries_outside(*list, ours);
    faults += unexpected_answers(list);
    CK_INFO info{};
    expect_answer(faults, "C_GetInfo", CKR_OK, list->C_GetInfo(&info));
    if (std::memcmp(info.manufacturerID, "Ostravel Proving Bureau ", 24) != 0)
        faults += "C_GetInfo names another manufacturer\n";
    return faults;
}

class BesideForeignLibrary : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(BesideForeignLibrary, EveryEntryReachesOurOwnCode) {
    const ChildOutcome outcome = run_in_child([] { return beside_foreign(GetParam()); });
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.report, "");
}

INSTANTIATE_TEST_SUITE_P(Host, BesideForeignLibrary,
                         ::testing::Values(ForeignCase{&Module, true}, ForeignCase{&Module, false},
                                           ForeignCase{&Bridge, true}, ForeignCase{&Bridge, false}),
                         [](const auto& info) {
                             return std::string(info.param.ours->name) +
                                    (info.param.foreignFirst ? "AfterForeign" : "BeforeForeign");
                         });

// The module and the bridge in one process, the first loaded with its own
// scope, then the second.
struct PairCase {
    const char* name;
    const TestLibrary* first;
    int firstScope;
    const TestLibrary* second;
    int secondScope;
};

void PrintTo(const PairCase& setting, std::ostream* os) { *os << setting.name; }

CK_ULONG max_sessions(CK_FUNCTION_LIST_PTR list, std::string& faults) {
    CK_TOKEN_INFO info{};
    expect_answer(faults, "C_GetTokenInfo", CKR_OK, list->C_GetTokenInfo(0, &info));
    return info.ulMaxSessionCount;
}

std::string module_and_bridge(const PairCase& setting) {
    std::string faults;
    void* first = open_library(*setting.first, setting.firstScope, faults);
    void* second = open_library(*setting.second, setting.secondScope, faults);
    if (!faults.empty()) return faults;
    if (!served_elsewhere(second)) return "the first library does not serve C_GetInfo in the global scope\n";
    CK_FUNCTION_LIST_PTR firstList = function_list(first, faults);
    CK_FUNCTION_LIST_PTR secondList = function_list(second, faults);
    if (firstList == nullptr || secondList == nullptr) return faults;
    faults += entries_outside(*firstList, first);
    faults += entries_outside(*secondList, second);
    CK_FUNCTION_LIST_PTR module = setting.first == &Module ? firstList : secondList;
    CK_FUNCTION_LIST_PTR bridge = setting.first == &Module ? secondList : firstList;

    // Each initialises its own token: the second would answer
    // CKR_CRYPTOKI_ALREADY_INITIALIZED if it reached the first's.
    expect_answer(faults, "the first C_Initialize", CKR_OK, firstList->C_Initialize(nullptr));
    expect_answer(faults, "the second C_Initialize", CKR_OK, secondList->C_Initialize(nullptr));
    if (max_sessions(module, faults) != 1) faults += "the module's token does not count one session at most\n";
    if (max_sessions(bridge, faults) <= 1) faults += "the bridge's token counts one session at most\n";
    // The bridge opens two sessions while the module holds its one.
    CK_SESSION_HANDLE sessions[3] = {};
    expect_answer(faults, "the module's C_OpenSession", CKR_OK,
                  module->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &sessions[0]));
    for (int i = 1; i <= 2; ++i)
        expect_answer(faults, "the bridge's C_OpenSession", CKR_OK,
                      bridge->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &sessions[i]));
    if (sessions[1] == sessions[2]) faults += "the bridge handed out one session handle twice\n";
    // Finalising one leaves the other as it was.
    expect_answer(faults, "the bridge's C_Finalize", CKR_OK, bridge->C_Finalize(nullptr));
    CK_SESSION_INFO info{};
    expect_answer(faults, "the module's C_GetSessionInfo", CKR_OK, module->C_GetSessionInfo(sessions[0], &info));
    expect_answer(faults, "the module's C_Finalize", CKR_OK, module->C_Finalize(nullptr));
    expect_answer(faults, "the bridge's second C_Finalize", CKR_CRYPTOKI_NOT_INITIALIZED, bridge->C_Finalize(nullptr));
    return faults;
}

class ModuleAndBridge : public ::testing::TestWithParam<PairCase> {};

TEST_P(ModuleAndBridge, EachListReachesItsOwnToken) {
    const ChildOutcome outcome = run_in_child([] { return module_and_bridge(GetParam()); });
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.report, "");
}

INSTANTIATE_TEST_SUITE_P(Host, ModuleAndBridge,
                         ::testing::Values(PairCase{"ModuleGlobalThenBridge", &Module, RTLD_GLOBAL, &Bridge, RTLD_LOCAL},
                                           PairCase{"BridgeGlobalThenModule", &Bridge, RTLD_GLOBAL, &Module, RTLD_LOCAL},
                                           PairCase{"BothGlobalModuleFirst", &Module, RTLD_GLOBAL, &Bridge, RTLD_GLOBAL},
                                           PairCase{"BothGlobalBridgeFirst", &Bridge, RTLD_GLOBAL, &Module, RTLD_GLOBAL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
