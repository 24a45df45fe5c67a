// The digest calls and the saved operation state, after their trace line.
#include "digest/digest.h"
#include "digest/saved_state.h"
#include "frame/guards.h"
#include "frame/untraced_calls.h"

// The guard comes first, so a bad session is reported even when no digest is active.
CK_RV untraced::C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                  CK_ULONG_PTR pulOperationStateLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_operation_state(pOperationState, pulOperationStateLen);
}

CK_RV untraced::C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                                  CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return set_operation_state(pOperationState, ulOperationStateLen, hEncryptionKey, hAuthenticationKey);
}

CK_RV untraced::C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_init(pMechanism);
}

// A null pDigest or a short buffer leaves the digest active with pData not absorbed, so the caller
// repeats the call with the same data. For SHA-1, a length of 16 is answered with
// CKR_BUFFER_TOO_SMALL and 20 is stored.
CK_RV untraced::C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                       CK_ULONG_PTR pulDigestLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest(pData, ulDataLen, pDigest, pulDigestLen);
}

// digest_update gets no handle and works on moduleState.operation, whichever session passed the
// guard.
CK_RV untraced::C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_update(pPart, ulPartLen);
}

// Once the digest is delivered OP_DIGEST is clear, and a repeated call gets
// CKR_OPERATION_NOT_INITIALIZED until the next digest_init.
CK_RV untraced::C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return digest_final(pDigest, pulDigestLen);
}
