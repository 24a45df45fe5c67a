#include "session/session.h"

CK_RV check_session_request(CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession) {
    // The first failing test decides: flags of 0 with a null phSession give
    // CKR_SESSION_PARALLEL_NOT_SUPPORTED.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if ((flags & CKF_RW_SESSION) != 0) return CKR_TOKEN_WRITE_PROTECTED;
    if (phSession == nullptr) return CKR_DATA_INVALID;
    return CKR_OK;
}

void open_session_record(TokenState& token, SessionRecord& session, CK_FLAGS flags, LabelForm form) {
    session.flags = flags;
    session.labelForm = form;
    end_operations(session.operation);
    if (token.sessionCount.load(std::memory_order_relaxed) == 0) {
        token.userLoggedIn.store(false, std::memory_order_release);
    }
    token.sessionCount.fetch_add(1, std::memory_order_release);
    if ((flags & CKF_RW_SESSION) != 0) token.rwSessionCount.fetch_add(1, std::memory_order_relaxed);
}

void close_session_record(TokenState& token, const SessionRecord& session) {
    if ((session.flags & CKF_RW_SESSION) != 0) token.rwSessionCount.fetch_sub(1, std::memory_order_relaxed);
    token.sessionCount.fetch_sub(1, std::memory_order_release);
}

void close_every_session(TokenState& token) {
    token.rwSessionCount.store(0, std::memory_order_relaxed);
    token.sessionCount.store(0, std::memory_order_release);
}

CK_RV get_session_info(const TokenState& token, const SessionRecord& session, CK_SESSION_INFO_PTR pInfo) {
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    const bool user = user_logged_in(token);
    const bool readWrite = (session.flags & CKF_RW_SESSION) != 0;
    CK_SESSION_INFO info{};
    info.slotID = 0;
    info.state = readWrite ? (user ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION)
                           : (user ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION);
    info.flags = session.flags;
    info.ulDeviceError = 0;
    *pInfo = info;
    return CKR_OK;
}
