#include "engines/sha1.h"

#include <cstring>

#include "engines/bit_count.h"
#include "engines/sha1_compress.h"

namespace {

// FIPS 180-1, section 7.
constexpr uint32_t SHA1_INITIAL_VALUE[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t BLOCK_SIZE = 64;
constexpr uint32_t LENGTH_OFFSET = 56;  // where the length field goes in the last block

// The byte 0x80 and as many zeros as any final needs before its length field.
constexpr uint8_t PADDING[BLOCK_SIZE] = {0x80};

void load_chaining(const Sha1Context& ctx, uint32_t h[5]) {
    for (int i = 0; i < 5; ++i) h[i] = ctx.chainingValue[i].get();
}

void store_chaining(Sha1Context& ctx, const uint32_t h[5]) {
    for (int i = 0; i < 5; ++i) ctx.chainingValue[i].set(h[i]);
}

}  // namespace

void sha1_init(Sha1Context& ctx) {
    store_chaining(ctx, SHA1_INITIAL_VALUE);
    ctx.bitCount[0].set(0);
    ctx.bitCount[1].set(0);
}

void sha1_update(Sha1Context& ctx, const uint8_t* data, uint32_t length) {
    const uint32_t pending = count_bits(ctx.bitCount, length);
    if (length < BLOCK_SIZE - pending) {
        std::memcpy(ctx.buffer + pending, data, length);
        return;
    }

    uint32_t h[5];
    load_chaining(ctx, h);
    const uint32_t head = BLOCK_SIZE - pending;
    std::memcpy(ctx.buffer + pending, data, head);
    sha1_compress(h, ctx.buffer, 1);

    const uint32_t blocks = (length - head) / BLOCK_SIZE;
    sha1_compress(h, data + head, blocks);
    const uint32_t done = head + blocks * BLOCK_SIZE;
    std::memcpy(ctx.buffer, data + done, length - done);
    store_chaining(ctx, h);
}

void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], Sha1Context& ctx) {
    const uint32_t bitsLow = ctx.bitCount[0].get();
    uint8_t lengthField[8];
    store32_be(lengthField, ctx.bitCount[1].get());
    store32_be(lengthField + 4, bitsLow);

    // Two updates leave the context as byte-by-byte padding would: the
    // padding fills the buffer up to the length field (completing a block on
    // the way when the length field no longer fits), and the length field
    // then completes the last block in the buffer.
    const uint32_t pending = (bitsLow >> 3) % BLOCK_SIZE;
    const uint32_t padLength = pending < LENGTH_OFFSET ? LENGTH_OFFSET - pending : BLOCK_SIZE + LENGTH_OFFSET - pending;
    sha1_update(ctx, PADDING, padLength);
    sha1_update(ctx, lengthField, sizeof lengthField);

    for (uint32_t i = 0; i < 5; ++i) store32_be(digest + 4 * i, ctx.chainingValue[i].get());
}
