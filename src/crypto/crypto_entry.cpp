// Entry points of the digests, the saved state and the random generator.
#include "cryptoki.h"
#include "crypto/digest.h"
#include "crypto/random.h"
#include "crypto/saved_state.h"
#include "module/guards.h"
#include "module/trace.h"

// The trace runs ahead of the guard, so a call refused for its session has passed through
// debug_trace too. The guard's answer goes back unchanged before either pointer is looked at.
CK_RV CK_CALL C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                  CK_ULONG_PTR pulOperationStateLen) {
    debug_trace("C_GetOperationState()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_operation_state(pOperationState, pulOperationStateLen);
}

// A session error outranks every refusal of set_operation_state: with a bad session and a length
// of 119 the caller gets the guard's code, not CKR_SAVED_STATE_INVALID. On success the search
// stack is replaced along with the digest.
CK_RV CK_CALL C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                                  CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey) {
    debug_trace("C_SetOperationState()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return set_operation_state(pOperationState, ulOperationStateLen, hEncryptionKey, hAuthenticationKey);
}

// The handle serves the guard alone; digest_init is not told which session asked.
CK_RV CK_CALL C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
    debug_trace("C_DigestInit()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_init(pMechanism);
}

CK_RV CK_CALL C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                       CK_ULONG_PTR pulDigestLen) {
    debug_trace("C_Digest()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest(pData, ulDataLen, pDigest, pulDigestLen);
}

CK_RV CK_CALL C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    debug_trace("C_DigestUpdate()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_update(pPart, ulPartLen);
}

CK_RV CK_CALL C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    debug_trace("C_DigestFinal()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_final(pDigest, pulDigestLen);
}

// The seed reaches the calling thread's generator only, since generatorState is thread_local;
// C_GenerateRandom on another thread goes on from that thread's own state.
CK_RV CK_CALL C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    debug_trace("C_SeedRandom()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return seed_random(pSeed, ulSeedLen);
}

// A call that the guard refuses returns before generate_random, so it uses up no step of the
// sequence.
CK_RV CK_CALL C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    debug_trace("C_GenerateRandom()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return generate_random(pRandomData, ulRandomLen);
}
