#include "bridge/bridge_sessions.h"

#include "frame/token_interface.h"

namespace {

struct BridgeSession {
    bool open;
    CK_FLAGS flags;
    // The session's operation record while another session's is in the token.
    OperationState operation;
};

constinit BridgeSession sessions[BRIDGE_MAX_SESSIONS] = {};
constinit CK_ULONG openCount = 0;
// Index of the session whose operation record is in the token, or
// BRIDGE_MAX_SESSIONS for none.
constinit CK_ULONG current = BRIDGE_MAX_SESSIONS;

// A token handle that names no session, for calls on unknown bridge handles.
constexpr CK_SESSION_HANDLE NO_SUCH_TOKEN_SESSION = 1;

bool names_open_session(CK_SESSION_HANDLE hSession) {
    return hSession >= 1 && hSession <= BRIDGE_MAX_SESSIONS && sessions[hSession - 1].open;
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

}  // namespace

CK_SESSION_HANDLE token_handle_for(CK_SESSION_HANDLE hSession) {
    if (!names_open_session(hSession)) return openCount == 0 ? 0 : NO_SUCH_TOKEN_SESSION;
    switch_to(hSession - 1);
    return 0;
}

CK_ULONG bridge_session_count() { return openCount; }

CK_FLAGS bridge_session_flags(CK_SESSION_HANDLE hSession) { return sessions[hSession - 1].flags; }

CK_RV bridge_open_session(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                          CK_SESSION_HANDLE_PTR phSession) {
    CK_SESSION_HANDLE tokenSession = 0;
    const CK_RV rv =
        untraced::C_OpenSession(slotID, flags, pApplication, Notify, phSession == nullptr ? nullptr : &tokenSession);
    if (rv != CKR_OK && !(rv == CKR_SESSION_EXISTS && openCount > 0)) return rv;
    if (rv == CKR_SESSION_EXISTS) {
        // The token stops at its one session; the rest of its checks decide.
        if (CK_RV checked = check_session_request(flags, phSession); checked != CKR_OK) return checked;
        if (openCount == BRIDGE_MAX_SESSIONS) return CKR_SESSION_COUNT;
    }
    CK_ULONG index = 0;
    while (sessions[index].open) ++index;
    if (rv == CKR_OK) {
        // The token's own session: its record is the one the token just ended.
        current = index;
    } else {
        end_operations(sessions[index].operation);
        switch_to(index);
    }
    sessions[index].open = true;
    sessions[index].flags = flags;
    ++openCount;
    *phSession = index + 1;
    return CKR_OK;
}

CK_RV bridge_close_session(CK_SESSION_HANDLE hSession) {
    if (!names_open_session(hSession) || openCount == 1) {
        const CK_RV rv = untraced::C_CloseSession(token_handle_for(hSession));
        if (rv == CKR_OK) bridge_forget_sessions();
        return rv;
    }
    sessions[hSession - 1].open = false;
    --openCount;
    if (current == hSession - 1) current = BRIDGE_MAX_SESSIONS;
    return CKR_OK;
}

void bridge_forget_sessions() {
    for (BridgeSession& session : sessions) session.open = false;
    openCount = 0;
    current = BRIDGE_MAX_SESSIONS;
}
