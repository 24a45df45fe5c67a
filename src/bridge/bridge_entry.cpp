// The bridge's own entry points: initialisation with locking, the function
// list, the session calls that know about several sessions, and the token
// information that counts them. Each prints the token's trace line before
// it takes any lock.
#include "bridge/bridge_fork.h"
#include "bridge/bridge_lock.h"
#include "bridge/bridge_sessions.h"
#include "bridge/bridge_settings.h"
#include "bridge/bridge_slot_wait.h"
#include "frame/token_interface.h"

namespace {

constexpr CK_FUNCTION_LIST BridgeFunctionList = {
    {2, 10},
#define CK_FUNCTION(name, parameters, arguments) name,
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

// initialize_token starts the token underneath, without locking when the
// application asked for locking: the bridge does the locking. A request the
// token refuses before it looks at locking (a second initialisation, a
// reserved pointer) is passed on unchanged, so the answer is the token's.
// The host settings are read once the token has accepted the request; a bad
// setting leaves the token uninitialised again.
CK_RV initialize_token(CK_VOID_PTR pInitArgs) {
    auto* args = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
    const bool locking = args != nullptr && args->pReserved == nullptr && asks_for_locking(*args);
    CK_RV rv = untraced::C_Initialize(locking ? nullptr : pInitArgs);
    if (rv != CKR_OK) return rv;
    watch_for_fork();
    bridge_forget_sessions();
    rv = bridge_read_settings();
    if (rv != CKR_OK) {
        (void)untraced::C_Finalize(nullptr);
        return rv;
    }
    if (locking && (args->flags & CKF_OS_LOCKING_OK) == 0) {
        rv = lock_use_application(*args);
        if (rv != CKR_OK) (void)untraced::C_Finalize(nullptr);
    }
    return rv;
}

}  // namespace

CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    debug_trace("C_GetFunctionList()");
    return hand_out_list(BridgeFunctionList, ppFunctionList);
}

CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs) {
    debug_trace("C_Initialize()");
    lifecycle_lock();
    const CK_RV rv = initialize_token(pInitArgs);
    lifecycle_unlock();
    return rv;
}

CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved) {
    debug_trace("C_Finalize()");
    lifecycle_lock();
    // The calls under way end first, under either kind of lock.
    const CK_RV rv = under_lock([&] {
        const CK_RV finalized = untraced::C_Finalize(pReserved);
        if (finalized == CKR_OK) bridge_forget_sessions();
        return finalized;
    });
    if (rv == CKR_OK) {
        lock_use_os();
        release_waiters();
    }
    lifecycle_unlock();
    return rv;
}

CK_RV CK_CALL C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved) {
    debug_trace("C_WaitForSlotEvent()");
    // The token's answer without waiting; a wait is the bridge's own, which
    // C_Finalize ends, and takes no lock of the calls.
    if ((flags & CKF_DONT_BLOCK) != 0) return untraced::C_WaitForSlotEvent(flags, pSlot, pReserved);
    return wait_until_finalized();
}

CK_RV CK_CALL C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                            CK_SESSION_HANDLE_PTR phSession) {
    debug_trace("C_OpenSession()");
    return under_lock([&] { return bridge_open_session(slotID, flags, pApplication, Notify, phSession); });
}

CK_RV CK_CALL C_CloseSession(CK_SESSION_HANDLE hSession) {
    debug_trace("C_CloseSession()");
    return under_lock([&] { return bridge_close_session(hSession); });
}

CK_RV CK_CALL C_CloseAllSessions(CK_SLOT_ID slotID) {
    debug_trace("C_CloseAllSessions()");
    return under_lock([&] { return bridge_close_all_sessions(slotID); });
}

CK_RV CK_CALL C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    debug_trace("C_GetSessionInfo()");
    return under_lock([&] { return bridge_get_session_info(hSession, pInfo); });
}

CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    debug_trace("C_GetTokenInfo()");
    return under_lock([&] {
        const CK_RV rv = untraced::C_GetTokenInfo(slotID, pInfo);
        if (rv == CKR_OK) {
            pInfo->ulMaxSessionCount = BRIDGE_MAX_SESSIONS;
            pInfo->ulSessionCount = bridge_session_count();
            // Without the setting the token's own read/write figures stand.
            if (bridge_settings().rwSessions) {
                pInfo->ulMaxRwSessionCount = BRIDGE_MAX_SESSIONS;
                pInfo->ulRwSessionCount = bridge_rw_session_count();
            }
        }
        return rv;
    });
}
