#include "engines/sha1.h"

#include <cstring>

#include "base/byte_order.h"
#include "engines/bit_count.h"
#include "engines/sha1_compress.h"

namespace {

// FIPS 180-1, section 7.
constexpr uint32_t SHA1_INITIAL_VALUE[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t BLOCK_SIZE = 64;
constexpr uint32_t LENGTH_OFFSET = 56;  // where the length field goes in the last block

// The byte 0x80 and as many zeros as any final needs before its length field.
constexpr uint8_t PADDING[BLOCK_SIZE] = {0x80};

}  // namespace

void sha1_init(Sha1Context& ctx) {
    std::memcpy(ctx.chainingValue, SHA1_INITIAL_VALUE, sizeof ctx.chainingValue);
    ctx.bitCount[0] = 0;
    ctx.bitCount[1] = 0;
}

void sha1_update(Sha1Context& ctx, const uint8_t* data, uint32_t length) {
    const uint32_t pending = count_bits(ctx.bitCount, length);
    if (length < BLOCK_SIZE - pending) {
        std::memcpy(ctx.buffer + pending, data, length);
        return;
    }
    uint32_t done = 0;
    if (pending > 0) {
        done = BLOCK_SIZE - pending;
        std::memcpy(ctx.buffer + pending, data, done);
        sha1_compress(ctx.chainingValue, ctx.buffer, 1);
    } else {
        // The first block passes through the buffer, where its bytes can be
        // seen; compressed where it stands, it gives the same words.
        std::memcpy(ctx.buffer, data, BLOCK_SIZE);
    }
    const uint32_t blocks = (length - done) / BLOCK_SIZE;
    if (blocks > 0) sha1_compress(ctx.chainingValue, data + done, blocks);
    done += blocks * BLOCK_SIZE;
    if (done < length) std::memcpy(ctx.buffer, data + done, length - done);
}

void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], Sha1Context& ctx) {
    const uint32_t bitsLow = ctx.bitCount[0];
    uint8_t lengthField[8];
    store32_be(lengthField, ctx.bitCount[1]);
    store32_be(lengthField + 4, bitsLow);

    // Two updates leave the context as byte-by-byte padding would: the
    // padding fills the buffer up to the length field (completing a block on
    // the way when the length field no longer fits), and the length field
    // then completes the last block in the buffer.
    const uint32_t pending = (bitsLow >> 3) % BLOCK_SIZE;
    const uint32_t padLength = pending < LENGTH_OFFSET ? LENGTH_OFFSET - pending : BLOCK_SIZE + LENGTH_OFFSET - pending;
    sha1_update(ctx, PADDING, padLength);
    sha1_update(ctx, lengthField, sizeof lengthField);

    for (uint32_t i = 0; i < 5; ++i) store32_be(digest + 4 * i, ctx.chainingValue[i]);
}
