// The SHA-1 engine passes only the block that completes pending bytes
// through its buffer and compresses later blocks from the caller's memory,
// so its buffer shows other bytes than MD5's after the same updates.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/sha1.h"
#include "digest_support.h"

namespace {

Bytes sha1_of(const Bytes& message) {
    Sha1Context ctx{};
    sha1_init(ctx);
    sha1_update(ctx, message.data(), static_cast<uint32_t>(message.size()));
    Bytes digest(SHA1_DIGEST_SIZE);
    sha1_final(digest.data(), ctx);
    return digest;
}

TEST(Sha1Engine, DigestOfAbc) {
    EXPECT_EQ(to_hex(sha1_of(text_bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Engine, OneLongUpdateLeavesTheFirstBlockBehindTheRest) {
    const Bytes message = pattern(150);
    Sha1Context ctx;
    std::memset(&ctx, 0xEE, sizeof ctx);
    sha1_init(ctx);
    sha1_update(ctx, message.data(), 150);
    Bytes expected(message.begin() + 128, message.end());          // 22 pending
    expected.insert(expected.end(), message.begin() + 22, message.begin() + 64);  // block 1
    EXPECT_EQ(to_hex(ctx.buffer, 64), to_hex(expected));
}

TEST(Sha1Engine, BlockCompletingPendingBytesPassesThroughTheBuffer) {
    const Bytes stream = pattern(160);
    Sha1Context ctx;
    std::memset(&ctx, 0xEE, sizeof ctx);
    sha1_init(ctx);
    sha1_update(ctx, stream.data(), 10);
    sha1_update(ctx, stream.data() + 10, 150);
    // Bytes 10 to 63 completed the first block in the buffer; 64 to 127 were
    // compressed where they stood; 128 to 159 are pending.
    Bytes expected(stream.begin() + 128, stream.end());
    expected.insert(expected.end(), stream.begin() + 32, stream.begin() + 64);
    EXPECT_EQ(to_hex(ctx.buffer, 64), to_hex(expected));

    Bytes digest(SHA1_DIGEST_SIZE);
    sha1_final(digest.data(), ctx);
    EXPECT_EQ(to_hex(digest), to_hex(sha1_of(stream)));
}

TEST(Sha1Engine, ShortUpdatesOnlyFillTheBuffer) {
    const Bytes stream = pattern(40);
    Sha1Context ctx;
    std::memset(&ctx, 0xEE, sizeof ctx);
    sha1_init(ctx);
    sha1_update(ctx, stream.data(), 17);
    sha1_update(ctx, stream.data() + 17, 23);
    Bytes expected = stream;
    expected.resize(64, 0xEE);
    EXPECT_EQ(to_hex(ctx.buffer, 64), to_hex(expected));
    const uint32_t initial[] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ctx.chainingValue[i], initial[i]) << "word " << i;
}

}  // namespace
