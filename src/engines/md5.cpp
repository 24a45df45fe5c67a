#include "engines/md5.h"

#include <cstring>

#include "engines/bit_count.h"
#include "engines/md5_compress.h"

namespace {

// RFC 1321, section 3.3.
constexpr uint32_t MD5_INITIAL_VALUE[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

constexpr uint32_t BLOCK_SIZE = 64;
constexpr uint32_t LENGTH_OFFSET = 56;  // where the bit count goes in the last block

void load_chaining(const Md5Context& ctx, uint32_t h[4]) {
    for (int i = 0; i < 4; ++i) h[i] = ctx.chainingValue[i].get();
}

void store_chaining(Md5Context& ctx, const uint32_t h[4]) {
    for (int i = 0; i < 4; ++i) ctx.chainingValue[i].set(h[i]);
}

}  // namespace

void md5_init(Md5Context& ctx) {
    store_chaining(ctx, MD5_INITIAL_VALUE);
    ctx.bitCount[0].set(0);
    ctx.bitCount[1].set(0);
}

void md5_update(Md5Context& ctx, const uint8_t* data, uint32_t length) {
    const uint32_t pending = count_bits(ctx.bitCount, length);
    if (length < BLOCK_SIZE - pending) {
        std::memcpy(ctx.buffer + pending, data, length);
        return;
    }

    uint32_t h[4];
    load_chaining(ctx, h);
    if (pending > 0) {
        const uint32_t room = BLOCK_SIZE - pending;
        std::memcpy(ctx.buffer + pending, data, room);
        md5_compress(h, ctx.buffer, 1);
        data += room;
        length -= room;
    }

    const uint32_t blocks = length / BLOCK_SIZE;
    const uint32_t rest = length % BLOCK_SIZE;
    if (blocks > 0) {
        md5_compress(h, data, blocks);
        // Every complete block passes through the buffer, but only the last
        // copy can still be seen: the part of it that the rest leaves alone.
        const uint8_t* last = data + (blocks - 1) * BLOCK_SIZE;
        std::memcpy(ctx.buffer + rest, last + rest, BLOCK_SIZE - rest);
        data += blocks * BLOCK_SIZE;
    }
    std::memcpy(ctx.buffer, data, rest);
    store_chaining(ctx, h);
}

void md5_final(uint8_t digest[MD5_DIGEST_SIZE], Md5Context& ctx) {
    const uint32_t pending = (ctx.bitCount[0].get() >> 3) % BLOCK_SIZE;
    uint32_t h[4];
    load_chaining(ctx, h);

    ctx.buffer[pending] = 0x80;
    if (pending >= LENGTH_OFFSET) {
        std::memset(ctx.buffer + pending + 1, 0, BLOCK_SIZE - pending - 1);
        md5_compress(h, ctx.buffer, 1);
        std::memset(ctx.buffer, 0, LENGTH_OFFSET);
    } else {
        std::memset(ctx.buffer + pending + 1, 0, LENGTH_OFFSET - pending - 1);
    }
    // The count is stored little-endian, low word first: its bytes as they stand.
    std::memcpy(ctx.buffer + LENGTH_OFFSET, ctx.bitCount, sizeof ctx.bitCount);
    md5_compress(h, ctx.buffer, 1);

    store_chaining(ctx, h);
    std::memcpy(digest, ctx.chainingValue, MD5_DIGEST_SIZE);
}
