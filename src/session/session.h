// Sessions: opening and closing a session's record, and what it shows of
// itself. The token's module has one session, handle 0; the bridge many,
// each with a record of its own. Both count them in the token's shared
// state, where the login state that all sessions share lives too.
#pragma once

#include "cryptoki.h"
#include "state/session_record.h"
#include "state/token_state.h"

// check_session_request holds the token's rules for the session a request
// asks for: CKF_SERIAL_SESSION is required (CKR_SESSION_PARALLEL_NOT_SUPPORTED),
// the token is read-only (CKF_RW_SESSION: CKR_TOKEN_WRITE_PROTECTED), and a
// null phSession is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV check_session_request(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);

// open_session_record starts a session in `session`, after its request has
// passed: the flags are stored whole, labels shown in `form`, any digest and
// search the record held are ended, and the session counts, among the
// read/write ones when flags hold CKF_RW_SESSION. The token's first session
// starts with nobody logged in.
void open_session_record(TokenState& token, SessionRecord& session, CK_FLAGS flags, LabelForm form);

// close_session_record takes an open session out of the counts; the record
// keeps its bytes. close_every_session takes every session out.
void close_session_record(TokenState& token, const SessionRecord& session);
void close_every_session(TokenState& token);

// get_session_info writes the session's CK_SESSION_INFO to pInfo: slot 0,
// the session's flags, no device error, and the state of the login that all
// sessions share, read/write for a session opened with CKF_RW_SESSION
// (CKS_RO_PUBLIC_SESSION, CKS_RO_USER_FUNCTIONS, CKS_RW_PUBLIC_SESSION,
// CKS_RW_USER_FUNCTIONS). A null pInfo is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_session_info(const TokenState& token, const SessionRecord& session, CK_SESSION_INFO_PTR pInfo);
