// Two threads drive the bridge at once, each in a session of its own, with
// digests and searches. Built also under ThreadSanitizer.
#include <cstring>
#include <thread>

#include "support/fixtures.h"

namespace {

// Runs digest_and_search in two threads at once, one with MD5 and one with SHA-1, and counts the
// rounds that go wrong. Each round interleaves a digest with an object search in one session, so
// state mixed up between sessions or operations shows as a wrong digest or a wrong object. Each
// thread has its own failure counter, read only after the join, so the counters need no lock.
constexpr int Rounds = 200;

void digest_and_search(CK_FUNCTION_LIST_PTR p11, CK_MECHANISM_TYPE type, const CK_BYTE* expected,
                       CK_ULONG expectedLength, int* failures) {
    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        ++*failures;
        return;
    }
    for (int round = 0; round < Rounds; ++round) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        CK_BYTE data[] = {'a', 'b', 'c'};
        // Room for the longer digest: SHA-1 fills all 20 bytes, MD5 only 16.
        CK_BYTE digest[20] = {};
        CK_ULONG length = sizeof digest;
        CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
        CK_ATTRIBUTE attribute{CKA_CLASS, &certificate, sizeof certificate};
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG count = 0;
        // The chain stops at the first call that fails and may leave a digest or search active, so
        // one fault can be counted in several rounds.
        bool ok = p11->C_DigestInit(session, &mechanism) == CKR_OK &&
                  p11->C_FindObjectsInit(session, &attribute, 1) == CKR_OK &&
                  p11->C_DigestUpdate(session, data, 1) == CKR_OK &&
                  p11->C_DigestUpdate(session, data + 1, 2) == CKR_OK &&
                  p11->C_FindObjects(session, found, 4, &count) == CKR_OK &&
                  p11->C_DigestFinal(session, digest, &length) == CKR_OK && p11->C_FindObjectsFinal(session) == CKR_OK;
        // The search by class must find exactly one certificate, the object with handle 3.
        ok = ok && count == 1 && found[0] == 3 && length == expectedLength &&
             std::memcmp(digest, expected, expectedLength) == 0;
        if (!ok) ++*failures;
    }
    (void)p11->C_CloseSession(session);
}

using BridgeThreads = LoadedTest;

TEST_F(BridgeThreads, TwoThreadsInSessionsOfTheirOwn) {
    CK_C_INITIALIZE_ARGS args{};
    // Needed because several threads call the library.
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_RV(CKR_OK, p11->C_Initialize(&args));
    // The expected digests of "abc", which the threads feed as one byte and then two.
    static const CK_BYTE md5[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    static const CK_BYTE sha1[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                   0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    int md5Failures = 0;
    int sha1Failures = 0;
    // A session that stays open keeps the token's session open while the
    // threads' sessions come and go.
    CK_SESSION_HANDLE keeper = 0;
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &keeper));
    std::thread first(digest_and_search, p11, CKM_MD5, md5, 16, &md5Failures);
    std::thread second(digest_and_search, p11, CKM_SHA_1, sha1, 20, &sha1Failures);
    first.join();
    second.join();
    EXPECT_EQ(md5Failures, 0);
    EXPECT_EQ(sha1Failures, 0);
}

}  // namespace
