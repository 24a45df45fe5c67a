// Reading single objects, and refusing every change of the write-protected
// token. Each function is the call of its name after the session guard.
#pragma once

#include "cryptoki.h"
#include "objects/object_visibility.h"

// get_attribute_value runs the object check and serves every template entry
// in turn: a sensitive attribute or a type the object
// lacks gets CK_UNAVAILABLE_INFORMATION, a null pValue the value's length, a
// buffer shorter than the value CK_UNAVAILABLE_INFORMATION, any other buffer
// the value's bytes and length (bytes past the value untouched). The answer
// sums up the whole template: CKR_ATTRIBUTE_SENSITIVE before
// CKR_ATTRIBUTE_TYPE_INVALID before CKR_BUFFER_TOO_SMALL before CKR_OK.
// The clock's value is refreshed when the call first copies it out
// (ClockReading). A null pTemplate with ulCount above 0 is refused with
// CKR_DATA_INVALID after the object check. CKA_LABEL is served
// in the given form (shown_record): its length, its bytes and the length
// checked against the buffer are those of the label as shown in the
// view's form.
[[nodiscard]] CK_RV get_attribute_value(const ObjectView& view, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                        CK_ULONG ulCount);

// get_object_size runs the object check and stores the object's size
// (object_size); a null pulSize is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_object_size(const ObjectView& view, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize);

// refuse_object_change serves C_CopyObject, C_DestroyObject and
// C_SetAttributeValue: CKR_OBJECT_HANDLE_INVALID from the object check,
// otherwise CKR_TOKEN_WRITE_PROTECTED. It looks at nothing but the handle.
[[nodiscard]] CK_RV refuse_object_change(const ObjectView& view, CK_OBJECT_HANDLE hObject);

// refuse_object_creation serves C_CreateObject: CKR_TOKEN_WRITE_PROTECTED,
// whatever the template.
[[nodiscard]] CK_RV refuse_object_creation();
