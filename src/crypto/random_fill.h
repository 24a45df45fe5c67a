// The bulk of C_GenerateRandom: many generator steps at once.
#pragma once

#include <cstdint>

#include "cryptoki.h"

// Bytes that rng_fill_groups writes per group.
constexpr uint32_t RNG_GROUP_SIZE = 32;

// The generator's step, state -> multiplier * state + increment modulo 2^32.
struct RngStep {
    uint32_t multiplier;
    uint32_t increment;

    [[nodiscard]] constexpr uint32_t apply(uint32_t state) const { return multiplier * state + increment; }
};

constexpr RngStep RNG_STEP = {214013, 2531011};

// rng_fill_groups writes groups * RNG_GROUP_SIZE bytes at out as the
// generator delivers them from state: byte i is bits 16 to 23 of the state
// after i + 1 steps. It returns the state after the last byte.
[[nodiscard]] uint32_t rng_fill_groups(uint8_t* out, CK_ULONG groups, uint32_t state);
