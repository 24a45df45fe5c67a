// The library as a whole: initialising, finalising and describing it.
#pragma once

#include "cryptoki.h"

// module_initialize is C_Initialize: it refuses a second initialisation
// before it looks at the arguments, refuses every request for locking, and a
// PIN setting the token cannot use; on success it forgets any session and
// marks the module initialized, and nothing else changes.
[[nodiscard]] CK_RV module_initialize(CK_VOID_PTR pInitArgs);

// module_finalize is C_Finalize after its guard: it marks the module
// uninitialized unless the reserved pointer is set. Sessions, the login
// state, the operation record and the retry counter are left as they are.
[[nodiscard]] CK_RV module_finalize(CK_VOID_PTR pReserved);

// get_library_info is C_GetInfo after its guard: the constant CK_INFO image,
// whose libraryVersion the compiler read from the revision text. A null
// pInfo is refused with CKR_DATA_INVALID and nothing is written.
[[nodiscard]] CK_RV get_library_info(CK_INFO_PTR pInfo);
