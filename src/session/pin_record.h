#pragma once

#include <cstdint>

constexpr uint32_t PIN_MAX_LEN = 32;
constexpr uint32_t PIN_MIN_LEN = 4;
constexpr int32_t PIN_RETRY_LIMIT = 3;

// PinRecord: a PIN's bytes from the first on, zero after the PIN, and the
// login attempts left before it locks.
struct PinRecord {
    uint8_t value[PIN_MAX_LEN];
    int32_t triesLeft;
};
