#pragma once

#include "cryptoki.h"

// open_session is C_OpenSession after its slot guard: it refuses a second
// session, a session without CKF_SERIAL_SESSION and a read/write session, in
// that order; otherwise it opens the one read-only session (handle 0) with
// the flags stored whole, ends any digest and search left from an earlier
// session, and writes 0 to phSession. A null phSession is refused with
// CKR_DATA_INVALID before anything changes.
[[nodiscard]] CK_RV open_session(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);

// close_session closes the session, whether or not one is open.
[[nodiscard]] CK_RV close_session();

// get_session_info copies the session's CK_SESSION_INFO to pInfo; a null
// pInfo is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_session_info(CK_SESSION_INFO_PTR pInfo);
