// The bridge's own session calls, which open and close sessions in its
// table: each its own way (plainly_C_...) and its entry point.
#include "bridge/bridge_calls.h"
#include "bridge/bridge_harness_call.h"
#include "bridge/bridge_settings.h"

namespace {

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

[[gnu::noinline]] CK_RV plainly_C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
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

[[gnu::noinline]] CK_RV plainly_C_CloseSession(CK_SESSION_HANDLE hSession) {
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
[[gnu::noinline]] CK_RV plainly_C_CloseAllSessions(CK_SLOT_ID slotID) {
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

}  // namespace

ENTRY_POINT(C_OpenSession,
            (CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify, CK_SESSION_HANDLE_PTR phSession),
            (slotID, flags, pApplication, Notify, phSession))
ENTRY_POINT(C_CloseSession, (CK_SESSION_HANDLE hSession), (hSession))
ENTRY_POINT(C_CloseAllSessions, (CK_SLOT_ID slotID), (slotID))

