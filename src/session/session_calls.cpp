// The session and login calls from their guard on.
#include "session/login.h"
#include "session/session.h"
#include "state/served_calls.h"

CK_RV served::C_InitPIN(TokenState&, SessionRecord&, CK_UTF8CHAR_PTR, CK_ULONG) { return init_pin(); }

CK_RV served::C_SetPIN(TokenState&, SessionRecord&, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG) {
    return set_pin();
}

// The token's own rule of one session at a time, handle 0; the bridge opens
// sessions of its own with open_session_record.
CK_RV served::C_OpenSession(TokenState& token, SessionRecord& session, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                            CK_SESSION_HANDLE_PTR phSession) {
    if (open_session_count(token) != 0) return CKR_SESSION_EXISTS;
    if (CK_RV rv = check_session_request(flags, phSession); rv != CKR_OK) return rv;
    open_session_record(token, session, flags, LabelForm::stored);
    *phSession = 0;
    return CKR_OK;
}

CK_RV served::C_CloseSession(TokenState& token, SessionRecord& session) {
    close_session_record(token, session);
    return CKR_OK;
}

CK_RV served::C_CloseAllSessions(TokenState& token) {
    close_every_session(token);
    return CKR_OK;
}

CK_RV served::C_GetSessionInfo(TokenState& token, SessionRecord& session, CK_SESSION_INFO_PTR pInfo) {
    return get_session_info(token, session, pInfo);
}

CK_RV served::C_Login(TokenState& token, SessionRecord&, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                      CK_ULONG ulPinLen) {
    return login(token, userType, pPin, ulPinLen);
}

CK_RV served::C_Logout(TokenState& token, SessionRecord&) { return logout(token); }
