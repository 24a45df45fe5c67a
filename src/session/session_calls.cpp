// The session and login calls after their trace line.
#include "frame/guards.h"
#include "frame/untraced_calls.h"
#include "session/login.h"
#include "session/session.h"

// The PIN and its length are unnamed because init_pin takes no arguments: the answer cannot depend
// on them.
CK_RV untraced::C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR, CK_ULONG) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return init_pin();
}

CK_RV untraced::C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return set_pin();
}

// The application pointer and the notification callback are dropped here, so open_session has no
// means of calling back.
CK_RV untraced::C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                            CK_SESSION_HANDLE_PTR phSession) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return open_session(flags, phSession);
}

CK_RV untraced::C_CloseSession(CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return close_session();
}

// Guarded by the slot, as there is no handle to check. With one session at most, closing all of
// them is the same work as closing one.
CK_RV untraced::C_CloseAllSessions(CK_SLOT_ID slotID) {
    if (CK_RV rv = slot_guard(slotID); rv != CKR_OK) return rv;
    return close_session();
}

CK_RV untraced::C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    // A refused handle is answered before pInfo is examined, so the guard's code wins over
    // CKR_DATA_INVALID for a null pInfo.
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return get_session_info(pInfo);
}

CK_RV untraced::C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                      CK_ULONG ulPinLen) {
    // The guard comes first so that a call it refuses does not reach the handling of the PIN in
    // login.
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return login(userType, pPin, ulPinLen);
}

CK_RV untraced::C_Logout(CK_SESSION_HANDLE hSession) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return logout();
}
