// The object search. C_FindObjectsInit does all the comparing and leaves the
// matching handles on the search stack of OperationState, smallest at the
// bottom; C_FindObjects pops them, largest first, and drops private ones
// while no user is logged in. Each function is the call of its name after
// the session guard, and answers CKR_OK but for refused null pointers.
#pragma once

#include "cryptoki.h"
#include "frame/operation_state.h"
#include "objects/label_form.h"

// find_objects_init pushes the handle of every object that matches all
// template entries: an entry matches a record of its type that has a value,
// when the entry's pValue is not null and its ulValueLen and bytes equal the
// record's. An empty template matches every object. The clock's value is
// refreshed when the call first compares it (ClockReading). A null pTemplate
// with ulCount above 0 is refused with CKR_DATA_INVALID. In the plain form a
// CKA_LABEL entry also matches the label as shown (shown_record), so a label
// matches with or without its terminating zero; the stored form compares
// the stored bytes alone.
[[nodiscard]] CK_RV find_objects_init(CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, LabelForm form);

// find_objects pops handles until it has written ulMaxObjectCount of them or
// the stack is empty, and stores how many it wrote. A handle of an object
// that is hidden at that moment is dropped without counting. A null pulObjectCount,
// or a null phObject with ulMaxObjectCount above 0, is refused with
// CKR_DATA_INVALID before anything is popped.
[[nodiscard]] CK_RV find_objects(CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                                 CK_ULONG_PTR pulObjectCount);

// find_objects_final empties the stack; the entries keep their bytes.
[[nodiscard]] CK_RV find_objects_final();

// search_stack_valid tells whether the search stack of record is one that
// the search leaves: at most four entries in use, each an object handle from
// 1 to 4, none twice. The search trusts its stack; a restored record must
// pass this first.
[[nodiscard]] bool search_stack_valid(const OperationState& record);
