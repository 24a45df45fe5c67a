#pragma once

#include "cryptoki.h"

// get_function_list stores the address of the module's one constant
// CK_FUNCTION_LIST (version 2.10, the 68 functions in the standard's order).
// A null argument is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_function_list(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
