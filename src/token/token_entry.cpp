// Entry points of the slot, the token and the mechanism table.
// Not built yet: each answers CKR_FUNCTION_NOT_SUPPORTED after its guard.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"

CK_RV CK_CALL C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR) {
    debug_trace("C_GetSlotList()");
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR) {
    debug_trace("C_GetSlotInfo()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR) {
    debug_trace("C_GetTokenInfo()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR, CK_ULONG_PTR) {
    debug_trace("C_GetMechanismList()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR) {
    debug_trace("C_GetMechanismInfo()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
    debug_trace("C_InitToken()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV CK_CALL C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    debug_trace("C_WaitForSlotEvent()");
    if ((flags & CKF_DONT_BLOCK) != 0) return CKR_NO_EVENT;
    return CKR_FUNCTION_NOT_SUPPORTED;
}
