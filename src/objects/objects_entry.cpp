// Entry points of the object store.
// Not built yet: each answers CKR_FUNCTION_NOT_SUPPORTED after its guard.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"

CK_RV CK_CALL C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    debug_trace("C_CreateObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    debug_trace("C_CopyObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE) {
    debug_trace("C_DestroyObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE, CK_ULONG_PTR) {
    debug_trace("C_GetObjectSize()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    debug_trace("C_GetAttributeValue()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    debug_trace("C_SetAttributeValue()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR, CK_ULONG) {
    debug_trace("C_FindObjectsInit()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR, CK_ULONG, CK_ULONG_PTR) {
    debug_trace("C_FindObjects()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    debug_trace("C_FindObjectsFinal()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}
