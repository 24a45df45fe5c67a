#pragma once

#include "cryptoki.h"
#include "state/token_state.h"

// get_slot_list is C_GetSlotList after its module guard: the one slot, 0, is
// listed whether or not the caller asks for slots with a token, by the
// length protocol of copy_list.
[[nodiscard]] CK_RV get_slot_list(CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);

// get_slot_info is C_GetSlotInfo after its slot guard: it copies the constant
// slot description to pInfo. A null pInfo is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_slot_info(CK_SLOT_INFO_PTR pInfo);

// get_token_info is C_GetTokenInfo after its slot guard: it copies the
// constant token description to pInfo, then fills the live fields: the
// number of open sessions (the token's one session: 1 while it is open; the
// read/write count is the description's 0), the current UTC time and the
// user PIN's state bits from its retry counter (pin_state_flags). Nothing
// beyond *pInfo is written. A null pInfo is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_token_info(const TokenState& token, CK_TOKEN_INFO_PTR pInfo);

// init_token is C_InitToken after its slot guard: the token is write
// protected, so it answers CKR_TOKEN_WRITE_PROTECTED without looking at the
// PIN or the label.
[[nodiscard]] CK_RV init_token();
