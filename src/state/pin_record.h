// PinRecord: the user PIN and its retry counter, and every rule of the
// counter. The record lives in TokenState (state/token_state.h); only the
// login (session/login.cpp) spends and restores tries, and the token
// information shows the counter through pin_state_flags.
#pragma once

#include <cstdint>

#include "cryptoki.h"

constexpr uint32_t PIN_MAX_LEN = 32;
constexpr uint32_t PIN_MIN_LEN = 4;
// The tries a PIN has when the library is loaded, and again after a right
// PIN; nothing else gives tries back.
constexpr int32_t PIN_RETRY_LIMIT = 3;

// A PIN's bytes from the first on, zero after the PIN, and the login
// attempts left before it locks.
struct PinRecord {
    uint8_t value[PIN_MAX_LEN];
    int32_t triesLeft;
};

// pin_locked tells whether the PIN has no tries left.
[[nodiscard]] constexpr bool pin_locked(const PinRecord& pin) { return pin.triesLeft <= 0; }

// spend_try takes one try before a PIN is compared, so that an attempt that
// fails in any way, or never returns, has already been counted.
constexpr void spend_try(PinRecord& pin) { pin.triesLeft -= 1; }

// restore_tries gives a right PIN all its tries back.
constexpr void restore_tries(PinRecord& pin) { pin.triesLeft = PIN_RETRY_LIMIT; }

// pin_state_flags is what C_GetTokenInfo shows of the counter: count low
// below the full tries, final try at one left, locked at none. A locked PIN
// shows the count-low bit too, never the final-try bit.
[[nodiscard]] constexpr CK_FLAGS pin_state_flags(const PinRecord& pin) {
    CK_FLAGS flags = 0;
    if (pin.triesLeft < PIN_RETRY_LIMIT) flags |= CKF_USER_PIN_COUNT_LOW;
    if (pin.triesLeft == 1) flags |= CKF_USER_PIN_FINAL_TRY;
    if (pin.triesLeft <= 0) flags |= CKF_USER_PIN_LOCKED;
    return flags;
}
