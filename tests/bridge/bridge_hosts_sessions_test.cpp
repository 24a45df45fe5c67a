// The bridge's session table as hosts use it: 256 sessions at once, each
// with its own digest, a limit that Java does not count as short, handles
// that stay small and are not handed out again soon after a close, and the
// codes for a full table and for handles that name no session.
#include <atomic>
#include <set>
#include <thread>

#include "bridge/bridge_hosts_support.h"

namespace {

constexpr CK_ULONG TableSize = 256;
constexpr CK_SESSION_HANDLE HandleLimit = 65536;

class BridgeHostSessions : public BridgeHostTest {
protected:
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize(nullptr));
    }
};

TEST_F(BridgeHostSessions, ReportsALimitJavaCountsAsPlenty) {
    // SunPKCS11 offers no SecureRandom, and runs out of sessions under load,
    // for a write-protected token whose ulMaxSessionCount is 32 or less.
    const CK_TOKEN_INFO info = token_info();
    EXPECT_NE(info.flags & CKF_WRITE_PROTECTED, 0UL);
    EXPECT_EQ(info.ulMaxSessionCount, TableSize);
}

TEST_F(BridgeHostSessions, ServesTheWholeTableThenRefusesWithSessionCount) {
    std::set<CK_SESSION_HANDLE> handles;
    for (CK_ULONG i = 0; i < TableSize; ++i) handles.insert(open());
    EXPECT_EQ(handles.size(), TableSize);
    EXPECT_EQ(*handles.begin(), 1UL);
    EXPECT_EQ(*handles.rbegin(), TableSize);
    EXPECT_EQ(token_info().ulSessionCount, TableSize);

    CK_SESSION_HANDLE extra = 0xABCD;
    EXPECT_RV(CKR_SESSION_COUNT, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &extra));
    EXPECT_EQ(extra, 0xABCDUL);
    // A full table still checks the request first, as the token does.
    EXPECT_RV(CKR_SESSION_PARALLEL_NOT_SUPPORTED, p11->C_OpenSession(0, 0, nullptr, nullptr, &extra));
    EXPECT_RV(CKR_SLOT_ID_INVALID, p11->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &extra));
    // Every session is still there, untouched by the refusals.
    for (CK_SESSION_HANDLE handle : handles) ASSERT_EQ(session_info(handle).flags, CKF_SERIAL_SESSION);

    ASSERT_RV(CKR_OK, p11->C_CloseSession(100));
    EXPECT_EQ(token_info().ulSessionCount, TableSize - 1);
    // The next handle after the last one handed out, in the entry freed.
    const CK_SESSION_HANDLE reopened = open();
    EXPECT_EQ(reopened, TableSize + 1);
    EXPECT_RV(CKR_SESSION_COUNT, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &extra));
}

TEST_F(BridgeHostSessions, EverySessionOfAFullTableKeepsItsOwnDigest) {
    std::vector<CK_SESSION_HANDLE> sessions;
    for (CK_ULONG i = 0; i < TableSize; ++i) {
        sessions.push_back(open());
        CK_MECHANISM mechanism{KnownDigests[i % 4].mechanism, nullptr, 0};
        ASSERT_RV(CKR_OK, p11->C_DigestInit(sessions.back(), &mechanism));
    }
    // One byte at a time, every session in turn, so that each record goes in
    // and out of the token between any two of its bytes.
    for (size_t position = 0; position < 6; ++position) {
        for (CK_ULONG i = 0; i < TableSize; ++i) {
            const std::string message = KnownDigests[i % 4].message;
            if (position < message.size()) {
                ASSERT_RV(CKR_OK, update(sessions[i], message.substr(position, 1)));
            }
        }
    }
    for (CK_ULONG i = 0; i < TableSize; ++i) EXPECT_EQ(final(sessions[i]), KnownDigests[i % 4].digest) << i;
}

TEST_F(BridgeHostSessions, UnknownHandlesGetTheTokensCodes) {
    CK_SESSION_INFO info{};
    // With no session open the token's guard answers first, for any handle.
    for (CK_SESSION_HANDLE handle : {0UL, 1UL, 2UL, 65536UL, 65537UL, ~0UL}) {
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetSessionInfo(handle, &info)) << handle;
    }
    const CK_SESSION_HANDLE session = open();
    for (CK_SESSION_HANDLE handle : {0UL, session + 1, session + TableSize, 65536UL, 65537UL, ~0UL}) {
        EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(handle, &info)) << handle;
        EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_CloseSession(handle)) << handle;
        EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_DigestUpdate(handle, nullptr, 0)) << handle;
    }
    EXPECT_EQ(token_info().ulSessionCount, 1UL);
    EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
}

// A host holds `opened` - 1 of its first sessions open, at handles 1 to
// `opened` but one, and then opens and closes one session after another. The
// handles free for the new sessions are the 65536 - (opened - 1) others; each
// new session takes the next one after the last handed out, so a closed handle
// comes back after exactly 65536 - opened other sessions: 65,280 with the
// whole table held, which no numbering within 1 to 65536 can exceed. While a
// handle is closed, a call on it reaches no session: the new sessions have
// digests and searches under way that calls on the stale handles would
// change, and the held sessions keep digests of their own.
struct ReuseCase {
    const char* name;
    CK_ULONG opened;
    CK_SESSION_HANDLE closed;  // the one of the first sessions closed
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

const ReuseCase ReuseCases[] = {
    {"OneSessionOpenedAndClosed", 1, 1},
    {"TwoOpenedOneHeld", 2, 1},
    {"WholeTableOpenedAllButOneHeld", TableSize, 100},
};

class BridgeHandleReuse : public BridgeHostSessions, public ::testing::WithParamInterface<ReuseCase> {
protected:
    // A stale handle answers as a handle that names no session, and leaves the
    // digest and the search of `live`, the session just opened, alone.
    void reaches_no_session(CK_SESSION_HANDLE stale) {
        CK_BYTE byte = 'z';
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG count = 0;
        ASSERT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_DigestUpdate(stale, &byte, 1)) << "handle " << stale;
        ASSERT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_FindObjects(stale, found, 4, &count)) << "handle " << stale;
        CK_SESSION_INFO info{};
        ASSERT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(stale, &info)) << "handle " << stale;
        ASSERT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_CloseSession(stale)) << "handle " << stale;
    }
};

TEST_P(BridgeHandleReuse, AClosedHandleComesBackAfterEveryOtherFreeHandle) {
    const ReuseCase& c = GetParam();
    const long others = static_cast<long>(HandleLimit - c.opened);
    ASSERT_GE(others, 65280L);
    // The held sessions, each with a digest of its own under way.
    std::vector<CK_SESSION_HANDLE> held;
    for (CK_ULONG i = 1; i <= c.opened; ++i) {
        const CK_SESSION_HANDLE handle = open();
        ASSERT_EQ(handle, i);
        if (handle == c.closed) continue;
        CK_MECHANISM mechanism{KnownDigests[i % 4].mechanism, nullptr, 0};
        ASSERT_RV(CKR_OK, p11->C_DigestInit(handle, &mechanism));
        ASSERT_RV(CKR_OK, update(handle, std::string(KnownDigests[i % 4].message).substr(0, 2)));
        held.push_back(handle);
    }
    ASSERT_RV(CKR_OK, p11->C_CloseSession(c.closed));

    // closedAt[h]: the number of sessions opened when h was last closed, or -1.
    std::vector<long> closedAt(HandleLimit + 1, -1);
    closedAt[c.closed] = 0;
    CK_SESSION_HANDLE previous = c.closed;
    long opens = 0;
    long returns = 0;
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass{CKA_CLASS, &certificate, sizeof certificate};
    // Two rounds of the free handles: every handle closed in the first is
    // watched until it comes back in the second.
    while (opens < 2 * (others + 1)) {
        CK_SESSION_HANDLE live = 0;
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &live)) << "open " << opens;
        ++opens;
        ASSERT_GE(live, 1UL);
        ASSERT_LE(live, HandleLimit);
        if (closedAt[live] < 0) {
            // A handle's first time: only a handle never handed out before.
            ASSERT_GT(live, c.opened) << "open " << opens << " gave a held session's handle";
        } else {
            ASSERT_EQ(opens - closedAt[live] - 1, others) << "handle " << live << " came back at open " << opens;
            ++returns;
        }
        // Every eighth session, so that the case stays short under the
        // thread sanitizer, has a digest and a search under way while the
        // stale handles are tried.
        if (opens % 8 == 0) {
            ASSERT_RV(CKR_OK, p11->C_DigestInit(live, &md5));
            ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(live, &byClass, 1));
            if (previous != live) reaches_no_session(previous);
            if (c.closed != live) reaches_no_session(c.closed);
            ASSERT_RV(CKR_OK, update(live, "abc"));
            ASSERT_EQ(final(live), KnownDigests[0].digest) << "handle " << live;
            CK_OBJECT_HANDLE found[4] = {};
            CK_ULONG count = 0;
            ASSERT_RV(CKR_OK, p11->C_FindObjects(live, found, 4, &count));
            ASSERT_EQ(count, 1UL) << "handle " << live;
            ASSERT_EQ(found[0], 3UL);
        }
        ASSERT_RV(CKR_OK, p11->C_CloseSession(live));
        closedAt[live] = opens;
        previous = live;
    }
    // The closed handle and every handle of the first round came back.
    EXPECT_EQ(returns, others + 2);
    for (size_t i = 0; i < held.size(); ++i) {
        const KnownDigest& known = KnownDigests[held[i] % 4];
        ASSERT_RV(CKR_OK, update(held[i], std::string(known.message).substr(2)));
        EXPECT_EQ(final(held[i]), known.digest) << "held session " << held[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeHandleReuse, ::testing::ValuesIn(ReuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeHostSessions, CloseAllSessionsKeepsTheNumberingGoing) {
    const CK_SESSION_HANDLE first = open();
    (void)open();
    ASSERT_RV(CKR_OK, p11->C_CloseAllSessions(0));
    const CK_SESSION_HANDLE next = open();
    EXPECT_EQ(next, first + 2);
    CK_SESSION_INFO info{};
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, p11->C_GetSessionInfo(first, &info));
}

TEST_F(BridgeHostSessions, ASessionClosedByAnotherThreadAnswersHandleInvalid) {
    const CK_SESSION_HANDLE keeper = open();
    const CK_SESSION_HANDLE victim = open();
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    ASSERT_RV(CKR_OK, p11->C_DigestInit(keeper, &md5));
    ASSERT_RV(CKR_OK, update(keeper, "ab"));
    ASSERT_RV(CKR_OK, p11->C_DigestInit(victim, &sha1));

    // The user keeps updating until a call fails; the closer closes the
    // session under it and opens others, which the stale handle must never
    // reach.
    std::atomic<bool> started{false};
    std::atomic<int> updates{0};
    CK_RV lastRv = CKR_OK;
    std::thread user([&] {
        CK_BYTE byte = 'a';
        CK_RV rv = CKR_OK;
        while ((rv = p11->C_DigestUpdate(victim, &byte, 1)) == CKR_OK) {
            ++updates;
            started = true;
        }
        for (int i = 0; i < 100; ++i) {
            if (p11->C_DigestUpdate(victim, &byte, 1) != rv) rv = CKR_GENERAL_ERROR;
        }
        lastRv = rv;
    });
    while (!started) std::this_thread::yield();
    ASSERT_RV(CKR_OK, p11->C_CloseSession(victim));
    std::vector<CK_SESSION_HANDLE> others;
    for (int i = 0; i < 8; ++i) others.push_back(open());
    user.join();
    EXPECT_RV(CKR_SESSION_HANDLE_INVALID, lastRv);
    EXPECT_GT(updates, 0);
    for (CK_SESSION_HANDLE other : others) {
        EXPECT_NE(other, victim);
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_DigestUpdate(other, nullptr, 0));
    }
    ASSERT_RV(CKR_OK, update(keeper, "c"));
    EXPECT_EQ(final(keeper), KnownDigests[0].digest);
}

}  // namespace
