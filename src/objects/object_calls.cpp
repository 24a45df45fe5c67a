// The object calls from their guard on. Each takes its view of the objects
// once, at its start (view_of).
#include "objects/object_access.h"
#include "objects/object_search.h"
#include "state/served_calls.h"

CK_RV served::C_CreateObject(TokenState&, SessionRecord&, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return refuse_object_creation();
}

CK_RV served::C_CopyObject(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR,
                           CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    return refuse_object_change(view_of(token, session), hObject);
}

CK_RV served::C_DestroyObject(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE hObject) {
    return refuse_object_change(view_of(token, session), hObject);
}

CK_RV served::C_GetObjectSize(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE hObject,
                              CK_ULONG_PTR pulSize) {
    return get_object_size(view_of(token, session), hObject, pulSize);
}

CK_RV served::C_GetAttributeValue(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE hObject,
                                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    return get_attribute_value(view_of(token, session), hObject, pTemplate, ulCount);
}

CK_RV served::C_SetAttributeValue(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE hObject,
                                  CK_ATTRIBUTE_PTR, CK_ULONG) {
    return refuse_object_change(view_of(token, session), hObject);
}

CK_RV served::C_FindObjectsInit(TokenState& token, SessionRecord& session, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulCount) {
    return find_objects_init(session.operation, view_of(token, session), pTemplate, ulCount);
}

CK_RV served::C_FindObjects(TokenState& token, SessionRecord& session, CK_OBJECT_HANDLE_PTR phObject,
                            CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
    return find_objects(session.operation, view_of(token, session), phObject, ulMaxObjectCount, pulObjectCount);
}

CK_RV served::C_FindObjectsFinal(TokenState&, SessionRecord& session) { return find_objects_final(session.operation); }
