/*
 * Checks run from the general to the particular, module before slot or session, so the first unmet
 * condition decides the code the caller gets.
 */
#include "frame/guards.h"

#include "frame/module_state.h"

CK_RV module_guard() {
    return moduleState.initialized ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

CK_RV slot_guard(CK_SLOT_ID slotID) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return slotID == 0 ? CKR_OK : CKR_SLOT_ID_INVALID;
}

CK_RV session_guard(CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    if (!moduleState.sessionOpen) return CKR_SESSION_CLOSED;
    return hSession == 0 ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}
