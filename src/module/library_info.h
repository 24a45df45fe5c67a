#pragma once

#include "cryptoki.h"

// get_library_info is C_GetInfo after its guard: it copies the constant
// CK_INFO image, whose libraryVersion the compiler read from the revision
// text. A null pInfo is refused with CKR_DATA_INVALID and nothing is written.
[[nodiscard]] CK_RV get_library_info(CK_INFO_PTR pInfo);
