// TokenState: everything the token shares among its sessions, in one room.
// The token's module owns one (entry/module_records.h) and serves one caller
// at a time; the bridge owns its own and serves many threads, so every
// field says who may change it, and what a reader must hold to read it.
// Nothing of it survives an unload of the library.
#pragma once

#include <atomic>
#include <type_traits>

#include "cryptoki.h"
#include "state/pin_record.h"

struct TokenState {
    // Set by C_Initialize, cleared by C_Finalize (entry/library.h). The
    // bridge changes it only with every call shut out, so a call sees one
    // value from its start to its end; readers need no lock.
    std::atomic<bool> initialized;

    // Whether the normal user is logged in, for all sessions at once. Set
    // by a right PIN and cleared by C_Logout (session/login.h), cleared when
    // the first session opens (session/session.h). The bridge changes it
    // under its token lock; a call reads it once, at its start, without one.
    std::atomic<bool> userLoggedIn;

    // The user PIN and its retry counter (state/pin_record.h). The value is
    // the PIN setting, stored by C_Initialize (session/pin_setting.h); only
    // C_Login spends and restores tries. The bridge reads and changes it
    // under its token lock only. The counter survives C_Finalize.
    PinRecord userPin;

    // Open sessions, and those of them opened with CKF_RW_SESSION: changed
    // by the session calls (session/session.h) and forgotten by
    // C_Initialize. The bridge changes them under its token lock; a guard
    // may read the count without one.
    std::atomic<CK_ULONG> sessionCount;
    std::atomic<CK_ULONG> rwSessionCount;
};

static_assert(std::is_trivially_destructible_v<TokenState>);

// user_logged_in is the login state a call works with, read once.
[[nodiscard]] inline bool user_logged_in(const TokenState& token) {
    return token.userLoggedIn.load(std::memory_order_acquire);
}

// token_initialized tells whether C_Initialize has succeeded and C_Finalize
// not yet.
[[nodiscard]] inline bool token_initialized(const TokenState& token) {
    return token.initialized.load(std::memory_order_acquire);
}

// open_session_count is the number of open sessions.
[[nodiscard]] inline CK_ULONG open_session_count(const TokenState& token) {
    return token.sessionCount.load(std::memory_order_acquire);
}

// token_at_load is a TokenState as the library is loaded: not initialised,
// nobody logged in, no session, the PIN not yet read and all its tries left.
[[nodiscard]] constexpr TokenState token_at_load() {
    return {
        .initialized = false,
        .userLoggedIn = false,
        .userPin = {.value = {}, .triesLeft = PIN_RETRY_LIMIT},
        .sessionCount = 0,
        .rwSessionCount = 0,
    };
}
