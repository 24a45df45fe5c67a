#pragma once

#include "cryptoki.h"

// open_session is C_OpenSession after its slot guard: it refuses a second
// session with CKR_SESSION_EXISTS and then a request that
// check_session_request refuses; otherwise it opens the one read-only
// session (handle 0) with the flags stored whole, ends any digest and search
// left from an earlier session, and writes 0 to phSession.
[[nodiscard]] CK_RV open_session(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);

// check_session_request holds the token's rules for the session a request
// asks for: CKF_SERIAL_SESSION is required (CKR_SESSION_PARALLEL_NOT_SUPPORTED),
// the token is read-only (CKF_RW_SESSION: CKR_TOKEN_WRITE_PROTECTED), and a
// null phSession is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV check_session_request(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);

// close_session closes the session, whether or not one is open.
[[nodiscard]] CK_RV close_session();

// get_session_info copies the session's CK_SESSION_INFO to pInfo; a null
// pInfo is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_session_info(CK_SESSION_INFO_PTR pInfo);
