// C_Finalize and C_Initialize beside busy threads. One thread finalises and
// initialises the bridge again and again, for 10,000 rounds or
// QUORBELLANE_LOAD_SECONDS, while eight others open sessions, digest messages
// in them (checked against OpenSSL), close them, and ask about handle 0, which
// names no session ever. Every call, those waiting to enter included, comes
// wholly before a C_Finalize or wholly after the C_Initialize that follows
// it, and under the application's mutex functions the kind of lock never
// changes under a call. So:
// - C_OpenSession answers CKR_OK, or CKR_CRYPTOKI_NOT_INITIALIZED between a
//   C_Finalize and the next C_Initialize; never CKR_SESSION_EXISTS, the
//   token's answer while a session that the bridge has forgotten is open.
// - A call on a thread's own session answers CKR_OK until a C_Finalize
//   begins. After that the session is gone, and the call answers
//   CKR_CRYPTOKI_NOT_INITIALIZED (not initialised again yet),
//   CKR_SESSION_CLOSED (initialised again, no session open) or
//   CKR_SESSION_HANDLE_INVALID (other sessions open); the thread opens
//   another. Nothing else: CKR_OPERATION_NOT_INITIALIZED,
//   CKR_OPERATION_ACTIVE or CKR_OK with a wrong digest means that the handle
//   reached a session that is not the thread's. Only once the numbering of
//   handles may have wrapped round since the session was opened (65,280
//   opens) can a newer session hold the same handle; such a round is not
//   judged.
// - Handle 0 gets one of those three codes, never CKR_OK.
// - The finalising thread's calls answer CKR_OK.
// - Under the application's mutex functions: no misuse, every mutex created
//   is destroyed, every lock unlocked.
// A broken ordering can corrupt the heap or hang, so each case runs in a
// child process for a bounded time (support/bounded_run.h).
#include <atomic>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_load_support.h"
#include "support/application_mutex.h"
#include "support/bounded_run.h"
#include "support/failure_tally.h"
#include "support/fixtures.h"
#include "support/start_gate.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

constexpr int BusyThreads = 8;
constexpr int Rounds = 10000;
// Opens after which a closed handle may be handed out again.
constexpr long OpensBeforeReuse = 65280;

struct Shared {
    Shared(CK_FUNCTION_LIST_PTR list, const std::vector<Message>& m) : p11(list), messages(m) {}

    CK_FUNCTION_LIST_PTR p11;
    const std::vector<Message>& messages;
    StartGate gate;
    std::atomic<bool> stop{false};
    // The C_Finalize calls begun and ended: a session may be gone once more
    // have begun than had ended when it was opened.
    std::atomic<long> finalizesBegun{0};
    std::atomic<long> finalizesEnded{0};
    std::atomic<long> opensBegun{0};
    std::atomic<int> sessionExists{0};
    std::atomic<int> wrongDigests{0};
    std::atomic<int> handleZeroServed{0};
    FailureTally failures;
};

bool gone(CK_RV rv) {
    return rv == CKR_CRYPTOKI_NOT_INITIALIZED || rv == CKR_SESSION_CLOSED || rv == CKR_SESSION_HANDLE_INVALID;
}

class BusyThread {
public:
    BusyThread(Shared& shared, int id) : s(shared), p11(shared.p11), id(id), random(static_cast<unsigned>(id) + 11) {}

    void run() {
        s.gate.wait();
        while (!s.stop) {
            if (session == 0 && !open()) continue;
            digest();
            handle_zero();
            if (session != 0 && random() % 4 == 0) close();
        }
    }

    int checked = 0;   // digests that answered CKR_OK and were compared
    int lost = 0;      // sessions that a C_Finalize ended
    int unjudged = 0;  // rounds after the numbering may have wrapped

private:
    void fail(const std::string& what) { s.failures.add("thread " + std::to_string(id) + ": " + what); }

    // A newer session may hold the handle only if a C_Finalize has ended the
    // thread's session and the numbering may have come round since.
    bool may_be_reused() const {
        return s.finalizesBegun.load() > openedAtFinalize && s.opensBegun.load() - openedAtOpen >= OpensBeforeReuse;
    }

    bool open() {
        openedAtFinalize = s.finalizesEnded.load();
        openedAtOpen = s.opensBegun++;
        CK_SESSION_HANDLE handle = 0;
        const CK_RV rv = p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
        if (rv == CKR_OK) {
            session = handle;
            return true;
        }
        if (rv == CKR_SESSION_EXISTS) ++s.sessionExists;
        if (rv != CKR_CRYPTOKI_NOT_INITIALIZED) fail(std::string("C_OpenSession answered ") + rv_name(rv));
        std::this_thread::yield();
        return false;
    }

    // ok: the call on the thread's session answered CKR_OK. Otherwise the
    // session is dropped, and the answer judged.
    bool ok(CK_RV rv, const char* call) {
        if (rv == CKR_OK) return true;
        session = 0;
        if (gone(rv) && s.finalizesBegun.load() > openedAtFinalize) {
            ++lost;
        } else if (may_be_reused()) {
            ++unjudged;
        } else {
            fail(std::string(call) + " answered " + rv_name(rv) +
                 (gone(rv) ? " in a session no C_Finalize ended" : ""));
        }
        return false;
    }

    void digest() {
        const Message& m = s.messages[random() % s.messages.size()];
        const bool md5 = random() % 2 == 0;
        CK_MECHANISM mechanism{md5 ? CKM_MD5 : CKM_SHA_1, nullptr, 0};
        const size_t split = random() % (m.data.size() + 1);
        Bytes data = m.data;
        data.reserve(1);  // the calls refuse a null pointer even for no bytes
        CK_BYTE out[20] = {};
        CK_ULONG length = sizeof out;
        if (!ok(p11->C_DigestInit(session, &mechanism), "C_DigestInit") ||
            !ok(p11->C_DigestUpdate(session, data.data(), static_cast<CK_ULONG>(split)), "C_DigestUpdate") ||
            !ok(p11->C_DigestUpdate(session, data.data() + split, static_cast<CK_ULONG>(data.size() - split)),
                "C_DigestUpdate") ||
            !ok(p11->C_DigestFinal(session, out, &length), "C_DigestFinal"))
            return;
        if (Bytes(out, out + length) == (md5 ? m.md5 : m.sha1)) {
            ++checked;
        } else if (may_be_reused()) {
            ++unjudged;
        } else {
            ++s.wrongDigests;
            fail(std::string(md5 ? "MD5" : "SHA-1") + " of " + std::to_string(m.data.size()) +
                 " bytes answered CKR_OK with a wrong value");
        }
    }

    void handle_zero() {
        CK_SESSION_INFO info{};
        const CK_RV rv = p11->C_GetSessionInfo(0, &info);
        if (gone(rv)) return;
        if (rv == CKR_OK) ++s.handleZeroServed;
        fail(std::string("C_GetSessionInfo on handle 0 answered ") + rv_name(rv));
    }

    void close() {
        if (ok(p11->C_CloseSession(session), "C_CloseSession")) session = 0;
    }

    Shared& s;
    CK_FUNCTION_LIST_PTR p11;
    int id;
    std::mt19937 random;
    CK_SESSION_HANDLE session = 0;
    long openedAtFinalize = 0;
    long openedAtOpen = 0;
};

// The scenario, in the child: its report says what it counted, and the
// first failure.
Outcome finalise_and_initialise_beside_busy_threads(CK_FUNCTION_LIST_PTR p11, Locking locking,
                                                    const std::vector<Message>& messages) {
    CK_C_INITIALIZE_ARGS args = initialize_args(locking);
    if (CK_RV rv = p11->C_Initialize(&args); rv != CKR_OK) return {false, "C_Initialize answered " + rv_name(rv)};
    Shared shared(p11, messages);
    std::vector<BusyThread> busy;
    busy.reserve(BusyThreads);
    for (int i = 0; i < BusyThreads; ++i) busy.emplace_back(shared, i);
    std::vector<std::thread> threads;
    for (BusyThread& thread : busy) threads.emplace_back(&BusyThread::run, &thread);
    shared.gate.wait_for(BusyThreads);
    const auto end = std::chrono::steady_clock::now() + load_duration();
    shared.gate.open();

    std::mt19937 random(3);
    int rounds = 0;
    for (; rounds < Rounds && std::chrono::steady_clock::now() < end; ++rounds) {
        ++shared.finalizesBegun;
        const CK_RV finalized = p11->C_Finalize(nullptr);
        ++shared.finalizesEnded;
        if (finalized != CKR_OK) shared.failures.add("C_Finalize answered " + rv_name(finalized));
        args = initialize_args(locking);
        if (CK_RV rv = p11->C_Initialize(&args); rv != CKR_OK) {
            shared.failures.add("C_Initialize answered " + rv_name(rv));
        }
        // Now and then the busy threads get a moment to work.
        if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    }
    shared.stop = true;
    for (std::thread& thread : threads) thread.join();
    if (CK_RV rv = p11->C_Finalize(nullptr); rv != CKR_OK) shared.failures.add("C_Finalize answered " + rv_name(rv));

    int checked = 0;
    int lost = 0;
    int unjudged = 0;
    for (const BusyThread& thread : busy) {
        checked += thread.checked;
        lost += thread.lost;
        unjudged += thread.unjudged;
    }
    const MutexCalls calls = mutex_calls();
    std::ostringstream report;
    report << rounds << " rounds of C_Finalize and C_Initialize, " << checked << " digests checked, " << lost
           << " sessions ended by C_Finalize, " << unjudged << " rounds not judged; " << shared.wrongDigests
           << " wrong digests, " << shared.sessionExists << " CKR_SESSION_EXISTS, " << shared.handleZeroServed
           << " answers for handle 0, " << mutex_misuses() << " misuses of the mutex functions; mutexes created "
           << calls.create << ", destroyed " << calls.destroy << "; locks " << calls.lock << ", unlocks "
           << calls.unlock << "\n";
    bool passed = shared.failures.total() == 0;
    if (!passed) report << shared.failures.total() << " failures, the first: " << shared.failures.first_failure() << "\n";
    if (mutex_misuses() != 0) {
        passed = false;
        report << "the first misuse: " << first_mutex_misuse() << "\n";
    }
    if (calls.create != calls.destroy || calls.lock != calls.unlock) {
        passed = false;
        report << "a mutex left undestroyed or a lock left locked\n";
    }
    // The threads must have worked between the rounds, and been caught by them.
    if (checked == 0 || lost == 0) {
        passed = false;
        report << "the busy threads and the rounds did not overlap\n";
    }
    return {passed, report.str()};
}

class BridgeLifecycle : public LoadedTest, public ::testing::WithParamInterface<Locking> {};

TEST_P(BridgeLifecycle, FinaliseAndInitialiseBesideBusyThreads) {
    const std::vector<Message> messages = load_messages();
    for (const Message& m : messages) ASSERT_FALSE(m.md5.empty() || m.sha1.empty()) << "OpenSSL digests nothing";
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(load_duration()) + std::chrono::seconds(30);
    const BoundedRun run =
        run_bounded([&] { return finalise_and_initialise_beside_busy_threads(p11, GetParam(), messages); }, bound);
    std::printf("%s", run.report.c_str());
    EXPECT_EQ(run.status, 0) << "the scenario " << ended_as(run) << ": " << run.report;
}

INSTANTIATE_TEST_SUITE_P(Locking, BridgeLifecycle, ::testing::Values(Locking::os, Locking::application),
                         [](const auto& info) { return locking_label(info.param); });

}  // namespace
