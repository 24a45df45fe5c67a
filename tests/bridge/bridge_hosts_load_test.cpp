// Sixty-four threads drive the bridge at once, let go together, with both
// host settings on, as a busy host does: sessions opened and closed, read-only and read/write,
// digests checked against their known values, saved states carried into
// another session, searches by class and by plain label, logins and logouts
// that race each other. Built also under ThreadSanitizer; a few seconds there.
#include <cstring>
#include <thread>

#include "bridge/bridge_hosts_support.h"
#include "support/application_mutex.h"
#include "support/failure_tally.h"
#include "support/start_gate.h"

namespace {

// Runs 64 threads through the same round of calls on one shared function list and collects
// whatever answer doesn't fit. In a round, a HostThread starts a digest and a search, saves their
// state, finishes both, and then continues the saved copy in a second session. Sessions belong to
// the thread that opened them, but the login state and the session counts are shared, so checks on
// those accept a range of answers. Failures go to one FailureTally, which the test reads after
// joining the threads.
constexpr int Threads = 64;
constexpr int Rounds = 100;

class HostThread {
public:
    HostThread(CK_FUNCTION_LIST_PTR list, int thread, FailureTally& tally, StartGate& startGate)
        : p11(list), id(thread), failures(tally), gate(startGate) {}

    void run() {
        gate.wait();
        for (round = 0; round < Rounds; ++round) one_round();
    }

private:
    // Hands ok back so that calls can be chained with && and stop at the first failure.
    bool check(bool ok, const std::string& what) {
        if (!ok) failures.add("thread " + std::to_string(id) + ", round " + std::to_string(round) + ": " + what);
        return ok;
    }

    bool answered(CK_RV expected, CK_RV rv, const char* call) {
        return check(rv == expected, std::string(call) + " answered " + rv_name(rv));
    }

    // C_DigestUpdate takes a pointer to non-const bytes, so the text is copied into a string that
    // lives until the call returns.
    CK_RV update(CK_SESSION_HANDLE session, const char* part) {
        std::string copy = part;
        return p11->C_DigestUpdate(session, reinterpret_cast<CK_BYTE_PTR>(copy.data()),
                                   static_cast<CK_ULONG>(copy.size()));
    }

    // length goes in as the room available and comes back as the size of the digest, so a digest
    // of the wrong length fails the comparison too.
    bool final_is(CK_SESSION_HANDLE session, const Bytes& expected) {
        CK_BYTE digest[20] = {};
        CK_ULONG length = sizeof digest;
        if (!answered(CKR_OK, p11->C_DigestFinal(session, digest, &length), "C_DigestFinal")) return false;
        return check(Bytes(digest, digest + length) == expected, "a wrong digest");
    }

    // Leaves room for four handles where one is expected, so extra matches show in count. No
    // C_FindObjectsFinal follows, and one_round expects the next C_FindObjectsInit on the same
    // session to succeed all the same.
    bool finds(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE expected) {
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG count = 0;
        if (!answered(CKR_OK, p11->C_FindObjects(session, found, 4, &count), "C_FindObjects")) return false;
        return check(count == 1 && found[0] == expected, "a search found " + std::to_string(count) + " objects");
    }

    void session_state_is_plausible(CK_SESSION_HANDLE session, CK_FLAGS flags) {
        CK_SESSION_INFO info{};
        if (!answered(CKR_OK, p11->C_GetSessionInfo(session, &info), "C_GetSessionInfo")) return;
        // Only the read-only or read/write half of the state is fixed by the flags; the public or
        // user half depends on what other threads are doing.
        const bool rw = (flags & CKF_RW_SESSION) != 0;
        const bool stateFits = rw ? info.state == CKS_RW_PUBLIC_SESSION || info.state == CKS_RW_USER_FUNCTIONS
                                  : info.state == CKS_RO_PUBLIC_SESSION || info.state == CKS_RO_USER_FUNCTIONS;
        check(info.flags == flags && stateFits, "session state " + std::to_string(info.state));
    }

    // Another thread may log in or out, or close the last session, at any
    // time: the login calls answer either way, and nothing else may depend
    // on who is logged in.
    void login_and_logout(CK_SESSION_HANDLE session) {
        const CK_RV in = login_user(p11, session);
        check(in == CKR_OK || in == CKR_USER_ALREADY_LOGGED_IN, std::string("C_Login answered ") + rv_name(in));
        // With two threads, the second login may find the user already logged in, and after the
        // first thread logs out, the second logout finds nobody.
        const CK_RV out = p11->C_Logout(session);
        check(out == CKR_OK || out == CKR_USER_NOT_LOGGED_IN, std::string("C_Logout answered ") + rv_name(out));
    }

    void one_round() {
        const CK_FLAGS flags = CKF_SERIAL_SESSION | ((id + round) % 2 == 0 ? CKF_RW_SESSION : 0);
        CK_SESSION_HANDLE session = 0;
        if (!answered(CKR_OK, p11->C_OpenSession(0, flags, nullptr, nullptr, &session), "C_OpenSession")) return;
        session_state_is_plausible(session, flags);

        // Halving round keeps the digest choice independent of the session kind above. Thread 0
        // takes read/write with MD5, read-only with MD5, then both kinds with the other mechanism,
        // so four rounds cover the four pairs.
        const bool md5 = (id + round / 2) % 2 == 0;
        // Relies on the order of KnownDigests: "abc" at 0 and 2, each followed by "abcdef" with
        // the same mechanism.
        const KnownDigest& abc = KnownDigests[md5 ? 0 : 2];
        const KnownDigest& abcdef = KnownDigests[md5 ? 1 : 3];
        CK_MECHANISM mechanism{abc.mechanism, nullptr, 0};
        CK_BYTE saved[120] = {};
        CK_ULONG savedLength = sizeof saved;
        char label[] = "A data object";
        // Leaves out the terminator, so the search compares 13 bytes.
        CK_ATTRIBUTE byLabel{CKA_LABEL, label, sizeof label - 1};
        // The state is saved after "ab" and after the search has begun, so it holds both. The
        // original session adds "c" for "abc", the copy adds "cdef" for "abcdef".
        const bool digestStarted =
            answered(CKR_OK, p11->C_DigestInit(session, &mechanism), "C_DigestInit") &&
            answered(CKR_OK, update(session, "ab"), "C_DigestUpdate") &&
            answered(CKR_OK, p11->C_FindObjectsInit(session, &byLabel, 1), "C_FindObjectsInit") &&
            answered(CKR_OK, p11->C_GetOperationState(session, saved, &savedLength), "C_GetOperationState");
        // Thread 5 does this in rounds 1, 5, 9 and so on. It falls between two parts of the
        // digest, which has to survive the change of login.
        if (round % 4 == id % 4) login_and_logout(session);
        if (digestStarted && answered(CKR_OK, update(session, "c"), "C_DigestUpdate")) (void)final_is(session, abc.digest);
        (void)finds(session, 2);

        // The saved state goes on in a session of its own, search included.
        CK_SESSION_HANDLE other = 0;
        // By now the first session has finished its digest and search, so the saved bytes must
        // work without it.
        if (answered(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &other), "C_OpenSession")) {
            if (answered(CKR_OK, p11->C_SetOperationState(other, saved, savedLength, 0, 0), "C_SetOperationState") &&
                answered(CKR_OK, update(other, "cdef"), "C_DigestUpdate")) {
                (void)final_is(other, abcdef.digest);
                (void)finds(other, 2);
            }
            (void)answered(CKR_OK, p11->C_CloseSession(other), "C_CloseSession");
        }

        CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
        CK_ATTRIBUTE byClass{CKA_CLASS, &certificate, sizeof certificate};
        if (answered(CKR_OK, p11->C_FindObjectsInit(session, &byClass, 1), "C_FindObjectsInit")) (void)finds(session, 3);
        CK_ATTRIBUTE labelLength{CKA_LABEL, nullptr, 0};
        if (answered(CKR_OK, p11->C_GetAttributeValue(session, 3, &labelLength, 1), "C_GetAttributeValue")) {
            check(labelLength.ulValueLen == 20, "a label of " + std::to_string(labelLength.ulValueLen) + " bytes");
        }
        CK_TOKEN_INFO info{};
        if (answered(CKR_OK, p11->C_GetTokenInfo(0, &info), "C_GetTokenInfo")) {
            // This thread's session is still open, so the count is at least 1. A thread holds at
            // most two at a time, which gives the upper limit of 128.
            check(info.ulSessionCount >= 1 && info.ulSessionCount <= 2 * Threads &&
                      info.ulRwSessionCount <= info.ulSessionCount,
                  "a session count of " + std::to_string(info.ulSessionCount));
        }
        (void)answered(CKR_OK, p11->C_CloseSession(session), "C_CloseSession");
    }

    CK_FUNCTION_LIST_PTR p11;
    int id;
    int round = 0;
    FailureTally& failures;
    StartGate& gate;
};

class BridgeHostLoad : public BridgeHostTest, public ::testing::WithParamInterface<Locking> {};

TEST_P(BridgeHostLoad, SixtyFourThreads) {
    CK_C_INITIALIZE_ARGS args = initialize_args(GetParam());
    ASSERT_RV(CKR_OK, initialize("rw-sessions,plain-labels", &args));
    FailureTally failures;
    StartGate gate;
    std::vector<std::thread> threads;
    std::vector<HostThread> hosts;
    hosts.reserve(Threads);
    for (int i = 0; i < Threads; ++i) hosts.emplace_back(p11, i, failures, gate);
    for (HostThread& host : hosts) threads.emplace_back(&HostThread::run, &host);
    gate.wait_for(Threads);
    gate.open();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.total(), 0) << failures.first_failure();
    EXPECT_EQ(mutex_misuses(), 0) << first_mutex_misuse();
    EXPECT_EQ(token_info().ulSessionCount, 0UL);
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Locks, BridgeHostLoad, ::testing::Values(Locking::os, Locking::application),
                         [](const auto& info) {
                             return std::string(info.param == Locking::os ? "OsLocking" : "ApplicationMutexes");
                         });

}  // namespace
