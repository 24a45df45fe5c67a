// The slot, token and mechanism calls from their guard on.
#include "state/served_calls.h"
#include "token/mechanism_table.h"
#include "token/slot_event.h"
#include "token/token_info.h"

CK_RV served::C_GetSlotList(TokenState&, CK_BBOOL, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    return get_slot_list(pSlotList, pulCount);
}

CK_RV served::C_GetSlotInfo(TokenState&, CK_SLOT_INFO_PTR pInfo) { return get_slot_info(pInfo); }

CK_RV served::C_GetTokenInfo(TokenState& token, CK_TOKEN_INFO_PTR pInfo) { return get_token_info(token, pInfo); }

CK_RV served::C_GetMechanismList(TokenState&, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    return get_mechanism_list(pMechanismList, pulCount);
}

CK_RV served::C_GetMechanismInfo(TokenState&, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    return get_mechanism_info(type, pInfo);
}

CK_RV served::C_InitToken(TokenState&, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) { return init_token(); }

CK_RV served::C_WaitForSlotEvent(TokenState&, CK_FLAGS flags, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    return wait_for_slot_event(flags);
}
