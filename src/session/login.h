#pragma once

#include "cryptoki.h"
#include "state/token_state.h"

// login is C_Login after its session guard, with the answers, in their
// order, of the function reference (docs/reference.md). For the normal user
// it takes one try before it compares the PIN, so a failed comparison keeps
// the try used and a right PIN gives back all three; a null pPin at the
// stored PIN's length is refused with CKR_DATA_INVALID before the try is
// taken, and at any other length pPin is never read. A right PIN logs the
// user in for every session of the token.
[[nodiscard]] CK_RV login(TokenState& token, CK_USER_TYPE userType, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen);

// logout is C_Logout after its session guard: CKR_USER_NOT_LOGGED_IN while
// nobody is logged in, otherwise every session returns to the public state.
// The retry counter and any digest or search under way are left alone.
[[nodiscard]] CK_RV logout(TokenState& token);

// init_pin is C_InitPIN after its session guard: only a logged-in Security
// Officer may set the user PIN and none can log in, so it always answers
// CKR_USER_NOT_LOGGED_IN without looking at the PIN.
[[nodiscard]] CK_RV init_pin();

// set_pin is C_SetPIN after its session guard: a PIN changes only in a
// read/write session of a token that can be written, and the token is
// write-protected, so it always answers CKR_SESSION_READ_ONLY without
// looking at either PIN.
[[nodiscard]] CK_RV set_pin();
