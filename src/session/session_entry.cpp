// Entry points of the session and the login.
#include "cryptoki.h"
#include "module/guards.h"
#include "module/trace.h"
#include "session/login.h"
#include "session/session.h"

CK_RV CK_CALL C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR, CK_ULONG) {
    // The trace precedes the guard, so a refused call leaves its trace request too. The text is a
    // fixed string and carries no PIN bytes.
    debug_trace("C_InitPIN()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return init_pin();
}

// Neither the old nor the new PIN is named or passed on: once the guard lets the call through,
// set_pin alone determines the answer.
CK_RV CK_CALL C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG) {
    debug_trace("C_SetPIN()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return set_pin();
}

CK_RV CK_CALL C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                            CK_SESSION_HANDLE_PTR phSession) {
    debug_trace("C_OpenSession()");
    // The slot is judged before the flags and phSession, so a wrong slot hides any fault in those.
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return open_session(flags, phSession);
}

CK_RV CK_CALL C_CloseSession(CK_SESSION_HANDLE hSession) {
    debug_trace("C_CloseSession()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return close_session();
}

// Takes a slot instead of a handle and so skips session_guard; a repeated call with no session
// open still reaches close_session, which accepts that.
CK_RV CK_CALL C_CloseAllSessions(CK_SLOT_ID slotID) {
    debug_trace("C_CloseAllSessions()");
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return close_session();
}

CK_RV CK_CALL C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    debug_trace("C_GetSessionInfo()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_session_info(pInfo);
}

CK_RV CK_CALL C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                      CK_ULONG ulPinLen) {
    debug_trace("C_Login()");
    // login receives no handle: after this check the one session is implied by moduleState.
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return login(userType, pPin, ulPinLen);
}

CK_RV CK_CALL C_Logout(CK_SESSION_HANDLE hSession) {
    debug_trace("C_Logout()");
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return logout();
}
