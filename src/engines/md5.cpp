/*
 * Turns a message that arrives in pieces into an MD5 digest: md5_init seeds the context,
 * md5_update gathers bytes into 64-byte blocks for md5_compress, and md5_final pads the tail and
 * writes the digest. The number of pending bytes has no field of its own but is derived from
 * bitCount, so the count and the buffer must stay in step.
 */
#include "engines/md5.h"

#include <cstring>

#include "base/byte_order.h"
#include "engines/bit_count.h"
#include "engines/md5_compress.h"

namespace {

// RFC 1321, section 3.3.
constexpr uint32_t MD5_INITIAL_VALUE[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

constexpr uint32_t BLOCK_SIZE = 64;
constexpr uint32_t LENGTH_OFFSET = 56;  // where the bit count goes in the last block

}  // namespace

void md5_init(Md5Context& ctx) {
    std::memcpy(ctx.chainingValue, MD5_INITIAL_VALUE, sizeof ctx.chainingValue);
    ctx.bitCount[0] = 0;
    ctx.bitCount[1] = 0;
}

void md5_update(Md5Context& ctx, const uint8_t* data, uint32_t length) {
    const uint32_t pending = count_bits(ctx.bitCount, length);
    // With 60 bytes pending, 3 more are only stored, while 4 complete the block; so at most 63
    // bytes are ever left pending.
    if (length < BLOCK_SIZE - pending) {
        std::memcpy(ctx.buffer + pending, data, length);
        return;
    }
    if (pending > 0) {
        const uint32_t room = BLOCK_SIZE - pending;
        std::memcpy(ctx.buffer + pending, data, room);
        md5_compress(ctx.chainingValue, ctx.buffer, 1);
        data += room;
        length -= room;
    }
    const uint32_t blocks = length / BLOCK_SIZE;
    const uint32_t rest = length % BLOCK_SIZE;
    if (blocks > 0) {
        md5_compress(ctx.chainingValue, data, blocks);
        // Every complete block passes through the buffer, but only the last
        // copy can still be seen, under the rest.
        std::memcpy(ctx.buffer, data + (blocks - 1) * BLOCK_SIZE, BLOCK_SIZE);
        data += blocks * BLOCK_SIZE;
    }
    if (rest > 0) std::memcpy(ctx.buffer, data, rest);
}

void md5_final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context& ctx) {
    const uint32_t pending = (ctx.bitCount[0] >> 3) % BLOCK_SIZE;
    ctx.buffer[pending] = 0x80;
    // From 56 pending bytes on, the 0x80 byte leaves no room for the eight-byte length, so this
    // block is compressed first and the length goes into another one. With 55 it still fits.
    if (pending >= LENGTH_OFFSET) {
        std::memset(ctx.buffer + pending + 1, 0, BLOCK_SIZE - pending - 1);
        md5_compress(ctx.chainingValue, ctx.buffer, 1);
        std::memset(ctx.buffer, 0, LENGTH_OFFSET);
    } else {
        std::memset(ctx.buffer + pending + 1, 0, LENGTH_OFFSET - pending - 1);
    }
    store32_le(ctx.buffer + LENGTH_OFFSET, ctx.bitCount[0]);
    store32_le(ctx.buffer + LENGTH_OFFSET + 4, ctx.bitCount[1]);
    md5_compress(ctx.chainingValue, ctx.buffer, 1);
    for (uint32_t i = 0; i < 4; ++i) store32_le(digest + 4 * i, ctx.chainingValue[i]);
}
