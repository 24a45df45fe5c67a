// The slot, token and mechanism calls after their trace line.
#include "frame/guards.h"
#include "frame/untraced_calls.h"
#include "token/mechanism_table.h"
#include "token/slot_event.h"
#include "token/token_info.h"

// The token-present argument is unnamed because it does not affect the list. With no slot ID to
// check, module_guard takes the place of slot_guard.
CK_RV untraced::C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return get_slot_list(pSlotList, pulCount);
}

CK_RV untraced::C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_slot_info(pInfo);
}

CK_RV untraced::C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_token_info(pInfo);
}

CK_RV untraced::C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    // Runs before copy_list can write the count, so a refused slot leaves *pulCount unchanged by
    // the list code.
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_mechanism_list(pMechanismList, pulCount);
}

CK_RV untraced::C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return get_mechanism_info(type, pInfo);
}

// The PIN and label are dropped unread; a call that passes the guard gets the fixed refusal of
// init_token.
CK_RV untraced::C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return init_token();
}

// Has no guard in front, so the wait does not depend on the module's state.
CK_RV untraced::C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    return wait_for_slot_event(flags);
}
