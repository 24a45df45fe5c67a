// MD5 (RFC 1321) streaming engine. Its context holds the chaining value and
// the bit count as the host's numbers, where the compression works on them;
// the saved operation state shows the same fields as little-endian words
// (built where a state is saved or restored), and the buffer's bytes as they
// stand.
#pragma once

#include <cstdint>

struct Md5Context {
    uint32_t chainingValue[4];  // A, B, C, D
    uint32_t bitCount[2];       // message bits absorbed: low word, high word
    uint8_t buffer[64];         // pending bytes of the current block first
};
static_assert(sizeof(Md5Context) == 88);

constexpr uint32_t MD5_DIGEST_SIZE = 16;

// md5_init sets the initial chaining value and a zero bit count; the buffer
// keeps whatever earlier work left in it.
void md5_init(Md5Context& ctx);

// md5_update absorbs length bytes at data. Whole blocks are compressed where
// they stand, but the buffer is left as if every complete block had passed
// through it: it shows the last one, under the bytes left pending. A length
// of 0 changes nothing.
void md5_update(Md5Context& ctx, const uint8_t* data, uint32_t length);

// md5_final pads, compresses and writes the 16-byte digest. Afterwards the
// buffer holds the last padded block; the bit count is unchanged.
void md5_final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context& ctx);
