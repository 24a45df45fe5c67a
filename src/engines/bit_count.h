// The message bit count kept by both digest engines: two words, low then
// high, that together count every bit absorbed.
#pragma once

#include <cstdint>

// count_bits adds 8 * length to the 64-bit count in bitCount and returns the
// number of bytes that were pending in the current block before the addition
// (the old count in bytes, modulo 64). A carry out of the low word and the
// bits of 8 * length above the low 32 both reach the high word.
[[nodiscard]] inline uint32_t count_bits(uint32_t (&bitCount)[2], uint32_t length) {
    const uint32_t low = bitCount[0];
    const uint32_t newLow = low + (length << 3);
    bitCount[1] += (length >> 29) + (newLow < low ? 1 : 0);
    bitCount[0] = newLow;
    return (low >> 3) & 63;
}
