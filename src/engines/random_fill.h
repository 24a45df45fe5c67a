// The bulk of C_GenerateRandom: many generator steps at once.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes that rng_fill_groups writes per group.
constexpr uint32_t RNG_GROUP_SIZE = 32;

// The generator's step, state -> multiplier * state + increment modulo 2^32.
struct RngStep {
    uint32_t multiplier;
    uint32_t increment;

    [[nodiscard]] constexpr uint32_t apply(uint32_t state) const { return multiplier * state + increment; }
};

constexpr RngStep RNG_STEP = {214013, 2531011};

// rng_steps is k steps taken at once.
constexpr RngStep rng_steps(uint32_t k) {
    RngStep s = {1, 0};
    for (uint32_t i = 0; i < k; ++i) s = {RNG_STEP.multiplier * s.multiplier, RNG_STEP.apply(s.increment)};
    return s;
}

// rng_fill_groups writes groups * RNG_GROUP_SIZE bytes at out as the
// generator delivers them from state: byte i is bits 16 to 23 of the state
// after i + 1 steps. It returns the state after the last byte. It runs the
// fastest filler the CPU has, chosen at its first call.
[[nodiscard]] uint32_t rng_fill_groups(uint8_t* out, size_t groups, uint32_t state);

// The fillers behind rng_fill_groups, with its contract. rng_fill_narrow
// works in 16-bit SSE2 lanes, or in plain C where there is no SSE2.
// rng_fill_wide fills pairs of groups, 64 bytes at a time, in 32-bit AVX2
// lanes, and an odd last group with rng_fill_narrow; it exists in x86 builds
// and may run only where cpu_has_avx2.
[[nodiscard]] uint32_t rng_fill_narrow(uint8_t* out, size_t groups, uint32_t state);
[[nodiscard]] uint32_t rng_fill_wide(uint8_t* out, size_t groups, uint32_t state);
