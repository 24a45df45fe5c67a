// The digest calls and the saved operation state from their guard on, on
// the session's operation record.
#include "digest/digest.h"
#include "digest/saved_state.h"
#include "state/served_calls.h"

CK_RV served::C_GetOperationState(TokenState&, SessionRecord& session, CK_BYTE_PTR pOperationState,
                                  CK_ULONG_PTR pulOperationStateLen) {
    return get_operation_state(session.operation, pOperationState, pulOperationStateLen);
}

CK_RV served::C_SetOperationState(TokenState&, SessionRecord& session, CK_BYTE_PTR pOperationState,
                                  CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                                  CK_OBJECT_HANDLE hAuthenticationKey) {
    return set_operation_state(session.operation, pOperationState, ulOperationStateLen, hEncryptionKey,
                               hAuthenticationKey);
}

CK_RV served::C_DigestInit(TokenState&, SessionRecord& session, CK_MECHANISM_PTR pMechanism) {
    return digest_init(session.operation, pMechanism);
}

CK_RV served::C_Digest(TokenState&, SessionRecord& session, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                       CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    return digest(session.operation, pData, ulDataLen, pDigest, pulDigestLen);
}

CK_RV served::C_DigestUpdate(TokenState&, SessionRecord& session, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    return digest_update(session.operation, pPart, ulPartLen);
}

CK_RV served::C_DigestFinal(TokenState&, SessionRecord& session, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    return digest_final(session.operation, pDigest, pulDigestLen);
}
