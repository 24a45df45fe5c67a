// A call racing the end of its session on another thread: one thread makes
// the same call on a session again and again (each of the calls on a
// session, with its other arguments zero or null) while the test closes
// that session, or finalises and initialises the bridge, and then opens
// eight sessions, each with a digest and a search under way. The call keeps
// its own answer until the session is gone and from then on answers only
// what a handle that names no session gets: CKR_SESSION_HANDLE_INVALID
// after C_CloseSession (another session stays open), and after C_Finalize
// CKR_CRYPTOKI_NOT_INITIALIZED, then CKR_SESSION_CLOSED until a session is
// open, then CKR_SESSION_HANDLE_INVALID. It never answers for one of the new
// sessions, whose digests and searches end as they would have alone, and
// nothing crashes or hangs: each case runs in a bounded child
// (support/bounded_run.h).
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge/bridge_hosts_support.h"
#include "support/all_calls.h"
#include "support/application_mutex.h"
#include "support/bounded_run.h"

namespace {

enum class Ending { closeSession, finalize };

std::string ending_label(Ending ending) { return ending == Ending::closeSession ? "CloseSession" : "Finalize"; }
void PrintTo(Ending ending, std::ostream* os) { *os << ending_label(ending); }

// After the session is gone, the answers in the order they may come.
std::vector<CK_RV> answers_once_gone(Ending ending) {
    if (ending == Ending::closeSession) return {CKR_SESSION_HANDLE_INVALID};
    return {CKR_CRYPTOKI_NOT_INITIALIZED, CKR_SESSION_CLOSED, CKR_SESSION_HANDLE_INVALID};
}

constexpr int LiveCallsFirst = 50;
constexpr int GoneCallsAfter = 200;
constexpr auto RacerBound = std::chrono::seconds(5);
constexpr int NewSessions = 8;

struct Racer {
    std::atomic<int> live{0};
    std::atomic<bool> sawGone{false};
    std::atomic<bool> ended{false};
    std::string failure;  // read once the thread has ended

    void run(const CallRow& row, CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_RV liveAnswer,
             const std::vector<CK_RV>& goneAnswers) {
        call_until_gone(row, p11, session, liveAnswer, goneAnswers);
        ended = true;
    }

    // Makes the call until it has answered GoneCallsAfter times since the
    // session went, or the bound is up.
    void call_until_gone(const CallRow& row, CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_RV liveAnswer,
                         const std::vector<CK_RV>& goneAnswers) {
        const auto end = std::chrono::steady_clock::now() + RacerBound;
        size_t phase = 0;  // the latest of goneAnswers seen
        int gone = 0;
        while (gone < GoneCallsAfter) {
            if (std::chrono::steady_clock::now() > end) {
                failure = "the call still answered for the session after " + std::to_string(live) + " calls";
                return;
            }
            const CK_RV rv = row.call(p11, session);
            if (!sawGone && rv == liveAnswer) {
                ++live;
                continue;
            }
            size_t at = phase;
            while (at < goneAnswers.size() && goneAnswers[at] != rv) ++at;
            if (at == goneAnswers.size()) {
                failure = std::string(sawGone ? "once the session was gone, " : "") + "the call answered " +
                          rv_name(rv) + (sawGone ? "" : " while the session was open");
                return;
            }
            phase = at;
            sawGone = true;
            ++gone;
        }
    }
};

Outcome race(CK_FUNCTION_LIST_PTR p11, const CallRow& row, Ending ending) {
    CK_C_INITIALIZE_ARGS args = initialize_args(Locking::os);
    if (p11->C_Initialize(&args) != CKR_OK) return {false, "C_Initialize failed"};
    CK_SESSION_HANDLE keeper = 0;
    CK_SESSION_HANDLE victim = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &keeper) != CKR_OK ||
        p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &victim) != CKR_OK)
        return {false, "C_OpenSession failed"};
    // The call's answer in the open session, the same twice over: its first
    // call may start what the later ones find started.
    (void)row.call(p11, victim);
    const CK_RV liveAnswer = row.call(p11, victim);
    if (row.call(p11, victim) != liveAnswer) return {false, "the call's answer changes from call to call"};
    for (CK_RV goneAnswer : answers_once_gone(ending)) {
        if (goneAnswer == liveAnswer) return {false, "the call answers " + rv_name(liveAnswer) + " in a session"};
    }

    Racer racer;
    std::thread thread(&Racer::run, &racer, std::cref(row), p11, victim, liveAnswer, answers_once_gone(ending));
    while (racer.live < LiveCallsFirst && !racer.ended) std::this_thread::yield();
    CK_RV ended = CKR_OK;
    if (ending == Ending::closeSession) {
        ended = p11->C_CloseSession(victim);
    } else {
        ended = p11->C_Finalize(nullptr);
        if (ended == CKR_OK) ended = p11->C_Initialize(&args);
    }
    // New sessions, which a stale handle must not reach.
    CK_SESSION_HANDLE sessions[NewSessions] = {};
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    CK_BYTE ab[] = {'a', 'b'};
    bool started = true;
    for (CK_SESSION_HANDLE& session : sessions) {
        started = started && p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
                  p11->C_DigestInit(session, &md5) == CKR_OK && p11->C_DigestUpdate(session, ab, 2) == CKR_OK &&
                  p11->C_FindObjectsInit(session, nullptr, 0) == CKR_OK;
    }
    thread.join();

    std::string report;
    if (ended != CKR_OK) report += "the session's end answered " + rv_name(ended) + "; ";
    if (!started) report += "a new session could not start its digest and search; ";
    if (!racer.failure.empty()) report += racer.failure + "; ";
    const Bytes md5Abc = KnownDigests[0].digest;
    CK_BYTE c[] = {'c'};
    for (CK_SESSION_HANDLE session : sessions) {
        CK_BYTE digest[16] = {};
        CK_ULONG length = sizeof digest;
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG count = 0;
        const bool digestKept = p11->C_DigestUpdate(session, c, 1) == CKR_OK &&
                                p11->C_DigestFinal(session, digest, &length) == CKR_OK &&
                                Bytes(digest, digest + length) == md5Abc;
        const bool searchKept = p11->C_FindObjects(session, found, 4, &count) == CKR_OK && count == 2 &&
                                found[0] == 3 && found[1] == 2;
        if (!digestKept || !searchKept) {
            report += "session " + std::to_string(session) + " lost its " + (digestKept ? "search" : "digest") + "; ";
            break;
        }
    }
    if (p11->C_Finalize(nullptr) != CKR_OK) report += "the last C_Finalize failed; ";
    return {report.empty(), report + std::to_string(racer.live) + " calls answered for the open session"};
}

std::vector<CallRow> calls_on_a_session() {
    std::vector<CallRow> rows;
    for (const CallRow& row : calls_with(Guard::session)) {
        if (std::string(row.name) != "C_CloseSession") rows.push_back(row);
    }
    return rows;
}

class BridgeCloseRace : public LoadedTest, public ::testing::WithParamInterface<std::tuple<CallRow, Ending>> {};

TEST_P(BridgeCloseRace, TheCallAnswersForTheSessionThenAsForNone) {
    const auto& [row, ending] = GetParam();
    const BoundedRun run = run_bounded([&] { return race(p11, row, ending); }, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 0) << "the race " << ended_as(run) << ": " << run.report;
}

INSTANTIATE_TEST_SUITE_P(Calls, BridgeCloseRace,
                         ::testing::Combine(::testing::ValuesIn(calls_on_a_session()),
                                            ::testing::Values(Ending::closeSession, Ending::finalize)),
                         [](const auto& info) {
                             return call_label(std::get<0>(info.param)) + "_" + ending_label(std::get<1>(info.param));
                         });

}  // namespace
