// SHA-1 (FIPS 180-1) streaming engine. The context is part of the saved
// operation state, so its byte layout is fixed: every word little-endian.
#pragma once

#include <cstdint>

#include "base/byte_order.h"

struct Sha1Context {
    LeWord chainingValue[5];  // H0 .. H4
    LeWord bitCount[2];       // message bits absorbed: low word, high word
    uint8_t buffer[64];       // pending bytes of the current block first
};
static_assert(sizeof(Sha1Context) == 92);

constexpr uint32_t SHA1_DIGEST_SIZE = 20;

// sha1_init sets the initial chaining value and a zero bit count; the buffer
// keeps whatever earlier work left in it.
void sha1_init(Sha1Context& ctx);

// sha1_update absorbs length bytes at data. Only the block that completes
// bytes already pending passes through the buffer; later whole blocks are
// compressed straight from data. A length of 0 changes nothing.
void sha1_update(Sha1Context& ctx, const uint8_t* data, uint32_t length);

// sha1_final feeds the padding through sha1_update and writes the 20-byte
// digest. Afterwards the bit count includes the padding bits.
void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], Sha1Context& ctx);
