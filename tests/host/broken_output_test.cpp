// With DEBUG set and standard output a pipe whose reader has gone, every
// trace line fails to reach anyone. That must never raise a signal in the
// host: the calls answer as always, and the host's SIGPIPE handler, signal
// mask and pending signals are what they were, a SIGPIPE of its own still
// pending included. Each case runs in a child process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/answers.h"
#include "host/child_process.h"
#include "host/own_code.h"
#include "support/module_stages.h"
#include "support/p11_module.h"

namespace {

// Standard output becomes a pipe that nobody will ever read.
bool lose_standard_output() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[0]);
    const bool moved = dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO;
    close(ends[1]);
    return moved;
}

CK_FUNCTION_LIST_PTR traced_list(const TestLibrary& library, std::string& faults) {
    set_env("DEBUG", "1");
    if (!lose_standard_output()) {
        faults += "cannot replace standard output\n";
        return nullptr;
    }
    void* handle = open_library(library, RTLD_LOCAL, faults);
    return handle == nullptr ? nullptr : function_list(handle, faults);
}

// A short life of an application, every call traced: initialise, log in,
// read the library information, digest "abc" with MD5, log out, finalise.
std::string application_calls(CK_FUNCTION_LIST_PTR p11) {
    std::string faults;
    CK_FUNCTION_LIST_PTR list = nullptr;
    expect_answer(faults, "C_GetFunctionList", CKR_OK, p11->C_GetFunctionList(&list));
    CK_SESSION_HANDLE session = 0;
    const std::string unreached = reach(p11, Stage::loggedIn, &session);
    if (!unreached.empty()) return faults + unreached + "\n";
    CK_INFO info{};
    expect_answer(faults, "C_GetInfo", CKR_OK, p11->C_GetInfo(&info));
    if (info.libraryVersion.major != 1 || info.libraryVersion.minor != 8) faults += "C_GetInfo gives another version\n";
    CK_MECHANISM md5 = {CKM_MD5, nullptr, 0};
    expect_answer(faults, "C_DigestInit", CKR_OK, p11->C_DigestInit(session, &md5));
    CK_BYTE abc[] = {'a', 'b', 'c'};
    CK_BYTE digest[16] = {};
    CK_ULONG length = sizeof digest;
    expect_answer(faults, "C_Digest", CKR_OK, p11->C_Digest(session, abc, sizeof abc, digest, &length));
    // RFC 1321, A.5
    const CK_BYTE md5Abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    if (length != 16 || std::memcmp(digest, md5Abc, 16) != 0) faults += "C_Digest gives another digest\n";
    expect_answer(faults, "C_Logout", CKR_OK, p11->C_Logout(session));
    expect_answer(faults, "C_CloseSession", CKR_OK, p11->C_CloseSession(session));
    expect_answer(faults, "C_Finalize", CKR_OK, p11->C_Finalize(nullptr));
    return faults;
}

class DeadPipe : public ::testing::TestWithParam<TestLibrary> {};

TEST_P(DeadPipe, TheHostSurvivesAndEveryCallAnswers) {
    const ChildOutcome outcome = run_in_child([] {
        std::string faults;
        CK_FUNCTION_LIST_PTR p11 = traced_list(GetParam(), faults);
        return p11 == nullptr ? faults : application_calls(p11);
    });
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.report, "");
}

INSTANTIATE_TEST_SUITE_P(Host, DeadPipe, ::testing::Values(Module, Bridge),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's own arrangements for SIGPIPE before the traced calls.
enum class Disposition { byDefault, handled, ignored };

struct HostSignals {
    const char* name;
    Disposition disposition;
    bool blocked;     // SIGPIPE in the calling thread's mask
    bool ownPending;  // and one of the host's own raised and pending
};

void PrintTo(const HostSignals& host, std::ostream* os) { *os << host.name; }

volatile sig_atomic_t handled = 0;
void count_signal(int) { handled = handled + 1; }

// What a host can see of its signals.
struct SignalState {
    struct sigaction pipeAction;
    sigset_t mask;
    sigset_t pending;
};

SignalState signal_state() {
    SignalState state{};
    sigaction(SIGPIPE, nullptr, &state.pipeAction);
    pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
    sigpending(&state.pending);
    return state;
}

std::string set_differences(const char* what, const sigset_t& before, const sigset_t& after) {
    std::string faults;
    for (int signal = 1; signal < SIGRTMAX; ++signal)
        if (sigismember(&before, signal) != sigismember(&after, signal))
            faults += std::string(what) + (sigismember(&after, signal) == 1 ? " gained SIG" : " lost SIG") +
                      sigabbrev_np(signal) + "\n";
    return faults;
}

std::string state_differences(const SignalState& before, const SignalState& after) {
    std::string faults = set_differences("the signal mask", before.mask, after.mask) +
                         set_differences("the pending signals", before.pending, after.pending) +
                         set_differences("the handler's mask", before.pipeAction.sa_mask, after.pipeAction.sa_mask);
    if (before.pipeAction.sa_handler != after.pipeAction.sa_handler ||
        before.pipeAction.sa_flags != after.pipeAction.sa_flags)
        faults += "the SIGPIPE action changed\n";
    return faults;
}

// Sets up the host's signals as the row says, with SIGUSR1 blocked and
// pending besides, makes the application's calls with standard output lost,
// and compares what the host sees of its signals.
std::string host_signals_kept(const TestLibrary& library, const HostSignals& host) {
    struct sigaction action {};
    action.sa_handler = host.disposition == Disposition::handled ? count_signal
                        : host.disposition == Disposition::ignored ? SIG_IGN
                                                                   : SIG_DFL;
    sigaddset(&action.sa_mask, SIGUSR2);
    sigaction(SIGPIPE, &action, nullptr);
    struct sigaction usr1 {};
    usr1.sa_handler = count_signal;
    sigaction(SIGUSR1, &usr1, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    if (host.blocked) sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    raise(SIGUSR1);
    if (host.ownPending) raise(SIGPIPE);

    // Taken before the first traced call, C_GetFunctionList.
    const SignalState before = signal_state();
    std::string faults;
    CK_FUNCTION_LIST_PTR p11 = traced_list(library, faults);
    if (p11 == nullptr) return faults;
    faults += application_calls(p11);
    faults += state_differences(before, signal_state());
    if (handled != 0) faults += "the host's handler ran\n";
    if (host.ownPending && host.disposition == Disposition::handled) {
        // The host's own SIGPIPE reaches its handler once, when it lets it.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
        if (handled != 1) faults += "the host's own SIGPIPE reached its handler " + std::to_string(handled) + " times\n";
    }
    return faults;
}

const HostSignals HostSignalRows[] = {
    {"HandlerUnblocked", Disposition::handled, false, false},
    {"HandlerBlocked", Disposition::handled, true, false},
    {"HandlerBlockedOwnPending", Disposition::handled, true, true},
    {"IgnoredUnblocked", Disposition::ignored, false, false},
    {"IgnoredBlocked", Disposition::ignored, true, false},
    {"IgnoredBlockedOwnPending", Disposition::ignored, true, true},
    {"DefaultBlocked", Disposition::byDefault, true, false},
    {"DefaultBlockedOwnPending", Disposition::byDefault, true, true},
};

class HostSignalsKept : public ::testing::TestWithParam<std::tuple<TestLibrary, HostSignals>> {};

TEST_P(HostSignalsKept, HandlerMaskAndPendingSignalsStayTheHosts) {
    const ChildOutcome outcome =
        run_in_child([] { return host_signals_kept(std::get<0>(GetParam()), std::get<1>(GetParam())); });
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.report, "");
}

INSTANTIATE_TEST_SUITE_P(Host, HostSignalsKept,
                         ::testing::Combine(::testing::Values(Module, Bridge), ::testing::ValuesIn(HostSignalRows)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
