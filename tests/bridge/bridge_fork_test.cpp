// fork in a host whose other threads are inside the bridge: the child starts
// with the bridge uninitialised and free, calls C_Initialize as it is told
// to, and works; the parent goes on as before. Each child runs for a bounded
// time and reports by its exit status.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/application_mutex.h"
#include "support/bounded_child.h"
#include "support/fixtures.h"
#include "support/slot_waiter.h"

namespace {

using namespace std::chrono_literals;

// What a child reports: 0 for success, otherwise the step that failed.
enum ChildStatus : int {
    childOk = 0,
    initialisedBeforeInitialise = 10,
    initialiseFailed,
    sessionFailed,
    digestFailed,
    wrongSessionCount,
    finaliseFailed,
    waiterNotReleased,
    usedTheParentsMutex,
    parentsSessionBeforeInitialise,
    parentsSessionAfterInitialise,
};

constexpr CK_BYTE Md5Abc[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

bool digest_abc(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    CK_MECHANISM mechanism{CKM_MD5, nullptr, 0};
    CK_BYTE data[] = {'a', 'b', 'c'};
    CK_BYTE digest[16] = {};
    CK_ULONG length = sizeof digest;
    return p11->C_DigestInit(session, &mechanism) == CKR_OK && p11->C_DigestUpdate(session, data, 1) == CKR_OK &&
           p11->C_DigestUpdate(session, data + 1, 2) == CKR_OK &&
           p11->C_DigestFinal(session, digest, &length) == CKR_OK && length == 16 &&
           std::memcmp(digest, Md5Abc, 16) == 0;
}

CK_ULONG session_count(CK_FUNCTION_LIST_PTR p11) {
    CK_TOKEN_INFO info{};
    if (p11->C_GetTokenInfo(0, &info) != CKR_OK) return ~0UL;
    return info.ulSessionCount;
}

// The application's mutex functions, each mutex marked with the process that
// created it: a child that calls the functions on its parent's mutex exits.
struct MarkedMutex {
    pid_t creator;
    CK_VOID_PTR inner;
};

CK_RV CK_CALL create_marked(CK_VOID_PTR_PTR ppMutex) {
    auto* marked = new MarkedMutex{getpid(), nullptr};
    if (CK_RV rv = application_mutex_args().CreateMutex(&marked->inner); rv != CKR_OK) {
        delete marked;
        return rv;
    }
    *ppMutex = marked;
    return CKR_OK;
}

CK_VOID_PTR own_inner(CK_VOID_PTR pMutex) {
    auto* marked = static_cast<MarkedMutex*>(pMutex);
    if (marked->creator != getpid()) _exit(usedTheParentsMutex);
    return marked->inner;
}

CK_RV CK_CALL destroy_marked(CK_VOID_PTR pMutex) {
    const CK_RV rv = application_mutex_args().DestroyMutex(own_inner(pMutex));
    if (rv == CKR_OK) delete static_cast<MarkedMutex*>(pMutex);
    return rv;
}

CK_RV CK_CALL lock_marked(CK_VOID_PTR pMutex) { return application_mutex_args().LockMutex(own_inner(pMutex)); }

CK_RV CK_CALL unlock_marked(CK_VOID_PTR pMutex) {
    return application_mutex_args().UnlockMutex(own_inner(pMutex));
}

CK_C_INITIALIZE_ARGS fork_args(Locking locking) {
    if (locking == Locking::os) return initialize_args(locking);
    return CK_C_INITIALIZE_ARGS{create_marked, destroy_marked, lock_marked, unlock_marked, 0, nullptr};
}

// The child's first steps, as a child is told to take them.
int child_initialises_and_works(CK_FUNCTION_LIST_PTR p11, Locking locking) {
    CK_INFO info{};
    if (p11->C_GetInfo(&info) != CKR_CRYPTOKI_NOT_INITIALIZED) return initialisedBeforeInitialise;
    CK_C_INITIALIZE_ARGS args = fork_args(locking);
    if (p11->C_Initialize(&args) != CKR_OK) return initialiseFailed;
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return sessionFailed;
    if (!digest_abc(p11, session)) return digestFailed;
    // The parent's sessions stay with the parent.
    if (session_count(p11) != 1) return wrongSessionCount;
    if (p11->C_Finalize(nullptr) != CKR_OK) return finaliseFailed;
    return childOk;
}

// A thread of the parent's that digests "abc" in one of its two sessions
// again and again until it is stopped, and counts the rounds that failed: a
// wrong digest, or a session count other than two.
class BusyDigests {
public:
    BusyDigests(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session)
        : thread([this, p11, session] {
              while (!stop) {
                  if (!digest_abc(p11, session) || session_count(p11) != 2) ++failures;
                  ++rounds;
              }
          }) {
        while (rounds == 0) std::this_thread::sleep_for(1ms);
    }

    // The rounds that failed, once the thread has stopped.
    int stop_and_count_failures() {
        stop = true;
        thread.join();
        return failures;
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::atomic<int> failures{0};
    std::thread thread;
};

// fork_children forks count children one after another, each running body
// for a bounded time, and reports the first that does not end with childOk.
template <typename Body>
void fork_children(int count, Body body) {
    for (int child = 0; child < count; ++child) {
        const int status = run_bounded_child(body);
        if (status != childOk) {
            ADD_FAILURE() << "child " << child << " ended with " << status;
            return;
        }
    }
}

class ForkWhileBusy : public LoadedTest, public ::testing::WithParamInterface<Locking> {};

TEST_P(ForkWhileBusy, TheChildInitialisesAndWorksAndTheParentGoesOn) {
    CK_C_INITIALIZE_ARGS args = fork_args(GetParam());
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    CK_SESSION_HANDLE mine = 0;
    CK_SESSION_HANDLE busySession = 0;
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &mine));
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &busySession));
    BusyDigests busy(p11, busySession);
    fork_children(40, [&] { return child_initialises_and_works(p11, GetParam()); });
    EXPECT_EQ(busy.stop_and_count_failures(), 0);
    EXPECT_TRUE(digest_abc(p11, mine));
    EXPECT_EQ(session_count(p11), 2UL);
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Locking, ForkWhileBusy, ::testing::Values(Locking::os, Locking::application),
                         [](const auto& info) { return locking_label(info.param); });

// A child forked with two sessions open, while another thread digests in
// one of them, has none of them: before its C_Initialize, C_CloseSession on
// a parent's handle answers CKR_CRYPTOKI_NOT_INITIALIZED, and after it
// CKR_SESSION_CLOSED, as for any handle while no session is open. The
// parent's sessions go on: the busy one, and the other with a digest under
// way. The child starts no thread.
class ForkWithSessionsOpen : public LoadedTest, public ::testing::WithParamInterface<Locking> {};

TEST_P(ForkWithSessionsOpen, TheChildHasNoneOfTheParentsSessions) {
    CK_C_INITIALIZE_ARGS args = fork_args(GetParam());
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    CK_SESSION_HANDLE sessions[2] = {};
    for (CK_SESSION_HANDLE& session : sessions) {
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }
    CK_MECHANISM mechanism{CKM_MD5, nullptr, 0};
    CK_BYTE abc[] = {'a', 'b', 'c'};
    ASSERT_RV(CKR_OK, p11->C_DigestInit(sessions[1], &mechanism));
    ASSERT_RV(CKR_OK, p11->C_DigestUpdate(sessions[1], abc, 1));
    BusyDigests busy(p11, sessions[0]);
    fork_children(10, [&] {
        for (CK_SESSION_HANDLE session : sessions) {
            if (p11->C_CloseSession(session) != CKR_CRYPTOKI_NOT_INITIALIZED) return parentsSessionBeforeInitialise;
        }
        CK_C_INITIALIZE_ARGS childArgs = fork_args(GetParam());
        if (p11->C_Initialize(&childArgs) != CKR_OK) return initialiseFailed;
        for (CK_SESSION_HANDLE session : sessions) {
            if (p11->C_CloseSession(session) != CKR_SESSION_CLOSED) return parentsSessionAfterInitialise;
        }
        if (session_count(p11) != 0) return wrongSessionCount;
        if (p11->C_Finalize(nullptr) != CKR_OK) return finaliseFailed;
        return childOk;
    });
    EXPECT_EQ(busy.stop_and_count_failures(), 0);
    EXPECT_EQ(session_count(p11), 2UL);
    CK_BYTE digest[16] = {};
    CK_ULONG length = sizeof digest;
    ASSERT_RV(CKR_OK, p11->C_DigestUpdate(sessions[1], abc + 1, 2));
    ASSERT_RV(CKR_OK, p11->C_DigestFinal(sessions[1], digest, &length));
    EXPECT_EQ(std::memcmp(digest, Md5Abc, sizeof digest), 0);
    EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Locking, ForkWithSessionsOpen, ::testing::Values(Locking::os, Locking::application),
                         [](const auto& info) { return locking_label(info.param); });

// ThreadSanitizer cannot follow a thread started in the child of a process
// that had threads of its own, and qemu-user 7.2 aborts such a child.
#if defined(__SANITIZE_THREAD__) || defined(QUORBELLANE_UNDER_QEMU_USER)
constexpr bool ChildMayStartThreads = false;
#else
constexpr bool ChildMayStartThreads = true;
#endif

// A thread waits for slot events when the host forks. The child, which has
// no such thread, waits and finalises on its own; the parent's waiter is
// still released by the parent's C_Finalize alone.
using BridgeFork = LoadedTest;

TEST_F(BridgeFork, WhileAThreadWaitsForSlotEvents) {
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    Waiter waiter(p11);
    ASSERT_TRUE(waiter.stays_blocked());
    const int status = run_bounded_child([&] {
        CK_C_INITIALIZE_ARGS args = initialize_args(Locking::os);
        if (p11->C_Initialize(&args) != CKR_OK) return static_cast<int>(initialiseFailed);
        if (!ChildMayStartThreads) {
            return static_cast<int>(p11->C_Finalize(nullptr) == CKR_OK ? childOk : finaliseFailed);
        }
        Waiter childWaiter(p11);
        if (!childWaiter.stays_blocked()) return static_cast<int>(waiterNotReleased);
        if (p11->C_Finalize(nullptr) != CKR_OK) return static_cast<int>(finaliseFailed);
        const bool released = childWaiter.returns_within(Bound) && childWaiter.rv() == CKR_CRYPTOKI_NOT_INITIALIZED;
        return static_cast<int>(released ? childOk : waiterNotReleased);
    });
    EXPECT_EQ(status, childOk);
    EXPECT_FALSE(waiter.done());
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_TRUE(waiter.returns_within(Bound));
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, waiter.rv());
}

// The bridge's fork handlers go with it when it is unloaded: a later fork
// runs none of its code.
TEST(BridgeUnloaded, ForkAfterUnloadRunsNoneOfItsCode) {
    const std::string path = module_path();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    ASSERT_NE(getFunctionList, nullptr);
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    ASSERT_RV(CKR_OK, getFunctionList(&p11));
    CK_C_INITIALIZE_ARGS args = initialize_args(Locking::os);
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_EQ(dlclose(library), 0);
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the bridge stayed loaded";
    EXPECT_EQ(run_bounded_child([] { return static_cast<int>(childOk); }), childOk);
}

}  // namespace
