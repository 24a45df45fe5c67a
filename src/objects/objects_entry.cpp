// Entry points of the object store.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"
#include "objects/object_access.h"
#include "objects/object_search.h"

// The trace comes before the guard, so a call that the guard refuses is still passed to
// debug_trace.
CK_RV CK_CALL C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    debug_trace("C_CreateObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_creation();
}

// The template and the new-handle pointer are ignored, so a caller's handle variable keeps its old
// value.
CK_RV CK_CALL C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR, CK_ULONG,
                           CK_OBJECT_HANDLE_PTR) {
    debug_trace("C_CopyObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// The answer rests on hObject alone once the guard has passed; the object table is const and loses
// no entry.
CK_RV CK_CALL C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
    debug_trace("C_DestroyObject()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// When the guard refuses, pulSize is not written, so the return value must be checked before the
// size is used.
CK_RV CK_CALL C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
    debug_trace("C_GetObjectSize()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_object_size(hObject, pulSize);
}

// A guard refusal returns before the template is handed on, leaving the lengths in the caller's
// entries as they were.
CK_RV CK_CALL C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                  CK_ULONG ulCount) {
    debug_trace("C_GetAttributeValue()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_attribute_value(hObject, pTemplate, ulCount);
}

// The new values are never looked at, so a malformed template gets the same answer as a good one.
CK_RV CK_CALL C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR,
                                  CK_ULONG) {
    debug_trace("C_SetAttributeValue()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// A guard refusal returns before any comparing starts, so no new results replace those on the
// search stack.
CK_RV CK_CALL C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    debug_trace("C_FindObjectsInit()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects_init(pTemplate, ulCount);
}

// pulObjectCount is written only when the search answers CKR_OK; after an error it may hold a
// stale count.
CK_RV CK_CALL C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                            CK_ULONG_PTR pulObjectCount) {
    debug_trace("C_FindObjects()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects(phObject, ulMaxObjectCount, pulObjectCount);
}

// The stack is emptied only once the guard has passed.
CK_RV CK_CALL C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    debug_trace("C_FindObjectsFinal()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects_final();
}
