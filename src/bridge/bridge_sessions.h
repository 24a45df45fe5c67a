// The bridge's sessions: up to BRIDGE_MAX_SESSIONS read-only sessions with
// handles 1 and up, all served by the token's one session. They share its
// login state; each has an operation record of its own (digest and search),
// which the bridge puts into the token before serving a call of that
// session.
#pragma once

#include "cryptoki.h"

constexpr CK_ULONG BRIDGE_MAX_SESSIONS = 16;

// token_handle_for gives the token handle with which a call made on the
// bridge handle hSession is to be served: 0 after switching the token to
// that session's operation record, or a handle the token refuses with the
// code the call deserves (CKR_SESSION_CLOSED while no session is open,
// CKR_SESSION_HANDLE_INVALID for a handle that names none).
CK_SESSION_HANDLE token_handle_for(CK_SESSION_HANDLE hSession);

// bridge_session_count is the number of open bridge sessions.
CK_ULONG bridge_session_count();

// bridge_session_flags gives the flags hSession was opened with; hSession
// must name an open session.
CK_FLAGS bridge_session_flags(CK_SESSION_HANDLE hSession);

// bridge_open_session is C_OpenSession after its trace line: the first
// session is the token's own; a further one passes the token's checks of a
// session request, and beyond the bridge's limit is refused with
// CKR_SESSION_COUNT. It starts with no digest and no search.
[[nodiscard]] CK_RV bridge_open_session(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                        CK_NOTIFY Notify, CK_SESSION_HANDLE_PTR phSession);

// bridge_close_session is C_CloseSession after its trace line: closing the
// last session closes the token's session.
[[nodiscard]] CK_RV bridge_close_session(CK_SESSION_HANDLE hSession);

// bridge_forget_sessions drops every bridge session; the token's own session
// is closed (or forgotten) by the caller.
void bridge_forget_sessions();
