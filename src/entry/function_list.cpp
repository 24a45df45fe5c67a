// The module's function list: version 2.10 and the 68 exported entry points
// in the standard's order.
#include "entry/function_list.h"

#include "state/served_calls.h"

namespace {

constexpr CK_FUNCTION_LIST FunctionList = {
    {2, 10},
#define CK_FUNCTION(name, parameters, arguments) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

constexpr int FUNCTION_COUNT = 0
#define CK_FUNCTION(name, parameters, arguments) +1
#include "cryptoki_functions.h"
#undef CK_FUNCTION
    ;
static_assert(FUNCTION_COUNT == 68);

}  // namespace

CK_RV served::C_GetFunctionList(TokenState&, CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    return hand_out_list(FunctionList, ppFunctionList);
}
