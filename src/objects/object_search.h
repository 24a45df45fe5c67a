// The object search. C_FindObjectsInit does all the comparing and leaves the
// matching handles on the search stack of the session's OperationState,
// smallest at the bottom; C_FindObjects pops them, largest first, and drops
// hidden ones. Each function is the call of its name after the session
// guard, on the session's operation record, and answers CKR_OK but for
// refused null pointers.
#pragma once

#include "cryptoki.h"
#include "objects/object_visibility.h"
#include "state/operation_state.h"

// find_objects_init pushes the handle of every object that matches all
// template entries: an entry matches a record of its type that has a value,
// when the entry's pValue is not null and its ulValueLen and bytes equal the
// record's. An empty template matches every object. The clock's value is
// read when the call first compares it (ClockReading). A null pTemplate
// with ulCount above 0 is refused with CKR_DATA_INVALID. In the plain label
// form a CKA_LABEL entry also matches the label as shown (shown_record), so
// a label matches with or without its terminating zero; the stored form
// compares the stored bytes alone. Hidden objects are pushed too:
// C_FindObjects judges them when it pops them.
[[nodiscard]] CK_RV find_objects_init(OperationState& record, const ObjectView& view, CK_ATTRIBUTE_PTR pTemplate,
                                      CK_ULONG ulCount);

// find_objects pops handles until it has written ulMaxObjectCount of them or
// the stack is empty, and stores how many it wrote. A handle of an object
// that is hidden in the view is dropped without counting. A null
// pulObjectCount, or a null phObject with ulMaxObjectCount above 0, is
// refused with CKR_DATA_INVALID before anything is popped. The stack is
// trusted: only find_objects_init and a restored block that passed
// search_stack_valid ever fill it.
[[nodiscard]] CK_RV find_objects(OperationState& record, const ObjectView& view, CK_OBJECT_HANDLE_PTR phObject,
                                 CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);

// find_objects_final empties the stack; the entries keep their bytes.
[[nodiscard]] CK_RV find_objects_final(OperationState& record);

// search_stack_valid is the rule of the search stack: at most four entries
// in use, each an object handle from 1 to 4, none twice; the stack that
// find_objects_init leaves always keeps it. C_SetOperationState refuses a
// block whose stack breaks it, so that the search can trust every stack.
[[nodiscard]] bool search_stack_valid(const OperationState& record);
