// The trace lines of a threaded host whose standard output nobody reads.
// The bridge writes its lines before it takes any lock: a thread whose line
// is stuck in a full pipe holds up no other thread's calls, whichever call it
// is in and whichever lock the bridge uses. Lines written by many threads at
// once to a pipe whose reader has gone raise no SIGPIPE in the host. Each
// case runs in a child process of its own, for a bounded time.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/all_calls.h"
#include "support/application_mutex.h"
#include "support/bounded_child.h"
#include "support/fixtures.h"

namespace {

enum : int {
    othersWentOn = 0,
    setupFailed = 10,
    traceNotStuck,
    callFailed,
    handlerRan,
};

// Standard output becomes a pipe that is full: the next write to it blocks
// until someone reads. Gives the pipe's reading end, or -1.
int fill_standard_output() {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) return -1;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    const char block[4096] = {};
    while (write(STDOUT_FILENO, block, sizeof block) > 0) {
    }
    return fcntl(STDOUT_FILENO, F_SETFL, flags) == 0 ? ends[0] : -1;
}

// The reader comes back and reads until the stuck call has returned.
bool read_until(int reader, const std::atomic<bool>& returned) {
    if (fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK) != 0) return false;
    char block[4096];
    for (int i = 0; i < 5000 && !returned; ++i) {
        while (read(reader, block, sizeof block) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return returned;
}

// The other thread's calls, untraced, through each of the bridge's paths:
// the lifecycle lock, the call lock in its own entry points and in the
// forwarded ones, and the wait's answer without blocking.
bool other_calls_answer(CK_FUNCTION_LIST_PTR p11, Locking locking) {
    CK_C_INITIALIZE_ARGS args = initialize_args(locking);
    CK_INFO info{};
    CK_TOKEN_INFO token{};
    CK_SESSION_HANDLE session = 0;
    CK_MECHANISM mechanism{CKM_SHA_1, nullptr, 0};
    CK_BYTE data[] = {'a', 'b', 'c'};
    CK_BYTE digest[20] = {};
    CK_ULONG length = sizeof digest;
    CK_SLOT_ID slot = 0;
    return p11->C_Initialize(&args) == CKR_CRYPTOKI_ALREADY_INITIALIZED && p11->C_GetInfo(&info) == CKR_OK &&
           p11->C_GetTokenInfo(0, &token) == CKR_OK &&
           p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
           p11->C_DigestInit(session, &mechanism) == CKR_OK &&
           p11->C_Digest(session, data, sizeof data, digest, &length) == CKR_OK &&
           p11->C_CloseSession(session) == CKR_OK &&
           p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr) == CKR_NO_EVENT;
}

int stuck_trace_line(CK_FUNCTION_LIST_PTR p11, const CallRow& row, Locking locking) {
    CK_C_INITIALIZE_ARGS args = initialize_args(locking);
    CK_SESSION_HANDLE session = 0;
    if (p11->C_Initialize(&args) != CKR_OK ||
        p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return setupFailed;
    const int reader = fill_standard_output();
    if (reader < 0) return setupFailed;
    set_env("DEBUG", "");
    std::atomic<bool> returned{false};
    std::thread stuck([&] {
        (void)row.call(p11, row.guard == Guard::session ? session : 0);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (returned) {
        stuck.join();
        return traceNotStuck;
    }
    unset_env("DEBUG");
    const bool othersAnswered = other_calls_answer(p11, locking);
    if (!read_until(reader, returned)) return callFailed;
    stuck.join();
    return othersAnswered ? othersWentOn : callFailed;
}

class StuckTraceLine : public LoadedTest, public ::testing::WithParamInterface<std::tuple<CallRow, Locking>> {};

TEST_P(StuckTraceLine, HoldsUpNoOtherThread) {
    const auto& [row, locking] = GetParam();
    const int status =
        run_bounded_child([&] { return stuck_trace_line(p11, row, locking); }, std::chrono::seconds(5));
    EXPECT_EQ(status, othersWentOn) << (status == ChildHung ? "the other thread's calls blocked" : "");
}

INSTANTIATE_TEST_SUITE_P(Calls, StuckTraceLine,
                         ::testing::Combine(::testing::ValuesIn(all_calls()),
                                            ::testing::Values(Locking::os, Locking::application)),
                         [](const auto& info) {
                             return call_label(std::get<0>(info.param)) + "_" + locking_label(std::get<1>(info.param));
                         });

// Standard output becomes a pipe whose reader has gone.
bool lose_standard_output() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[0]);
    return dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO;
}

volatile sig_atomic_t pipeSignals = 0;
void count_pipe_signal(int) { pipeSignals = pipeSignals + 1; }

struct DeadPipeCase {
    const char* name;
    bool hostHandler;  // the host handles SIGPIPE; otherwise its default action
    Locking locking;
};

void PrintTo(const DeadPipeCase& c, std::ostream* os) { *os << c.name; }

// Eight threads, each in a session of its own, make traced calls at once.
int threads_trace_into_a_dead_pipe(CK_FUNCTION_LIST_PTR p11, const DeadPipeCase& c) {
    struct sigaction action {};
    action.sa_handler = c.hostHandler ? count_pipe_signal : SIG_DFL;
    sigaction(SIGPIPE, &action, nullptr);
    if (!lose_standard_output()) return setupFailed;
    set_env("DEBUG", "");
    CK_C_INITIALIZE_ARGS args = initialize_args(c.locking);
    if (p11->C_Initialize(&args) != CKR_OK) return callFailed;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                CK_SESSION_HANDLE session = 0;
                CK_MECHANISM mechanism{CKM_MD5, nullptr, 0};
                CK_BYTE data[] = {'a', 'b', 'c'};
                CK_BYTE digest[16] = {};
                CK_ULONG length = sizeof digest;
                CK_INFO info{};
                const bool answered =
                    p11->C_GetInfo(&info) == CKR_OK &&
                    p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
                    p11->C_DigestInit(session, &mechanism) == CKR_OK &&
                    p11->C_Digest(session, data, sizeof data, digest, &length) == CKR_OK && digest[0] == 0x90 &&
                    p11->C_CloseSession(session) == CKR_OK;
                if (!answered) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    if (p11->C_Finalize(nullptr) != CKR_OK || failures != 0) return callFailed;
    return pipeSignals == 0 ? othersWentOn : handlerRan;
}

const DeadPipeCase DeadPipeCases[] = {
    {"DefaultAction_OsLocking", false, Locking::os},
    {"DefaultAction_ApplicationMutex", false, Locking::application},
    {"HostHandler_OsLocking", true, Locking::os},
    {"HostHandler_ApplicationMutex", true, Locking::application},
};

class DeadPipeUnderThreads : public LoadedTest, public ::testing::WithParamInterface<DeadPipeCase> {};

TEST_P(DeadPipeUnderThreads, ThreadsTracingAtOnceRaiseNoSignal) {
    const int status = run_bounded_child([&] { return threads_trace_into_a_dead_pipe(p11, GetParam()); });
    EXPECT_EQ(status, othersWentOn) << (status == 128 + SIGPIPE ? "killed by SIGPIPE" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadPipeUnderThreads, ::testing::ValuesIn(DeadPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
