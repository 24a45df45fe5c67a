// The bridge's own entry points: initialisation and finalisation with their
// choice of lock, the function list, the wait for slot events, the session
// calls that work on the bridge's table, and the token information that
// counts its sessions. Each prints the token's trace line before it takes
// any lock.
#include "bridge/bridge_calls.h"
#include "bridge/bridge_fork.h"
#include "bridge/bridge_settings.h"
#include "bridge/bridge_slot_wait.h"

namespace {

constexpr CK_FUNCTION_LIST BridgeFunctionList = {
    {2, 10},
#define CK_FUNCTION(name, parameters, arguments) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

// The locking an initialisation asks for: the bridge always locks, with the
// application's mutex functions when it gave all four without
// CKF_OS_LOCKING_OK, with the OS's locks otherwise.
bool asks_for_application_mutexes(const CK_C_INITIALIZE_ARGS* args) {
    return args != nullptr && asks_for_locking(*args) && (args->flags & CKF_OS_LOCKING_OK) == 0;
}

// initialize_bridge is C_Initialize with every call shut out. A request the
// token refuses (a second initialisation, a reserved pointer, a PIN setting
// it cannot use) gets the token's answer; the host settings are read once
// the token has accepted the request; a bad setting or a failing
// CreateMutex leaves the bridge uninitialised again.
CK_RV initialize_bridge(CK_VOID_PTR pInitArgs) {
    TokenState& token = bridge_token();
    CK_RV rv = initialize_library(token, pInitArgs, LockingRequests::granted);
    if (rv != CKR_OK) return rv;
    watch_for_fork();
    forget_bridge_sessions();
    rv = bridge_read_settings();
    const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs);
    if (rv == CKR_OK && asks_for_application_mutexes(args)) {
        use_application_mutexes(*args);
        rv = create_mutex(token_lock());
        if (rv == CKR_OK) {
            set_lock_kind(LockKind::application);
        } else {
            forget_application_mutexes();
        }
    }
    if (rv != CKR_OK) (void)finalize_library(token, nullptr);
    return rv;
}

// drop_application_mutexes gives every lock back to the OS's kind.
void drop_application_mutexes() {
    if (current_lock_kind() != LockKind::application) return;
    drop_mutex(token_lock());
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) drop_mutex(session_at(i).lock);
    forget_application_mutexes();
    set_lock_kind(LockKind::os);
}

// finalize_bridge is C_Finalize with every call shut out: under the
// application's kind it takes the token's mutex first, as every call does,
// and a failing LockMutex is the answer.
CK_RV finalize_bridge(CK_VOID_PTR pReserved) {
    const bool application = current_lock_kind() == LockKind::application;
    if (application) {
        if (CK_RV rv = lock_application_mutex(token_lock()); rv != CKR_OK) return rv;
    }
    TokenState& token = bridge_token();
    CK_RV rv = token_initialized(token) ? finalize_library(token, pReserved) : CKR_CRYPTOKI_NOT_INITIALIZED;
    if (application) unlock_application_mutex(token_lock());
    if (rv != CKR_OK) return rv;
    forget_bridge_sessions();
    drop_application_mutexes();
    return CKR_OK;
}

// free_when_idle waits for a call under way on a session that
// C_CloseAllSessions closed, then frees its entry under the token lock. A
// lock that cannot be taken leaves the entry closing, out of use until
// C_Finalize.
void free_when_idle(BridgeSession& session) {
    HeldLock held;
    if (take_lock(session.lock, token_lock(), held) != CKR_OK) return;
    // Under the application's kind an entry without a mutex (a C_Finalize
    // and C_Initialize came between) is stood in for by the token lock.
    if (held.lock == &token_lock()) {
        free_closed_entry(session);
    } else {
        HeldLock inner;
        if (take_inner(held, token_lock(), inner) == CKR_OK) {
            free_closed_entry(session);
            give_back_inner(inner);
        }
    }
    give_back(held);
}

}  // namespace

CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    debug_trace("C_GetFunctionList()");
    return hand_out_list(BridgeFunctionList, ppFunctionList);
}

CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs) {
    debug_trace("C_Initialize()");
    lifecycle_lock();
    shut_out_calls();
    const CK_RV rv = initialize_bridge(pInitArgs);
    let_in_calls();
    lifecycle_unlock();
    return rv;
}

CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved) {
    debug_trace("C_Finalize()");
    lifecycle_lock();
    shut_out_calls();
    const CK_RV rv = finalize_bridge(pReserved);
    let_in_calls();
    if (rv == CKR_OK) release_waiters();
    lifecycle_unlock();
    return rv;
}

CK_RV CK_CALL C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    debug_trace("C_WaitForSlotEvent()");
    // The token's answer without waiting; a wait is the bridge's own, which
    // C_Finalize ends, and takes no lock of the calls.
    if ((flags & CKF_DONT_BLOCK) != 0) return served::C_WaitForSlotEvent(bridge_token(), flags, pSlot, pReserved);
    return wait_until_finalized();
}

CK_RV CK_CALL C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                            CK_SESSION_HANDLE_PTR phSession) {
    debug_trace("C_OpenSession()");
    return on_token(slotID, [&](TokenState&) {
        const BridgeSettings& settings = bridge_settings();
        // Under rw-sessions the token's rules judge the request as if it
        // asked for a read-only session; the session keeps its flags whole.
        const CK_FLAGS asked = settings.rwSessions ? flags & ~CKF_RW_SESSION : flags;
        if (CK_RV rv = check_session_request(asked, phSession); rv != CKR_OK) return rv;
        return open_bridge_session(flags, settings.plainLabels ? LabelForm::plain : LabelForm::stored, phSession);
    });
}

CK_RV CK_CALL C_CloseSession(CK_SESSION_HANDLE hSession) {
    debug_trace("C_CloseSession()");
    return on_session_and_token(hSession, [](TokenState&, BridgeSession& session) {
        close_bridge_session(session);
        return CKR_OK;
    });
}

// Every session closes at once, under the token lock, so that the call is
// one step between the calls on each session: a call after it finds its
// session closed, and a session opened meanwhile opens before it or after.
// A call under way on a session ends first, before its entry is free again.
CK_RV CK_CALL C_CloseAllSessions(CK_SLOT_ID slotID) {
    debug_trace("C_CloseAllSessions()");
    uint8_t closed[BRIDGE_MAX_SESSIONS];
    CK_ULONG count = 0;
    const CK_RV rv = on_token(slotID, [&](TokenState&) {
        count = close_every_bridge_session(closed);
        return CKR_OK;
    });
    for (CK_ULONG i = 0; i < count; ++i) free_when_idle(session_at(closed[i]));
    return rv;
}

CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    debug_trace("C_GetTokenInfo()");
    return on_token(slotID, [&](TokenState& token) {
        const CK_RV rv = served::C_GetTokenInfo(token, pInfo);
        if (rv != CKR_OK) return rv;
        pInfo->ulMaxSessionCount = BRIDGE_MAX_SESSIONS;
        // Without the setting the token's own read/write figures stand.
        if (bridge_settings().rwSessions) {
            pInfo->ulMaxRwSessionCount = BRIDGE_MAX_SESSIONS;
            pInfo->ulRwSessionCount = token.rwSessionCount.load(std::memory_order_relaxed);
        }
        return rv;
    });
}
