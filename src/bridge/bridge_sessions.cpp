#include "bridge/bridge_sessions.h"

#include "bridge/bridge_settings.h"
#include "frame/token_interface.h"

namespace {

struct BridgeSession {
    CK_SESSION_HANDLE handle;  // 0 while the entry is free
    CK_FLAGS flags;
    // The session's operation record while another session's is in the token.
    OperationState operation;
};

constinit BridgeSession sessions[BRIDGE_MAX_SESSIONS] = {};
constinit CK_ULONG openCount = 0;
constinit CK_ULONG rwCount = 0;
constinit CK_SESSION_HANDLE lastHandle = 0;
// Index of the session whose operation record is in the token, or
// BRIDGE_MAX_SESSIONS for none.
constinit CK_ULONG current = BRIDGE_MAX_SESSIONS;

// A token handle that names no session, for calls on unknown bridge handles.
constexpr CK_SESSION_HANDLE NO_SUCH_TOKEN_SESSION = 1;

CK_ULONG entry_of(CK_SESSION_HANDLE hSession) { return (hSession - 1) % BRIDGE_MAX_SESSIONS; }

BridgeSession* find_session(CK_SESSION_HANDLE hSession) {
    if (hSession == 0 || hSession > BRIDGE_HANDLE_LIMIT) return nullptr;
    BridgeSession& session = sessions[entry_of(hSession)];
    return session.handle == hSession ? &session : nullptr;
}

// Called with a free entry in the table, so it stops within
// BRIDGE_MAX_SESSIONS steps.
CK_SESSION_HANDLE next_free_handle() {
    CK_SESSION_HANDLE handle = lastHandle;
    do {
        handle = handle >= BRIDGE_HANDLE_LIMIT ? 1 : handle + 1;
    } while (sessions[entry_of(handle)].handle != 0);
    return handle;
}

// The switch moves records as they stand, without the trace lines of
// C_GetOperationState and C_SetOperationState and without their refusal of
// a record that has no digest under way: a session may have only a search
// to keep.
void switch_to(CK_ULONG index) {
    if (index == current) return;
    if (current < BRIDGE_MAX_SESSIONS) save_operation(sessions[current].operation);
    restore_operation(sessions[index].operation);
    current = index;
}

void drop_session(BridgeSession& session) {
    if ((session.flags & CKF_RW_SESSION) != 0) --rwCount;
    --openCount;
    session.handle = 0;
}

}  // namespace

CK_SESSION_HANDLE token_handle_for(CK_SESSION_HANDLE hSession) {
    if (find_session(hSession) == nullptr) return openCount == 0 ? 0 : NO_SUCH_TOKEN_SESSION;
    switch_to(entry_of(hSession));
    return 0;
}

CK_ULONG bridge_session_count() { return openCount; }

CK_ULONG bridge_rw_session_count() { return rwCount; }

CK_RV bridge_open_session(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                          CK_SESSION_HANDLE_PTR phSession) {
    const CK_FLAGS tokenFlags = bridge_settings().rwSessions ? flags & ~CKF_RW_SESSION : flags;
    CK_SESSION_HANDLE tokenSession = 0;
    const CK_RV rv = untraced::C_OpenSession(slotID, tokenFlags, pApplication, Notify,
                                             phSession == nullptr ? nullptr : &tokenSession);
    if (rv != CKR_OK && !(rv == CKR_SESSION_EXISTS && openCount > 0)) return rv;
    if (rv == CKR_SESSION_EXISTS) {
        // The token stops at its one session; the rest of its checks decide.
        if (CK_RV checked = check_session_request(tokenFlags, phSession); checked != CKR_OK) return checked;
        if (openCount == BRIDGE_MAX_SESSIONS) return CKR_SESSION_COUNT;
    }
    const CK_SESSION_HANDLE handle = next_free_handle();
    const CK_ULONG index = entry_of(handle);
    if (rv == CKR_OK) {
        // The token's own session: its record is the one the token just ended.
        current = index;
    } else {
        end_operations(sessions[index].operation);
        switch_to(index);
    }
    sessions[index].handle = handle;
    sessions[index].flags = flags;
    ++openCount;
    if ((flags & CKF_RW_SESSION) != 0) ++rwCount;
    lastHandle = handle;
    *phSession = handle;
    return CKR_OK;
}

CK_RV bridge_close_session(CK_SESSION_HANDLE hSession) {
    BridgeSession* session = find_session(hSession);
    if (session == nullptr || openCount == 1) {
        const CK_RV rv = untraced::C_CloseSession(token_handle_for(hSession));
        if (rv == CKR_OK) bridge_forget_sessions();
        return rv;
    }
    drop_session(*session);
    if (current == entry_of(hSession)) current = BRIDGE_MAX_SESSIONS;
    return CKR_OK;
}

CK_RV bridge_close_all_sessions(CK_SLOT_ID slotID) {
    const CK_RV rv = untraced::C_CloseAllSessions(slotID);
    if (rv == CKR_OK) bridge_forget_sessions();
    return rv;
}

CK_RV bridge_get_session_info(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    const CK_RV rv = untraced::C_GetSessionInfo(token_handle_for(hSession), pInfo);
    if (rv != CKR_OK) return rv;
    const CK_FLAGS flags = find_session(hSession)->flags;
    pInfo->flags = flags;
    if ((flags & CKF_RW_SESSION) != 0) {
        pInfo->state = pInfo->state == CKS_RO_USER_FUNCTIONS ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
    }
    return CKR_OK;
}

void bridge_forget_sessions() {
    for (BridgeSession& session : sessions) session.handle = 0;
    openCount = 0;
    rwCount = 0;
    current = BRIDGE_MAX_SESSIONS;
}
