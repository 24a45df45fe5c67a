#include "objects/object_visibility.h"

CK_RV find_visible_object(CK_OBJECT_HANDLE hObject, const ObjectView& view, const ObjectEntry*& object) {
    const ObjectEntry* found = find_object(hObject);
    if (found == nullptr || is_hidden_object(*found, view)) return CKR_OBJECT_HANDLE_INVALID;
    object = found;
    return CKR_OK;
}
