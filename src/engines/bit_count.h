// The message bit count kept by both digest engines: two little-endian words,
// low then high, that together count every bit absorbed.
#pragma once

#include <cstdint>

#include "base/byte_order.h"

// count_bits adds 8 * length to the 64-bit count in bitCount and returns the
// number of bytes that were pending in the current block before the addition
// (the old count in bytes, modulo 64). A carry out of the low word and the
// bits of 8 * length above the low 32 both reach the high word.
[[nodiscard]] inline uint32_t count_bits(LeWord (&bitCount)[2], uint32_t length) {
    const uint32_t low = bitCount[0].get();
    const uint32_t newLow = low + (length << 3);
    uint32_t high = bitCount[1].get() + (length >> 29);
    if (newLow < low) ++high;
    bitCount[0].set(newLow);
    bitCount[1].set(high);
    return (low >> 3) & 63;
}
