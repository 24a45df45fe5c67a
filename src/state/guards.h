// The token module's three guards, which open its calls: the rules of one
// caller and one session, handle 0. They are inline: every call runs one,
// and each is a test or two of the token's state. (The bridge guards its
// own sessions, src/bridge/bridge_calls.h.)
#pragma once

#include "cryptoki.h"
#include "state/token_state.h"

// module_guard answers CKR_CRYPTOKI_NOT_INITIALIZED until C_Initialize has
// succeeded, and CKR_OK afterwards.
[[nodiscard]] inline CK_RV module_guard(const TokenState& token) {
    return token_initialized(token) ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

// slot_guard runs module_guard, then answers CKR_SLOT_ID_INVALID for every
// slot but 0.
[[nodiscard]] inline CK_RV slot_guard(const TokenState& token, CK_SLOT_ID slotID) {
    if (CK_RV rv = module_guard(token); rv != CKR_OK) return rv;
    return slotID == 0 ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// session_guard runs module_guard, then answers CKR_SESSION_CLOSED while no
// session is open (whatever the handle), then CKR_SESSION_HANDLE_INVALID for
// every handle but 0.
[[nodiscard]] inline CK_RV session_guard(const TokenState& token, CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = module_guard(token); rv != CKR_OK) return rv;
    if (open_session_count(token) == 0) return CKR_SESSION_CLOSED;
    return hSession == 0 ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}
