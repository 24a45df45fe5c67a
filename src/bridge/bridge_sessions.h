// The bridge's sessions: up to BRIDGE_MAX_SESSIONS at once, from a fixed
// table, all served by the token's one session. They share its login state;
// each has an operation record of its own (digest and search), which the
// bridge puts into the token before serving a call of that session.
//
// Handles run from 1 to BRIDGE_HANDLE_LIMIT; handle h can only live in
// entry (h - 1) % BRIDGE_MAX_SESSIONS of the table. Each new session takes
// the next handle after the last one handed out whose entry is free, so a
// closed handle is handed out again only once the numbering has wrapped, at
// least BRIDGE_HANDLE_LIMIT - BRIDGE_MAX_SESSIONS sessions later: a host
// that keeps a stale handle gets CKR_SESSION_HANDLE_INVALID instead of
// reaching a newer session. The numbering goes on across C_Finalize and
// C_Initialize; only a new load of the library starts it again at 1.
#pragma once

#include "cryptoki.h"

constexpr CK_ULONG BRIDGE_MAX_SESSIONS = 256;
constexpr CK_SESSION_HANDLE BRIDGE_HANDLE_LIMIT = 65536;
static_assert(BRIDGE_HANDLE_LIMIT % BRIDGE_MAX_SESSIONS == 0);

// token_handle_for gives the token handle with which a call made on the
// bridge handle hSession is to be served: 0 after switching the token to
// that session's operation record, or a handle the token refuses with the
// code the call deserves (CKR_SESSION_CLOSED while no session is open,
// CKR_SESSION_HANDLE_INVALID for a handle that names none).
CK_SESSION_HANDLE token_handle_for(CK_SESSION_HANDLE hSession);

// bridge_session_count is the number of open bridge sessions, and
// bridge_rw_session_count the number of those opened with CKF_RW_SESSION.
CK_ULONG bridge_session_count();
CK_ULONG bridge_rw_session_count();

// bridge_open_session is C_OpenSession after its trace line: the first
// session is the token's own; a further one passes the token's checks of a
// session request, and beyond the bridge's limit is refused with
// CKR_SESSION_COUNT. Under the rw-sessions setting the token is asked for
// the session without CKF_RW_SESSION, and the bridge keeps the flags whole.
// A new session starts with no digest and no search.
[[nodiscard]] CK_RV bridge_open_session(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                        CK_NOTIFY Notify, CK_SESSION_HANDLE_PTR phSession);

// bridge_close_session is C_CloseSession after its trace line: closing the
// last session closes the token's session.
[[nodiscard]] CK_RV bridge_close_session(CK_SESSION_HANDLE hSession);

// bridge_close_all_sessions is C_CloseAllSessions after its trace line.
[[nodiscard]] CK_RV bridge_close_all_sessions(CK_SLOT_ID slotID);

// bridge_get_session_info is C_GetSessionInfo after its trace line: the
// token's answer with the session's own flags, and for a session opened
// with CKF_RW_SESSION the read/write state that matches the token's
// (CKS_RW_PUBLIC_SESSION, CKS_RW_USER_FUNCTIONS).
[[nodiscard]] CK_RV bridge_get_session_info(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);

// bridge_forget_sessions drops every bridge session; the token's own session
// is closed (or forgotten) by the caller. The numbering of handles goes on.
void bridge_forget_sessions();
