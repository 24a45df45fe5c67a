#pragma once

#include "cryptoki.h"

// hand_out_list stores the address of list at ppFunctionList, the answer of
// C_GetFunctionList; a null ppFunctionList is refused with CKR_DATA_INVALID.
// The token hands out its FunctionList, the bridge its own.
[[nodiscard]] inline CK_RV hand_out_list(const CK_FUNCTION_LIST& list, CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    if (ppFunctionList == nullptr) return CKR_DATA_INVALID;
    // Callers receive a non-const pointer by the standard's signature; the
    // list itself is read-only data and nobody may write through it.
    *ppFunctionList = const_cast<CK_FUNCTION_LIST_PTR>(&list);
    return CKR_OK;
}
