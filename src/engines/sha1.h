// SHA-1 (FIPS 180-1) streaming engine. Its context holds the chaining value
// and the bit count as the host's numbers, where the compressors work on
// them; the saved operation state shows the same fields as little-endian
// words (built where a state is saved or restored), and the buffer's bytes as
// they stand.
#pragma once

#include <cstdint>

struct Sha1Context {
    uint32_t chainingValue[5];  // H0 .. H4
    uint32_t bitCount[2];       // message bits absorbed: low word, high word
    uint8_t buffer[64];         // pending bytes of the current block first
};
static_assert(sizeof(Sha1Context) == 92);

constexpr uint32_t SHA1_DIGEST_SIZE = 20;

// sha1_init sets the initial chaining value and a zero bit count; the buffer
// keeps whatever earlier work left in it.
void sha1_init(Sha1Context& ctx);

// sha1_update absorbs length bytes at data. Only the block that completes
// bytes already pending is compressed in the buffer; whole blocks are
// compressed straight from data. When nothing was pending, the first block
// is copied into the buffer all the same, as the block that would have
// completed it, and shows there under the bytes left pending. A length of 0
// changes nothing.
void sha1_update(Sha1Context& ctx, const uint8_t* data, uint32_t length);

// sha1_final feeds the padding through sha1_update and writes the 20-byte
// digest. Afterwards the bit count includes the padding bits.
void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], Sha1Context& ctx);
