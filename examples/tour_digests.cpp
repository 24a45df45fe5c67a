/*
 * Shows digests and random numbers on one read-only session, without a login. For MD5 and SHA-1 in
 * turn it digests "abc" in one call, then again with the state saved and restored halfway, so that
 * the two printed digests can be compared. The random generator comes last. The session holds one
 * digest operation at a time, so each section finishes its own before the next begins.
 */
#include <cstdio>

#include "tour.h"

namespace {

void print_hex(const char* label, const CK_BYTE* bytes, CK_ULONG size) {
    std::printf("  %-19s ", label);
    for (CK_ULONG i = 0; i < size; ++i) std::printf("%02x", bytes[i]);
    std::printf("\n");
}

// The mechanism carries no parameter. The code is returned because no later digest call makes
// sense when this one fails.
CK_RV start(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    return show("C_DigestInit", p11->C_DigestInit(session, &mechanism));
}

void digest_abc(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type, const char* name) {
    std::printf("\n  %s of \"abc\" in one call\n", name);
    if (start(p11, session, type) != CKR_OK) return;
    CK_BYTE abc[] = {'a', 'b', 'c'};
    CK_ULONG length = 0;
    // With a null output buffer the call only reports the length and leaves the operation active,
    // so the same data can be passed again below without a new C_DigestInit.
    show("C_Digest (length)", p11->C_Digest(session, abc, sizeof abc, nullptr, &length));
    std::printf("  digest length       %lu\n", static_cast<unsigned long>(length));
    // 20 bytes hold a SHA-1 digest, the longer of the two; MD5 fills 16. The length from the first
    // call serves as the buffer size in the second.
    CK_BYTE digest[20] = {};
    if (show("C_Digest", p11->C_Digest(session, abc, sizeof abc, digest, &length)) == CKR_OK) {
        print_hex("digest", digest, length);
    }
}

// Half the message, a saved state, an unrelated digest over it, and the
// state restored to finish the message.
void save_and_resume(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type,
                     const char* name) {
    std::printf("\n  %s of \"abc\" saved after \"a\" and resumed\n", name);
    if (start(p11, session, type) != CKR_OK) return;
    CK_BYTE a[] = {'a'}, bc[] = {'b', 'c'};
    show("C_DigestUpdate", p11->C_DigestUpdate(session, a, sizeof a));
    CK_BYTE state[120] = {};
    // Goes in as the size of the buffer and comes back as the size of the state, which
    // C_SetOperationState needs exactly.
    CK_ULONG stateLength = sizeof state;
    if (show("C_GetOperationState", p11->C_GetOperationState(session, state, &stateLength)) != CKR_OK) return;
    std::printf("  saved state         %lu bytes, beginning\n", static_cast<unsigned long>(stateLength));
    print_hex("", state, 32);

    // Starts the other mechanism on purpose: the restored state has to bring back its own
    // mechanism as well as the data hashed so far.
    start(p11, session, type == CKM_MD5 ? CKM_SHA_1 : CKM_MD5);
    // The two zeros are key handles; a digest state needs no key.
    show("C_SetOperationState", p11->C_SetOperationState(session, state, stateLength, 0, 0));
    show("C_DigestUpdate", p11->C_DigestUpdate(session, bc, sizeof bc));
    CK_BYTE digest[20] = {};
    CK_ULONG length = sizeof digest;
    if (show("C_DigestFinal", p11->C_DigestFinal(session, digest, &length)) == CKR_OK) {
        print_hex("digest", digest, length);
    }
}

void random_bytes(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    std::printf("\n  Random bytes\n");
    CK_BYTE bytes[8] = {};
    if (show("C_GenerateRandom", p11->C_GenerateRandom(session, bytes, sizeof bytes)) == CKR_OK) {
        print_hex("unseeded", bytes, sizeof bytes);
    }
    CK_BYTE seed[] = {'a', 'b', 'c'};
    // Both rounds use the same seed, so the two lines show whether seeding makes the output
    // repeat.
    for (int round = 0; round < 2; ++round) {
        show("C_SeedRandom \"abc\"", p11->C_SeedRandom(session, seed, sizeof seed));
        if (show("C_GenerateRandom", p11->C_GenerateRandom(session, bytes, sizeof bytes)) == CKR_OK) {
            print_hex("seeded", bytes, sizeof bytes);
        }
    }
}

}  // namespace

void tour_digests(CK_FUNCTION_LIST_PTR p11) {
    std::printf("\n== Digests and random numbers\n");
    CK_SESSION_HANDLE session = 0;
    if (show("C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session)) != CKR_OK) {
        return;
    }
    digest_abc(p11, session, CKM_MD5, "MD5");
    digest_abc(p11, session, CKM_SHA_1, "SHA-1");
    save_and_resume(p11, session, CKM_MD5, "MD5");
    save_and_resume(p11, session, CKM_SHA_1, "SHA-1");
    random_bytes(p11, session);
    std::printf("\n");
    show("C_CloseSession", p11->C_CloseSession(session));
}
