// The two object calls that show or compare CKA_LABEL, in the plain form
// (label_form.h): the label without its terminating zero. The token never
// makes them; the bridge serves them under its plain-labels setting in
// place of untraced::C_GetAttributeValue and untraced::C_FindObjectsInit,
// which they equal in every other respect, guard and checks included.
#pragma once

#include "cryptoki.h"

namespace plain_labels {

// C_GetAttributeValue from its guard on, with every CKA_LABEL read without
// its terminating zero: a null pValue gets the shorter length, a buffer of
// that length gets the label's bytes, a shorter one CK_UNAVAILABLE_INFORMATION
// and CKR_BUFFER_TOO_SMALL.
[[nodiscard]] CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);

// C_FindObjectsInit from its guard on, with a template's CKA_LABEL matching
// the stored label with or without its terminating zero.
[[nodiscard]] CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);

}  // namespace plain_labels
