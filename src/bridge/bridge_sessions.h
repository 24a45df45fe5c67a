// The bridge's sessions: up to BRIDGE_MAX_SESSIONS at once, from a fixed
// table, each with a record of its own and a lock of its own, so that calls
// on different sessions run at the same time and calls on one session one
// after the other. They share the token's login state and PIN
// (bridge_room.h).
//
// Handles run from 1 to BRIDGE_HANDLE_LIMIT. The table is keyed by the whole
// handle: each new session takes the next handle after the last one handed
// out that no open session has, wrapping from the limit to 1, in whatever
// entry is free. So a closed handle is handed out again only once the
// numbering has come round, after at least BRIDGE_HANDLE_LIMIT -
// BRIDGE_MAX_SESSIONS other sessions have been opened: a host that keeps a
// stale handle gets CKR_SESSION_HANDLE_INVALID instead of reaching a newer
// session. The numbering goes on across C_Finalize and C_Initialize; only a
// new load of the library starts it again at 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "bridge/bridge_locks.h"
#include "entry/token_interface.h"

constexpr CK_ULONG BRIDGE_MAX_SESSIONS = 256;
constexpr CK_SESSION_HANDLE BRIDGE_HANDLE_LIMIT = 65536;

// One entry of the table. Its own cache lines, so that calls on different
// sessions do not pull each other's lines from core to core.
struct alignas(64) BridgeSession {
    BridgeLock lock;
    // The handle of the session that lives here, 0 while none does. Set
    // under the token lock once the record is ready, cleared under the
    // entry's lock; a call reads it under the entry's lock.
    std::atomic<CK_SESSION_HANDLE> handle;
    // Closed by C_CloseAllSessions and not yet free again: the entry goes
    // back to the free ones once a call that was under way on it has ended.
    // Under the token lock.
    bool closing;
    SessionRecord record;
};

// The table, and the entry of every handle that has been handed out, or
// whatever entry it last had: a call checks under that entry's lock whether
// the handle still lives there. The entries of handles are written under
// the token lock and read by any call.
extern BridgeSession bridgeSessions[BRIDGE_MAX_SESSIONS];
extern std::atomic<uint8_t> entryOfHandle[BRIDGE_HANDLE_LIMIT + 1];

// session_for gives the entry in which the session of hSession would live,
// or null for a handle outside 1 to BRIDGE_HANDLE_LIMIT. Whether that
// session is open is for the caller to ask under the entry's lock
// (serves).
[[nodiscard]] inline BridgeSession* session_for(CK_SESSION_HANDLE hSession) {
    if (hSession == 0 || hSession > BRIDGE_HANDLE_LIMIT) return nullptr;
    return &bridgeSessions[entryOfHandle[hSession].load(std::memory_order_relaxed)];
}

// serves tells whether hSession is the session open in `session`.
[[nodiscard]] inline bool serves(const BridgeSession& session, CK_SESSION_HANDLE hSession) {
    return session.handle.load(std::memory_order_acquire) == hSession;
}

// session_at is the entry at `index`, 0 to BRIDGE_MAX_SESSIONS - 1.
[[nodiscard]] inline BridgeSession& session_at(CK_ULONG index) { return bridgeSessions[index]; }

// open_bridge_session opens a session with the token lock held: in a free
// entry, with the next handle, which it stores at phSession. It answers
// CKR_SESSION_COUNT when every entry is taken and, under the application's
// kind of lock, the error of its CreateMutex when the entry needs a mutex
// and cannot get one; then nothing changes.
[[nodiscard]] CK_RV open_bridge_session(CK_FLAGS flags, LabelForm form, CK_SESSION_HANDLE_PTR phSession);

// close_bridge_session closes the session open in `session`, with the
// entry's lock and the token lock held.
void close_bridge_session(BridgeSession& session);

// close_every_bridge_session closes every open session at once, with the
// token lock held, and writes the indexes of their entries to `closed`,
// giving their number: each is closing, and calls on its handle find no
// session, but its entry is not free until free_closed_entry has run on it
// with the entry's lock and the token lock held, after any call that was
// under way on it has ended. free_closed_entry leaves an entry that is no
// longer closing alone (C_Finalize freed it meanwhile).
CK_ULONG close_every_bridge_session(uint8_t closed[BRIDGE_MAX_SESSIONS]);
void free_closed_entry(BridgeSession& session);

// forget_bridge_sessions drops every session, with every call shut out.
// The numbering of handles goes on.
void forget_bridge_sessions();
