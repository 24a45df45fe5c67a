/*
 * Combines the table's fixed private flag with the current session state, so login and logout
 * change what is visible without touching the table.
 */
#include "objects/object_visibility.h"

#include "frame/module_state.h"

bool is_hidden_object(const ObjectEntry& object) {
    return is_private_object(object) && moduleState.sessionInfo.state != CKS_RO_USER_FUNCTIONS;
}

CK_RV find_visible_object(CK_OBJECT_HANDLE hObject, const ObjectEntry*& object) {
    const ObjectEntry* found = find_object(hObject);
    if (found == nullptr || is_hidden_object(*found)) return CKR_OBJECT_HANDLE_INVALID;
    object = found;
    return CKR_OK;
}
