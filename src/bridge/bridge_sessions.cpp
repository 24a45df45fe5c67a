#include "bridge/bridge_sessions.h"

#include <cstdint>

#include "bridge/bridge_room.h"

static_assert(BRIDGE_MAX_SESSIONS <= 256, "an entry's index is kept in a byte");

// Every lock free, every entry without a session.
constinit BridgeSession bridgeSessions[BRIDGE_MAX_SESSIONS] = {};
constinit std::atomic<uint8_t> entryOfHandle[BRIDGE_HANDLE_LIMIT + 1] = {};

namespace {

// The free entries, as a stack, and the last handle handed out: under the
// token lock.
struct FreeEntries {
    uint8_t indexes[BRIDGE_MAX_SESSIONS];
    CK_ULONG count;
};
constexpr FreeEntries all_free() {
    FreeEntries free{};
    // Entry 0 is at the top, so the first sessions take the first entries.
    for (CK_ULONG i = 0; i < BRIDGE_MAX_SESSIONS; ++i) {
        free.indexes[i] = static_cast<uint8_t>(BRIDGE_MAX_SESSIONS - 1 - i);
    }
    free.count = BRIDGE_MAX_SESSIONS;
    return free;
}
constinit FreeEntries freeEntries = all_free();
constinit CK_SESSION_HANDLE lastHandle = 0;

CK_ULONG index_of(const BridgeSession& session) { return static_cast<CK_ULONG>(&session - bridgeSessions); }

bool in_use(CK_SESSION_HANDLE handle) {
    return serves(bridgeSessions[entryOfHandle[handle].load(std::memory_order_relaxed)], handle);
}

// Called with a free entry, so at most BRIDGE_MAX_SESSIONS - 1 handles are
// in use and it stops within BRIDGE_MAX_SESSIONS steps.
CK_SESSION_HANDLE next_handle() {
    CK_SESSION_HANDLE handle = lastHandle;
    do {
        handle = handle >= BRIDGE_HANDLE_LIMIT ? 1 : handle + 1;
    } while (in_use(handle));
    return handle;
}

}  // namespace

CK_RV open_bridge_session(CK_FLAGS flags, LabelForm form, CK_SESSION_HANDLE_PTR phSession) {
    if (freeEntries.count == 0) return CKR_SESSION_COUNT;
    BridgeSession& session = bridgeSessions[freeEntries.indexes[freeEntries.count - 1]];
    if (current_lock_kind() == LockKind::application && !session.lock.hasMutex.load(std::memory_order_relaxed)) {
        if (CK_RV rv = create_mutex(session.lock); rv != CKR_OK) return rv;
    }
    --freeEntries.count;
    const CK_SESSION_HANDLE handle = next_handle();
    lastHandle = handle;
    open_session_record(bridge_token(), session.record, flags, form);
    entryOfHandle[handle].store(static_cast<uint8_t>(index_of(session)), std::memory_order_relaxed);
    session.handle.store(handle, std::memory_order_release);
    *phSession = handle;
    return CKR_OK;
}

void close_bridge_session(BridgeSession& session) {
    session.handle.store(0, std::memory_order_release);
    close_session_record(bridge_token(), session.record);
    freeEntries.indexes[freeEntries.count++] = static_cast<uint8_t>(index_of(session));
}

CK_ULONG close_every_bridge_session(uint8_t closed[BRIDGE_MAX_SESSIONS]) {
    CK_ULONG count = 0;
    for (BridgeSession& session : bridgeSessions) {
        if (session.handle.load(std::memory_order_relaxed) == 0) continue;
        session.handle.store(0, std::memory_order_release);
        session.closing = true;
        closed[count++] = static_cast<uint8_t>(index_of(session));
    }
    close_every_session(bridge_token());
    return count;
}

void free_closed_entry(BridgeSession& session) {
    if (!session.closing) return;
    session.closing = false;
    freeEntries.indexes[freeEntries.count++] = static_cast<uint8_t>(index_of(session));
}

void forget_bridge_sessions() {
    for (BridgeSession& session : bridgeSessions) {
        session.handle.store(0, std::memory_order_relaxed);
        session.closing = false;
    }
    freeEntries = all_free();
    close_every_session(bridge_token());
}
