// The three guards that open the token's calls. They are inline: every call
// runs one, and each is a test or two of the module state.
#pragma once

#include "cryptoki.h"
#include "frame/module_state.h"

// module_guard answers CKR_CRYPTOKI_NOT_INITIALIZED until C_Initialize has
// succeeded, and CKR_OK afterwards.
[[nodiscard]] inline CK_RV module_guard() {
    return moduleState.initialized ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

// slot_guard runs module_guard, then answers CKR_SLOT_ID_INVALID for every
// slot but 0.
[[nodiscard]] inline CK_RV slot_guard(CK_SLOT_ID slotID) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return slotID == 0 ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// session_guard runs module_guard, then answers CKR_SESSION_CLOSED while no
// session is open (whatever the handle), then CKR_SESSION_HANDLE_INVALID for
// every handle but 0.
[[nodiscard]] inline CK_RV session_guard(CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    if (!moduleState.sessionOpen) return CKR_SESSION_CLOSED;
    return hSession == 0 ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}
