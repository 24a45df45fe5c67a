// How the bridge serves a call: which lock it takes, which guard it runs on
// its own records, and which records it gives to the call the token serves.
// One function for each route of state/call_routes.h:
//
//   on_library   the module guard; reads nothing a lock guards
//   on_slot      the slot guard; likewise
//   on_token     the slot guard, under the token lock: the call reads or
//                changes the counts or the PIN's counter
//   on_session   the session guard, under the session's own lock: calls on
//                different sessions run at the same time
//   on_session_and_token  the same, then the token lock too: the call
//                changes the state all sessions share (C_Login, C_Logout)
//
// Each answers the lock's error when a LockMutex of the application fails,
// and then runs nothing. shut_out_calls and let_in_calls order
// C_Initialize, C_Finalize and a fork against every call, waiting ones
// included.
#pragma once

#include "bridge/bridge_room.h"
#include "bridge/bridge_sessions.h"

// The session guard on the bridge's table, with the session's lock held:
// CKR_CRYPTOKI_NOT_INITIALIZED, then CKR_SESSION_CLOSED while no session is
// open, then CKR_SESSION_HANDLE_INVALID for a handle that names none.
[[nodiscard]] inline CK_RV bridge_session_guard(const BridgeSession* session, CK_SESSION_HANDLE hSession) {
    const TokenState& token = bridge_token();
    if (!token_initialized(token)) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (session != nullptr && serves(*session, hSession)) return CKR_OK;
    return open_session_count(token) == 0 ? CKR_SESSION_CLOSED : CKR_SESSION_HANDLE_INVALID;
}

[[nodiscard]] inline CK_RV bridge_slot_guard(CK_SLOT_ID slotID) {
    if (!token_initialized(bridge_token())) return CKR_CRYPTOKI_NOT_INITIALIZED;
    return slotID == 0 ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// read_under_guard runs `guard`, then `work` with the token's state, for a
// call that reads nothing a lock guards.
template <typename Guard, typename Work>
CK_RV read_under_guard(Guard guard, Work work) {
    HeldLock held;
    if (CK_RV rv = take_for_reading(token_lock(), held); rv != CKR_OK) return rv;
    CK_RV rv = guard();
    if (rv == CKR_OK) rv = work(bridge_token());
    give_back(held);
    return rv;
}

template <typename Work>
CK_RV on_library(Work work) {
    return read_under_guard(
        [] { return token_initialized(bridge_token()) ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED; }, work);
}

template <typename Work>
CK_RV on_slot(CK_SLOT_ID slotID, Work work) {
    return read_under_guard([slotID] { return bridge_slot_guard(slotID); }, work);
}

template <typename Work>
CK_RV on_token(CK_SLOT_ID slotID, Work work) {
    HeldLock held;
    if (CK_RV rv = take_lock(token_lock(), token_lock(), held); rv != CKR_OK) return rv;
    CK_RV rv = bridge_slot_guard(slotID);
    if (rv == CKR_OK) rv = work(bridge_token());
    give_back(held);
    return rv;
}

// with_session_locked takes the lock of the session that hSession names and
// runs its guard, then `work` with the token's state, the session's entry
// and the lock held. A handle that no entry can hold is answered under the
// token lock, so that under the application's kind every call is made under
// one of its mutexes.
template <typename Work>
CK_RV with_session_locked(CK_SESSION_HANDLE hSession, Work work) {
    BridgeSession* session = session_for(hSession);
    HeldLock held;
    if (CK_RV rv = take_lock(session != nullptr ? session->lock : token_lock(), token_lock(), held); rv != CKR_OK) {
        return rv;
    }
    CK_RV rv = bridge_session_guard(session, hSession);
    if (rv == CKR_OK) rv = work(bridge_token(), *session, held);
    give_back(held);
    return rv;
}

// `work` is given the token's state and the session's entry.
template <typename Work>
CK_RV on_session(CK_SESSION_HANDLE hSession, Work work) {
    return with_session_locked(hSession, [&](TokenState& token, BridgeSession& session, const HeldLock&) {
        return work(token, session);
    });
}

// A session that passed its guard holds a lock of its own, never the token
// lock in its place, so the token lock is taken once; the guard runs again
// under it, since C_CloseAllSessions closes sessions under the token lock.
template <typename Work>
CK_RV on_session_and_token(CK_SESSION_HANDLE hSession, Work work) {
    return with_session_locked(hSession, [&](TokenState& token, BridgeSession& session, const HeldLock& held) {
        HeldLock inner;
        if (CK_RV rv = take_inner(held, token_lock(), inner); rv != CKR_OK) return rv;
        // C_CloseAllSessions closes sessions under the token lock alone.
        CK_RV rv = bridge_session_guard(&session, hSession);
        if (rv == CKR_OK) rv = work(token, session);
        give_back_inner(inner);
        return rv;
    });
}

// shut_out_calls waits until no call holds or waits inside a lock, and keeps
// every new call out until let_in_calls: it closes the gate, then takes the
// own lock of every session and then the token's, in the order calls take
// them. C_Initialize, C_Finalize and a fork run between the two, under the
// lifecycle lock. let_in_calls_in_child lets the calls in in a forked
// child, whose one thread holds every lock, and frees them of the tickets
// of the parent's other threads.
void shut_out_calls();
void let_in_calls();
void let_in_calls_in_child();
