// Which objects the session may see: private objects only while the normal
// user is logged in, judged at the moment of each call.
#pragma once

#include "cryptoki.h"
#include "objects/object_table.h"

// is_hidden_object is true for a private object (is_private_object) while
// the session state is anything but CKS_RO_USER_FUNCTIONS.
[[nodiscard]] bool is_hidden_object(const ObjectEntry& object);

// find_visible_object is the object check of the calls that take a handle:
// it stores the entry of hObject in object and answers CKR_OK, or answers
// CKR_OBJECT_HANDLE_INVALID alike for a handle outside 1 to 4 and for a
// hidden object, leaving object alone.
[[nodiscard]] CK_RV find_visible_object(CK_OBJECT_HANDLE hObject, const ObjectEntry*& object);
