#include "session/session.h"

#include "module/module_state.h"

CK_RV open_session(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
    if (moduleState.sessionOpen) return CKR_SESSION_EXISTS;
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if ((flags & CKF_RW_SESSION) != 0) return CKR_TOKEN_WRITE_PROTECTED;
    if (phSession == nullptr) return CKR_DATA_INVALID;
    moduleState.sessionOpen = true;
    moduleState.sessionInfo.flags = flags;
    moduleState.sessionInfo.state = CKS_RO_PUBLIC_SESSION;
    moduleState.operation.activeOperations.set(0);
    moduleState.operation.foundCount.set(0);
    *phSession = 0;
    return CKR_OK;
}

CK_RV close_session() {
    moduleState.sessionOpen = false;
    return CKR_OK;
}

CK_RV get_session_info(CK_SESSION_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = moduleState.sessionInfo;
    return CKR_OK;
}
