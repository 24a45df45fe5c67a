// The library as a whole: initialising, finalising and describing it.
#pragma once

#include "cryptoki.h"
#include "state/token_state.h"

// Whether C_Initialize may grant a request for locking (initialize_args.h):
// the token takes no locks and refuses every such request with
// CKR_CANT_LOCK; the bridge takes its own and grants them.
enum class LockingRequests { refused, granted };

// initialize_library is C_Initialize: it refuses a second initialisation
// before it looks at the arguments, then a non-null pReserved
// (CKR_ARGUMENTS_BAD), then a request for locking when `locking` refuses
// them (CKR_CANT_LOCK), then a PIN setting the token cannot use
// (CKR_GENERAL_ERROR); on success it forgets every session and marks the
// token initialized, and nothing else changes: the login state, the records
// of the sessions and the retry counter stay as they were.
[[nodiscard]] CK_RV initialize_library(TokenState& token, CK_VOID_PTR pInitArgs, LockingRequests locking);

// finalize_library is C_Finalize after its guard: it marks the token
// uninitialized unless the reserved pointer is set (CKR_ARGUMENTS_BAD).
// Sessions, the login state, the operation records and the retry counter
// are left as they are; the next C_Initialize forgets the sessions.
[[nodiscard]] CK_RV finalize_library(TokenState& token, CK_VOID_PTR pReserved);

// get_library_info is C_GetInfo after its guard: the constant CK_INFO image,
// whose libraryVersion the compiler read from the revision text. A null
// pInfo is refused with CKR_DATA_INVALID and nothing is written.
[[nodiscard]] CK_RV get_library_info(CK_INFO_PTR pInfo);
