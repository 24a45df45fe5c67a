// Entry points of the module frame.
#include "cryptoki.h"
#include "module/function_list.h"
#include "module/guards.h"
#include "module/library_info.h"
#include "module/lifecycle.h"
#include "module/trace.h"

CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs) {
    debug_trace("C_Initialize()");
    // No guard here: this call must work while the module is still uninitialized.
    return module_initialize(pInitArgs);
}

CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved) {
    debug_trace("C_Finalize()");
    // The guard runs before pReserved is looked at, so its error wins over CKR_ARGUMENTS_BAD.
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return module_finalize(pReserved);
}

CK_RV CK_CALL C_GetInfo(CK_INFO_PTR pInfo) {
    debug_trace("C_GetInfo()");
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return get_library_info(pInfo);
}

CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    debug_trace("C_GetFunctionList()");
    // Also unguarded, so a host can fetch the list before C_Initialize.
    return get_function_list(ppFunctionList);
}
