#pragma once

#include "cryptoki.h"

// module_guard answers CKR_CRYPTOKI_NOT_INITIALIZED until C_Initialize has
// succeeded, and CKR_OK afterwards.
[[nodiscard]] CK_RV module_guard();

// slot_guard runs module_guard, then answers CKR_SLOT_ID_INVALID for every
// slot but 0.
[[nodiscard]] CK_RV slot_guard(CK_SLOT_ID slotID);

// session_guard runs module_guard, then answers CKR_SESSION_CLOSED while no
// session is open (whatever the handle), then CKR_SESSION_HANDLE_INVALID for
// every handle but 0.
[[nodiscard]] CK_RV session_guard(CK_SESSION_HANDLE hSession);
