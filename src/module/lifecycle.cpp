#include "module/lifecycle.h"

#include "module/module_state.h"
#include "session/pin_setting.h"

namespace {

CK_RV check_initialize_args(const CK_C_INITIALIZE_ARGS& args) {
    if (args.pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    const bool allMutexFunctions = args.CreateMutex != nullptr && args.DestroyMutex != nullptr &&
                                   args.LockMutex != nullptr && args.UnlockMutex != nullptr;
    // The module takes no locks, so it cannot honour any request for them. A
    // partial set of mutex functions without CKF_OS_LOCKING_OK asks for none.
    if (allMutexFunctions || (args.flags & CKF_OS_LOCKING_OK) != 0) return CKR_CANT_LOCK;
    return CKR_OK;
}

}  // namespace

CK_RV module_initialize(CK_VOID_PTR pInitArgs) {
    if (moduleState.initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (pInitArgs != nullptr) {
        const auto& args = *static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
        if (CK_RV rv = check_initialize_args(args); rv != CKR_OK) return rv;
    }
    if (CK_RV rv = load_pin_setting(); rv != CKR_OK) return rv;
    moduleState.sessionOpen = false;
    moduleState.initialized = true;
    return CKR_OK;
}

CK_RV module_finalize(CK_VOID_PTR pReserved) {
    if (pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    moduleState.initialized = false;
    return CKR_OK;
}
