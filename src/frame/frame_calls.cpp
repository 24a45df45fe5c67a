// The calls of the module frame after their trace line.
#include "frame/guards.h"
#include "frame/library.h"
#include "frame/untraced_calls.h"

CK_RV untraced::C_Initialize(CK_VOID_PTR pInitArgs) { return module_initialize(pInitArgs); }

CK_RV untraced::C_Finalize(CK_VOID_PTR pReserved) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return module_finalize(pReserved);
}

CK_RV untraced::C_GetInfo(CK_INFO_PTR pInfo) {
    if (CK_RV rv = module_guard(); rv != CKR_OK) return rv;
    return get_library_info(pInfo);
}
