#include "bridge/bridge_sessions.h"

#include "module/function_list.h"
#include "module/module_state.h"
#include "module/trace.h"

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
constexpr CK_SESSION_HANDLE NoSuchTokenSession = 1;

bool names_open_session(CK_SESSION_HANDLE hSession) {
    return hSession >= 1 && hSession <= BRIDGE_MAX_SESSIONS && sessions[hSession - 1].open;
}

// The swap copies the record byte for byte, which is what a save with
// C_GetOperationState and a restore with C_SetOperationState would do, but
// without their trace lines and without their refusal of a record that has
// no digest under way: a session may have only a search to keep.
void switch_to(CK_ULONG index) {
    if (index == current) return;
    if (current < BRIDGE_MAX_SESSIONS) sessions[current].operation = moduleState.operation;
    moduleState.operation = sessions[index].operation;
    current = index;
}

}  // namespace

CK_FUNCTION_LIST_PTR token_functions() {
    CK_FUNCTION_LIST_PTR list = nullptr;
    (void)get_function_list(&list);
    return list;
}

CK_SESSION_HANDLE token_handle_for(CK_SESSION_HANDLE hSession) {
    if (!names_open_session(hSession)) return openCount == 0 ? 0 : NoSuchTokenSession;
    switch_to(hSession - 1);
    return 0;
}

CK_ULONG bridge_session_count() { return openCount; }

CK_FLAGS bridge_session_flags(CK_SESSION_HANDLE hSession) { return sessions[hSession - 1].flags; }

CK_RV bridge_open_session(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                          CK_SESSION_HANDLE_PTR phSession) {
    CK_SESSION_HANDLE tokenSession = 0;
    const CK_RV rv = token_functions()->C_OpenSession(slotID, flags, pApplication, Notify,
                                                      phSession == nullptr ? nullptr : &tokenSession);
    if (rv != CKR_OK && !(rv == CKR_SESSION_EXISTS && openCount > 0)) return rv;
    if (rv == CKR_SESSION_EXISTS) {
        // The token has stopped at its one session; check the rest as it would.
        if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
        if ((flags & CKF_RW_SESSION) != 0) return CKR_TOKEN_WRITE_PROTECTED;
        if (phSession == nullptr) return CKR_DATA_INVALID;
        if (openCount == BRIDGE_MAX_SESSIONS) return CKR_SESSION_COUNT;
    }
    CK_ULONG index = 0;
    while (sessions[index].open) ++index;
    if (rv == CKR_OK) {
        // The token's own session: its record is the one the token just cleared.
        current = index;
    } else {
        switch_to(index);
        moduleState.operation.activeOperations.set(0);
        moduleState.operation.foundCount.set(0);
    }
    sessions[index].open = true;
    sessions[index].flags = flags;
    ++openCount;
    *phSession = index + 1;
    return CKR_OK;
}

CK_RV bridge_close_session(CK_SESSION_HANDLE hSession) {
    if (!names_open_session(hSession) || openCount == 1) {
        const CK_RV rv = token_functions()->C_CloseSession(token_handle_for(hSession));
        if (rv == CKR_OK) bridge_forget_sessions();
        return rv;
    }
    debug_trace("C_CloseSession()");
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
