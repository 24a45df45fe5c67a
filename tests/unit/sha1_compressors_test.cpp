// Every SHA-1 compressor that this build holds and this CPU runs, forced in
// turn, against the known-answer vectors and against the portable one: the
// same digests, and after every update the same context bytes, which are
// part of the saved state.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engines/sha1.h"
#include "engines/sha1_compress.h"
#include "engines/sha1_compressors.h"
#include "digest_vector_file.h"

namespace {

std::string compressor_name(Sha1Compressor kind);

}  // namespace

void PrintTo(Sha1Compressor kind, std::ostream* os) { *os << compressor_name(kind); }

namespace {

const Sha1Compressor AllCompressors[] = {Sha1Compressor::portable, Sha1Compressor::vector, Sha1Compressor::avx2,
                                         Sha1Compressor::extensions};

std::string compressor_name(Sha1Compressor kind) {
    switch (kind) {
        case Sha1Compressor::portable: return "Portable";
        case Sha1Compressor::vector: return "Vector";
        case Sha1Compressor::avx2: return "Avx2";
        case Sha1Compressor::extensions: return "Extensions";
    }
    return "Unknown";
}

class Sha1CompressorTest : public ::testing::TestWithParam<Sha1Compressor> {
protected:
    void SetUp() override {
        if (!sha1_compressor_available(GetParam()))
            GTEST_SKIP() << compressor_name(GetParam()) << " is not available on this CPU or in this build";
        ASSERT_TRUE(sha1_use_compressor(GetParam()));
    }
    void TearDown() override { sha1_use_compressor(sha1_fastest_compressor()); }
};

Bytes digest_in_pieces(const Bytes& message, size_t piece) {
    Sha1Context ctx{};
    sha1_init(ctx);
    for (size_t at = 0; at < message.size(); at += piece) {
        const size_t size = std::min(piece, message.size() - at);
        sha1_update(ctx, message.data() + at, static_cast<uint32_t>(size));
    }
    Bytes digest(SHA1_DIGEST_SIZE);
    sha1_final(digest.data(), ctx);
    return digest;
}

TEST_P(Sha1CompressorTest, GivesThePublishedDigests) {
    int count = 0;
    for (const DigestVector& v : all_vectors()) {
        ASSERT_EQ(v.problem, "") << v.name;
        if (v.mechanism != CKM_SHA_1) continue;
        ++count;
        for (size_t piece : {std::max<size_t>(v.message.size(), 1), size_t{1}, size_t{7}, size_t{63}, size_t{64},
                             size_t{65}, size_t{4096}})
            EXPECT_EQ(to_hex(digest_in_pieces(v.message, piece)), v.digest) << v.name << " in pieces of " << piece;
    }
    EXPECT_GT(count, 0) << "no SHA-1 vectors read";
}

// Runs of several blocks in one call, from 0 to 40 of them, from any
// chaining value and from memory at any alignment.
TEST_P(Sha1CompressorTest, BlockRunsMatchThePortableCompressor) {
    std::mt19937 random(1180);
    const Bytes data = pattern(41 * 64 + 16);
    for (size_t blocks = 0; blocks <= 40; ++blocks) {
        const size_t offset = random() % 16;
        uint32_t start[5];
        for (uint32_t& word : start) word = static_cast<uint32_t>(random());
        uint32_t expected[5], actual[5];
        std::copy(start, start + 5, expected);
        std::copy(start, start + 5, actual);
        sha1_compress_portable(expected, data.data() + offset, blocks);
        sha1_compress(actual, data.data() + offset, blocks);
        EXPECT_EQ(to_hex(actual, 20), to_hex(expected, 20)) << blocks << " blocks at offset " << offset;
    }
}

// Random messages fed in random splits, compared context byte for byte with
// the portable compressor after every update and after the final.
TEST_P(Sha1CompressorTest, RandomSplitsLeaveTheSameContext) {
    std::mt19937 random(4242);
    for (int round = 0; round < 200; ++round) {
        const Bytes message = pattern(random() % 3000, static_cast<uint8_t>(round));
        Sha1Context fast, plain;
        std::memset(&fast, 0xEE, sizeof fast);
        std::memset(&plain, 0xEE, sizeof plain);
        sha1_init(fast);
        sha1_init(plain);
        for (size_t at = 0; at < message.size();) {
            const size_t size = std::min<size_t>(random() % 300, message.size() - at);
            sha1_update(fast, message.data() + at, static_cast<uint32_t>(size));
            ASSERT_TRUE(sha1_use_compressor(Sha1Compressor::portable));
            sha1_update(plain, message.data() + at, static_cast<uint32_t>(size));
            ASSERT_TRUE(sha1_use_compressor(GetParam()));
            ASSERT_EQ(to_hex(bytes_of(fast)), to_hex(bytes_of(plain))) << "after " << at + size << " bytes";
            at += size;
        }
        Bytes fastDigest(SHA1_DIGEST_SIZE), plainDigest(SHA1_DIGEST_SIZE);
        sha1_final(fastDigest.data(), fast);
        ASSERT_TRUE(sha1_use_compressor(Sha1Compressor::portable));
        sha1_final(plainDigest.data(), plain);
        ASSERT_TRUE(sha1_use_compressor(GetParam()));
        EXPECT_EQ(to_hex(fastDigest), to_hex(plainDigest));
        EXPECT_EQ(to_hex(bytes_of(fast)), to_hex(bytes_of(plain)));
    }
}

INSTANTIATE_TEST_SUITE_P(Compressors, Sha1CompressorTest, ::testing::ValuesIn(AllCompressors),
                         [](const auto& info) { return compressor_name(info.param); });

// The first call picks the fastest compressor the CPU runs; on a CPU with
// the SHA extensions those are what the module uses.
TEST(Sha1CompressorChoice, FastestIsAvailableAndPreferred) {
    const Sha1Compressor fastest = sha1_fastest_compressor();
    EXPECT_TRUE(sha1_compressor_available(fastest));
    for (Sha1Compressor kind : AllCompressors) {
        if (static_cast<int>(kind) > static_cast<int>(fastest)) {
            EXPECT_FALSE(sha1_compressor_available(kind));
        }
    }
    EXPECT_TRUE(sha1_compressor_available(Sha1Compressor::portable));
}

}  // namespace
