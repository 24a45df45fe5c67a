// The MD5 engine passes every complete block through its buffer, so after
// any updates the buffer holds, at each position, the latest message byte
// that belongs there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engines/md5.h"
#include "digest_support.h"

namespace {

// Hashes the message in a single update, which makes it the reference for digests of the same
// bytes fed in pieces.
Bytes md5_of(const Bytes& message) {
    Md5Context ctx{};
    md5_init(ctx);
    md5_update(ctx, message.data(), static_cast<uint32_t>(message.size()));
    Bytes digest(MD5_DIGEST_SIZE);
    md5_final(digest.data(), ctx);
    return digest;
}

TEST(Md5Engine, DigestOfAbc) {
    EXPECT_EQ(to_hex(md5_of(text_bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Engine, BufferKeepsTheLatestByteOfEachPosition) {
    // Each split totals at least 64 bytes, so every position gets overwritten. {10, 150} ends with
    // 160 bytes: positions 0 to 31 hold bytes 128 to 159, and positions 32 to 63 still hold bytes
    // 96 to 127.
    const std::vector<std::vector<uint32_t>> splits = {
        {150}, {10, 150}, {63, 1, 64, 65}, {1, 127, 200}, {64, 64}, {7, 57, 128, 3},
    };
    for (const auto& pieces : splits) {
        SCOPED_TRACE(::testing::PrintToString(pieces));
        Md5Context ctx;
        std::memset(&ctx, 0xEE, sizeof ctx);
        md5_init(ctx);
        Bytes stream;
        Bytes expected(64, 0xEE);
        for (uint32_t size : pieces) {
            const Bytes piece = pattern(size, static_cast<uint8_t>(stream.size()));
            md5_update(ctx, piece.data(), size);
            for (uint8_t byte : piece) {
                expected[stream.size() % 64] = byte;
                stream.push_back(byte);
            }
        }
        // The buffer must be compared before md5_final, which writes the padding and the bit count
        // into it.
        EXPECT_EQ(to_hex(ctx.buffer, 64), to_hex(expected));

        Bytes digest(MD5_DIGEST_SIZE);
        md5_final(digest.data(), ctx);
        EXPECT_EQ(to_hex(digest), to_hex(md5_of(stream)));
    }
}

// 150 bytes are two blocks and 22 bytes. The rest overwrites positions 0 to 21, so positions 22 to
// 63 keep bytes 64 + 22 = 86 to 127 of the second block.
TEST(Md5Engine, OneLongUpdateLeavesTheLastCompleteBlockBehindTheRest) {
    const Bytes message = pattern(150);
    Md5Context ctx{};
    md5_init(ctx);
    md5_update(ctx, message.data(), 150);
    Bytes expected(message.begin() + 128, message.end());            // 22 pending
    expected.insert(expected.end(), message.begin() + 86, message.begin() + 128);  // block 2
    EXPECT_EQ(to_hex(ctx.buffer, 64), to_hex(expected));
}

}  // namespace
