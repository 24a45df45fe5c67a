// Injected faults, QUORBELLANE_BRIDGE_FAULTS: each form of rule answers the
// calls it numbers, counted per function from C_Initialize over every
// session and thread; the guard answers first; an injected call writes
// nothing and changes nothing, so that the calls after it answer as they
// would without it.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "bridge/bridge_harness_support.h"
#include "support/slot_waiter.h"

namespace {

struct FormCase {
    const char* name;
    const char* rules;
    std::vector<CK_RV> answers;  // of C_GetInfo, call by call
};

const FormCase FormCases[] = {
    {"EveryCall", "C_GetInfo=CKR_DEVICE_ERROR", {CKR_DEVICE_ERROR, CKR_DEVICE_ERROR, CKR_DEVICE_ERROR}},
    {"SecondOnly", "C_GetInfo#2=CKR_DEVICE_ERROR", {CKR_OK, CKR_DEVICE_ERROR, CKR_OK, CKR_OK}},
    {"ThirdOnwards", "C_GetInfo#3-=CKR_DEVICE_ERROR", {CKR_OK, CKR_OK, CKR_DEVICE_ERROR, CKR_DEVICE_ERROR}},
    {"FirstOnwards", "C_GetInfo#1-=CKR_DEVICE_ERROR", {CKR_DEVICE_ERROR, CKR_DEVICE_ERROR}},
    {"ByDecimalNumber", "C_GetInfo#1=48", {CKR_DEVICE_ERROR, CKR_OK}},
    {"ByHexNumber", "C_GetInfo#1=0x31", {CKR_DEVICE_MEMORY, CKR_OK}},
    {"VendorCode", "C_GetInfo#1=0x80000001", {CKR_VENDOR_DEFINED + 1, CKR_OK}},
    {"SeveralRules", "C_GetInfo#1=CKR_DEVICE_ERROR,C_GetInfo#3=CKR_GENERAL_ERROR,C_GetInfo#5-=CKR_HOST_MEMORY",
     {CKR_DEVICE_ERROR, CKR_OK, CKR_GENERAL_ERROR, CKR_OK, CKR_HOST_MEMORY, CKR_HOST_MEMORY}},
    {"OtherFunctionsAlone", "C_Login=CKR_PIN_LOCKED,C_GetSlotInfo#1-=CKR_DEVICE_ERROR", {CKR_OK, CKR_OK}},
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FaultForm : public HarnessTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FaultForm, AnswersTheCallsItNumbers) {
    ASSERT_RV(CKR_OK, initialize({nullptr, GetParam().rules}));
    for (size_t i = 0; i < GetParam().answers.size(); ++i) {
        CK_INFO info;
        std::memset(&info, 0x5A, sizeof info);
        const CK_RV rv = p11->C_GetInfo(&info);
        EXPECT_RV(GetParam().answers[i], rv) << "call " << i + 1;
        if (rv != CKR_OK) {
            EXPECT_EQ(info.cryptokiVersion.major, 0x5A) << "an injected call wrote its output";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultForm, ::testing::ValuesIn(FormCases),
                         [](const auto& info) { return std::string(info.param.name); });

using FaultCount = HarnessTest;

// The counts start again at each C_Initialize.
TEST_F(FaultCount, StartsAgainAtEachInitialize) {
    CK_INFO info{};
    for (int round = 0; round < 2; ++round) {
        ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetInfo#2=CKR_DEVICE_ERROR"}));
        EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
        EXPECT_RV(CKR_DEVICE_ERROR, p11->C_GetInfo(&info));
        EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
        ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    }
}

// Eight threads, each on a session of its own, make 1000 calls each: the
// 2000th call of all is answered by one rule, the 5001st and later by
// another, whichever thread makes them.
TEST_F(FaultCount, CountsEveryThreadsCallsTogether) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetSessionInfo#2000=CKR_DEVICE_MEMORY,C_GetSessionInfo#5001-=48"}));
    constexpr int Threads = 8;
    constexpr int Calls = 1000;
    std::atomic<bool> go{false};
    std::atomic<int> ok{0};
    std::atomic<int> memory{0};
    std::atomic<int> device{0};
    std::atomic<int> other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        const CK_SESSION_HANDLE session = open();
        threads.emplace_back([&, session] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < Calls; ++i) {
                CK_SESSION_INFO info{};
                switch (p11->C_GetSessionInfo(session, &info)) {
                    case CKR_OK: ++ok; break;
                    case CKR_DEVICE_MEMORY: ++memory; break;
                    case CKR_DEVICE_ERROR: ++device; break;
                    default: ++other; break;
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(memory.load(), 1);
    EXPECT_EQ(device.load(), Threads * Calls - 5000);
    EXPECT_EQ(ok.load(), 4999);
    EXPECT_EQ(other.load(), 0);
}

// A call that its guard refuses gets the guard's answer, and counts: the
// fault stands for a device, which a call reaches only once the library
// has taken it.
TEST_F(FaultCount, TheGuardAnswersFirstAndTheCallCounts) {
    ASSERT_RV(CKR_OK, initialize({nullptr, "C_GetSessionInfo#2=CKR_DEVICE_ERROR,C_GetSessionInfo#4=CKR_DEVICE_ERROR"}));
    const CK_SESSION_HANDLE session = open();
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(session + 1, &info));
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    EXPECT_RV(CKR_DEVICE_ERROR, p11->C_GetSessionInfo(session, &info));
}

// A host's sequence of calls, with one of them injected: what the sequence
// gives afterwards is what it gives without the fault.
struct InjectedCase {
    const char* name;
    const char* rules;
    std::function<void(CK_FUNCTION_LIST_PTR, HarnessTest&)> scenario;
};

const CK_BYTE Md5OfAbc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

CK_SESSION_HANDLE open_session(CK_FUNCTION_LIST_PTR p11) {
    CK_SESSION_HANDLE session = 0;
    EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    return session;
}

CK_FLAGS token_flags(CK_FUNCTION_LIST_PTR p11) {
    CK_TOKEN_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
    return info.flags;
}

CK_STATE session_state(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
    return info.state;
}

void digest_abc_with_a_repeat(CK_FUNCTION_LIST_PTR p11, CK_RV expected, bool repeatFinal) {
    const CK_SESSION_HANDLE session = open_session(p11);
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    CK_BYTE a[] = {'a'};
    CK_BYTE bc[] = {'b', 'c'};
    ASSERT_RV(CKR_OK, p11->C_DigestInit(session, &md5));
    ASSERT_RV(CKR_OK, p11->C_DigestUpdate(session, a, 1));
    if (!repeatFinal) {
        EXPECT_RV(expected, p11->C_DigestUpdate(session, bc, 2));
        EXPECT_RV(CKR_OK, p11->C_DigestUpdate(session, bc, 2));
    } else {
        EXPECT_RV(CKR_OK, p11->C_DigestUpdate(session, bc, 2));
    }
    CK_BYTE digest[16];
    std::memset(digest, 0x5A, sizeof digest);
    CK_ULONG length = sizeof digest;
    if (repeatFinal) {
        EXPECT_RV(expected, p11->C_DigestFinal(session, digest, &length));
        EXPECT_EQ(length, sizeof digest);
        EXPECT_EQ(digest[0], 0x5A);
    }
    EXPECT_RV(CKR_OK, p11->C_DigestFinal(session, digest, &length));
    EXPECT_EQ(std::memcmp(digest, Md5OfAbc, sizeof digest), 0);
}

const InjectedCase InjectedCases[] = {
    {"LoginTakesNoTry", "C_Login#1=CKR_PIN_LOCKED",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         EXPECT_RV(CKR_PIN_LOCKED, login(p11, session, wrong_pin()));
         EXPECT_EQ(token_flags(p11) & CKF_USER_PIN_COUNT_LOW, 0UL);
         EXPECT_EQ(session_state(p11, session), CKS_RO_PUBLIC_SESSION);
         EXPECT_RV(CKR_OK, login_user(p11, session));
     }},
    {"LoginLogsNobodyIn", "C_Login#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         EXPECT_RV(CKR_DEVICE_ERROR, login_user(p11, session));
         EXPECT_EQ(session_state(p11, session), CKS_RO_PUBLIC_SESSION);
         EXPECT_RV(CKR_OK, login_user(p11, session));
     }},
    {"OpenSessionOpensNone", "C_OpenSession#1=CKR_SESSION_COUNT",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         CK_SESSION_HANDLE session = 0xABCD;
         EXPECT_RV(CKR_SESSION_COUNT, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
         EXPECT_EQ(session, 0xABCDUL);
         CK_TOKEN_INFO info{};
         ASSERT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
         EXPECT_EQ(info.ulSessionCount, 0UL);
         // The handle the first session would have had is the next one's.
         EXPECT_EQ(open_session(p11), 1UL);
     }},
    {"DigestUpdateCountsNothing", "C_DigestUpdate#2=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) { digest_abc_with_a_repeat(p11, CKR_DEVICE_ERROR, false); }},
    {"DigestFinalEndsNothing", "C_DigestFinal#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) { digest_abc_with_a_repeat(p11, CKR_DEVICE_ERROR, true); }},
    {"SearchStartsNone", "C_FindObjectsInit#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_FindObjectsInit(session, nullptr, 0));
         CK_OBJECT_HANDLE found[4] = {};
         CK_ULONG count = 9;
         // The token's search stack is as empty as before.
         EXPECT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
         EXPECT_EQ(count, 0UL);
         EXPECT_RV(CKR_OK, p11->C_FindObjectsInit(session, nullptr, 0));
         EXPECT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
         EXPECT_EQ(count, 2UL);
     }},
    {"AttributesWriteNothing", "C_GetAttributeValue#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         CK_ATTRIBUTE label{CKA_LABEL, nullptr, 77};
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_GetAttributeValue(session, 3, &label, 1));
         EXPECT_EQ(label.ulValueLen, 77UL);
         EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &label, 1));
         EXPECT_EQ(label.ulValueLen, 21UL);
     }},
    {"CloseSessionClosesNone", "C_CloseSession#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_CloseSession(session));
         EXPECT_EQ(session_state(p11, session), CKS_RO_PUBLIC_SESSION);
         EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
     }},
    {"LogoutLogsNobodyOut", "C_Logout#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         ASSERT_RV(CKR_OK, login_user(p11, session));
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_Logout(session));
         EXPECT_EQ(session_state(p11, session), CKS_RO_USER_FUNCTIONS);
         EXPECT_RV(CKR_OK, p11->C_Logout(session));
     }},
    {"RandomDrawsNothing", "C_GenerateRandom#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         CK_BYTE bytes[8];
         std::memset(bytes, 0x5A, sizeof bytes);
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_GenerateRandom(session, bytes, sizeof bytes));
         EXPECT_EQ(bytes[0], 0x5A);
         EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, bytes, sizeof bytes));
         // A thread that never drew draws the same first bytes.
         CK_BYTE fresh[8] = {};
         std::thread([&] { EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, fresh, sizeof fresh)); }).join();
         EXPECT_EQ(std::memcmp(bytes, fresh, sizeof bytes), 0);
     }},
    {"FinalizeFinalizesNothing", "C_Finalize#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         const CK_SESSION_HANDLE session = open_session(p11);
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_Finalize(nullptr));
         EXPECT_EQ(session_state(p11, session), CKS_RO_PUBLIC_SESSION);
         EXPECT_RV(CKR_OK, p11->C_Finalize(nullptr));
         CK_INFO info{};
         EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
     }},
    {"WaitAnswersAtOnce", "C_WaitForSlotEvent#1=CKR_DEVICE_ERROR",
     [](CK_FUNCTION_LIST_PTR p11, HarnessTest&) {
         CK_SLOT_ID slot = Unwritten;
         EXPECT_RV(CKR_DEVICE_ERROR, p11->C_WaitForSlotEvent(0, &slot, nullptr));
         EXPECT_EQ(slot, Unwritten);
         EXPECT_RV(CKR_NO_EVENT, p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
     }},
};

void PrintTo(const InjectedCase& c, std::ostream* os) { *os << c.name; }

class InjectedCall : public HarnessTest, public ::testing::WithParamInterface<InjectedCase> {};

TEST_P(InjectedCall, LeavesTheStateAsItWas) {
    ASSERT_RV(CKR_OK, initialize({nullptr, GetParam().rules}));
    GetParam().scenario(p11, *this);
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectedCall, ::testing::ValuesIn(InjectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

using InitializeFault = HarnessTest;

// C_Initialize is the first call of the count it starts: a rule for it
// fails every C_Initialize while the rule is set, and leaves the bridge
// uninitialised; its line says it was injected.
TEST_F(InitializeFault, FailsEveryInitializeWhileTheRuleIsSet) {
    const std::string log = path("calls.log");
    EXPECT_RV(CKR_DEVICE_ERROR, initialize({log.c_str(), "C_Initialize=CKR_DEVICE_ERROR", "off"}));
    CK_INFO info{};
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
    EXPECT_RV(CKR_DEVICE_ERROR, initialize({log.c_str(), "C_Initialize#1=CKR_DEVICE_ERROR", "off"}));
    EXPECT_RV(CKR_OK, initialize({log.c_str(), nullptr, "off"}));
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
    const std::vector<JsonLine> lines = parsed(log);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].raw("injected"), "true");
    EXPECT_EQ(lines[0].text("rv"), "CKR_DEVICE_ERROR");
    EXPECT_EQ(lines[1].text("rv"), "CKR_CRYPTOKI_NOT_INITIALIZED");
    EXPECT_FALSE(lines[1].has("injected"));
    EXPECT_EQ(lines[2].raw("injected"), "true");
    EXPECT_EQ(lines[3].text("rv"), "CKR_OK");
    EXPECT_FALSE(lines[3].has("injected"));
}

}  // namespace
