#include "module/function_list.h"

namespace {

constexpr CK_FUNCTION_LIST FunctionList = {
    {2, 10},
#define CK_FUNCTION(name, parameters) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

constexpr int FunctionCount = 0
#define CK_FUNCTION(name, parameters) +1
#include "cryptoki_functions.h"
#undef CK_FUNCTION
    ;
static_assert(FunctionCount == 68);

}  // namespace

CK_RV get_function_list(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    if (ppFunctionList == nullptr) return CKR_DATA_INVALID;
    // Callers receive a non-const pointer by the standard's signature; the
    // list itself is read-only data and nobody may write through it.
    *ppFunctionList = const_cast<CK_FUNCTION_LIST_PTR>(&FunctionList);
    return CKR_OK;
}
