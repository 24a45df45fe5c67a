/*
 * Keeps the one session as a flag and an information block in moduleState: opening sets both,
 * closing clears just the flag, and a query copies the block out.
 */
#include "session/session.h"

#include "frame/module_state.h"

CK_RV check_session_request(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
    // The first failing test decides: flags of 0 with a null phSession give
    // CKR_SESSION_PARALLEL_NOT_SUPPORTED.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if ((flags & CKF_RW_SESSION) != 0) return CKR_TOKEN_WRITE_PROTECTED;
    if (phSession == nullptr) return CKR_DATA_INVALID;
    return CKR_OK;
}

CK_RV open_session(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
    if (moduleState.sessionOpen) return CKR_SESSION_EXISTS;
    if (CK_RV rv = check_session_request(flags, phSession); rv != CKR_OK) return rv;
    moduleState.sessionOpen = true;
    moduleState.sessionInfo.flags = flags;
    moduleState.sessionInfo.state = CKS_RO_PUBLIC_SESSION;
    // close_session leaves running operations alone, so without this step they would carry over
    // into the new session.
    end_operations(moduleState.operation);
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
