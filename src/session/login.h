#pragma once

#include "cryptoki.h"

// login is C_Login after its session guard. In this order it refuses a
// session already logged in (CKR_USER_ALREADY_LOGGED_IN), a PIN length
// outside 4 to 32 (CKR_PIN_LEN_RANGE), the Security Officer
// (CKR_SESSION_READ_ONLY_EXISTS, the session being read-only) and, for the
// normal user, a locked PIN (CKR_PIN_LOCKED); any other user type is
// CKR_USER_TYPE_INVALID. For the normal user it then takes one try and
// compares the PIN: a wrong one answers CKR_PIN_INCORRECT and keeps the try
// used, a right one logs the user in and gives back all three tries. A null
// pPin at the stored PIN's length is refused with CKR_DATA_INVALID before the
// try is taken; at any other length pPin is never read.
[[nodiscard]] CK_RV login(CK_USER_TYPE userType, const CK_UTF8CHAR* pPin, CK_ULONG ulPinLen);

// logout is C_Logout after its session guard: CKR_USER_NOT_LOGGED_IN while
// nobody is logged in, otherwise the session returns to the public state.
// The retry counter and any digest or search under way are left alone.
[[nodiscard]] CK_RV logout();

// init_pin is C_InitPIN after its session guard: only a logged-in Security
// Officer may set the user PIN and none can log in, so it always answers
// CKR_USER_NOT_LOGGED_IN without looking at the PIN.
[[nodiscard]] CK_RV init_pin();

// set_pin is C_SetPIN after its session guard: a PIN changes only in a
// read/write session and every session is read-only, so it always answers
// CKR_SESSION_READ_ONLY without looking at either PIN.
[[nodiscard]] CK_RV set_pin();
