// Entry points of the digests, the saved state and the random generator.
// Not built yet: each answers CKR_FUNCTION_NOT_SUPPORTED after its guard.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"

CK_RV CK_CALL C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG_PTR) {
    debug_trace("C_GetOperationState()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
    debug_trace("C_SetOperationState()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR) {
    debug_trace("C_DigestInit()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    debug_trace("C_Digest()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG) {
    debug_trace("C_DigestUpdate()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG_PTR) {
    debug_trace("C_DigestFinal()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG) {
    debug_trace("C_SeedRandom()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR, CK_ULONG) {
    debug_trace("C_GenerateRandom()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}
