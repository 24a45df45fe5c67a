// The object calls after their trace line.
#include "frame/guards.h"
#include "frame/untraced_calls.h"
#include "objects/object_access.h"
#include "objects/object_search.h"
#include "objects/plain_label_calls.h"

// The template and the result pointer are unnamed because nothing reads or writes them. Past the
// guard, no argument can change the answer.
CK_RV untraced::C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_creation();
}

// Only hObject reaches the refusal, so the template is not examined and no handle of a copy is
// stored.
CK_RV untraced::C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR, CK_ULONG,
                           CK_OBJECT_HANDLE_PTR) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// Copying, destroying and setting attributes share one refusal, so past the guard all three treat
// a given handle alike.
CK_RV untraced::C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// The guard comes first, so its error wins over a bad handle or size pointer.
CK_RV untraced::C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_object_size(hObject, pulSize);
}

// The stored form counts a label's terminating zero: "A data object" is 13 characters but 14 bytes
// here.
CK_RV untraced::C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                  CK_ULONG ulCount) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_attribute_value(hObject, pTemplate, ulCount, LabelForm::stored);
}

CK_RV untraced::C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR,
                                  CK_ULONG) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return refuse_object_change(hObject);
}

// In the stored form a CKA_LABEL entry must include the zero, so "A data object" matches at length
// 14 and not at 13.
CK_RV untraced::C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects_init(pTemplate, ulCount, LabelForm::stored);
}

// hSession serves the guard alone. The search continues from the module's single search stack, not
// from one kept per session.
CK_RV untraced::C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                            CK_ULONG_PTR pulObjectCount) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects(phObject, ulMaxObjectCount, pulObjectCount);
}

CK_RV untraced::C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects_final();
}

// Differs from the untraced call only in LabelForm::plain, under which "A data object" has length
// 13.
CK_RV plain_labels::C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                       CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_attribute_value(hObject, pTemplate, ulCount, LabelForm::plain);
}

// The form matters only while comparing. The stack holds bare handles, so the same C_FindObjects
// and C_FindObjectsFinal finish a search begun in either form.
CK_RV plain_labels::C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return find_objects_init(pTemplate, ulCount, LabelForm::plain);
}
