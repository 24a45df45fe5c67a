// Entry points of the slot, the token and the mechanism table.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"
#include "token/mechanism_table.h"
#include "token/slot_event.h"
#include "token/token_info.h"

// A caller normally comes twice: a null pSlotList yields the count 1, then an array with capacity
// 1 receives slot 0.
CK_RV CK_CALL C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    debug_trace("C_GetSlotList()");
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return get_slot_list(pSlotList, pulCount);
}

CK_RV CK_CALL C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    debug_trace("C_GetSlotInfo()");
    // The guard's code is returned unchanged, ahead of the null test on pInfo in get_slot_info.
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_slot_info(pInfo);
}

CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    debug_trace("C_GetTokenInfo()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_token_info(pInfo);
}

CK_RV CK_CALL C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    debug_trace("C_GetMechanismList()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_mechanism_list(pMechanismList, pulCount);
}

CK_RV CK_CALL C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    debug_trace("C_GetMechanismInfo()");
    // Three refusals can apply, in this order: the slot, then an unknown type, then a null pInfo.
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_mechanism_info(type, pInfo);
}

CK_RV CK_CALL C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
    debug_trace("C_InitToken()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return init_token();
}

CK_RV CK_CALL C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    // Traced before the wait, because without CKF_DONT_BLOCK the next call does not return.
    debug_trace("C_WaitForSlotEvent()");
    return wait_for_slot_event(flags);
}
