#pragma once

#include "cryptoki.h"

// module_initialize is C_Initialize after its trace line: it refuses a second
// initialisation before it looks at the arguments, then a non-null reserved
// pointer, then every request for locking (all four mutex functions, or
// CKF_OS_LOCKING_OK), then a refused PIN setting. On success it forgets any
// session and marks the module initialized; nothing else changes.
[[nodiscard]] CK_RV module_initialize(CK_VOID_PTR pInitArgs);

// module_finalize is C_Finalize after its guard: it refuses a non-null
// argument, otherwise marks the module uninitialized. Sessions, the login
// state, the operation record and the retry counter are left as they are.
[[nodiscard]] CK_RV module_finalize(CK_VOID_PTR pReserved);
