// MD5 (RFC 1321) streaming engine. The context is part of the saved
// operation state, so its byte layout is fixed: every word little-endian.
#pragma once

#include <cstdint>

#include "base/byte_order.h"

struct Md5Context {
    LeWord chainingValue[4];  // A, B, C, D
    LeWord bitCount[2];       // message bits absorbed: low word, high word
    uint8_t buffer[64];       // pending bytes of the current block first
};
static_assert(sizeof(Md5Context) == 88);

constexpr uint32_t MD5_DIGEST_SIZE = 16;

// md5_init sets the initial chaining value and a zero bit count; the buffer
// keeps whatever earlier work left in it.
void md5_init(Md5Context& ctx);

// md5_update absorbs length bytes at data, passing every complete block
// through the buffer. A length of 0 changes nothing.
void md5_update(Md5Context& ctx, const uint8_t* data, uint32_t length);

// md5_final pads, compresses and writes the 16-byte digest. Afterwards the
// buffer holds the last padded block; the bit count is unchanged.
void md5_final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context& ctx);
