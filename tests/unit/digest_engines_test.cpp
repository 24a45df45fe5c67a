// What the MD5 and SHA-1 engines share: the fields of a context, the bit
// count, and the padded last block that a final leaves in the buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_order.h"
#include "engines/bit_count.h"
#include "engines/md5.h"
#include "engines/sha1.h"
#include "digest_support.h"

namespace {

struct Md5 {
    using Context = Md5Context;
    static void init(Context& ctx) { md5_init(ctx); }
    static void update(Context& ctx, const Bytes& data) {
        md5_update(ctx, data.data(), static_cast<uint32_t>(data.size()));
    }
    static Bytes final(Context& ctx) {
        Bytes digest(MD5_DIGEST_SIZE);
        md5_final(digest.data(), ctx);
        return digest;
    }
    // MD5's last block ends with the bit count, little-endian, low word first.
    static Bytes length_field(uint32_t low, uint32_t high) {
        Bytes out(8);
        store32_le(out.data(), low);
        store32_le(out.data() + 4, high);
        return out;
    }
};

struct Sha1 {
    using Context = Sha1Context;
    static void init(Context& ctx) { sha1_init(ctx); }
    static void update(Context& ctx, const Bytes& data) {
        sha1_update(ctx, data.data(), static_cast<uint32_t>(data.size()));
    }
    static Bytes final(Context& ctx) {
        Bytes digest(SHA1_DIGEST_SIZE);
        sha1_final(digest.data(), ctx);
        return digest;
    }
    // SHA-1's last block ends with the bit count, big-endian, high word first.
    static Bytes length_field(uint32_t low, uint32_t high) {
        Bytes out(8);
        store32_be(out.data(), high);
        store32_be(out.data() + 4, low);
        return out;
    }
};

template <typename Engine>
class DigestEngineTest : public ::testing::Test {
protected:
    // A context whose every byte holds garbage, as earlier work would leave it.
    DigestEngineTest() { std::memset(&ctx, 0xEE, sizeof ctx); }

    Bytes buffer() const { return Bytes(ctx.buffer, ctx.buffer + 64); }
    uint32_t count_low() const { return ctx.bitCount[0]; }
    uint32_t count_high() const { return ctx.bitCount[1]; }

    typename Engine::Context ctx;
};

using Engines = ::testing::Types<Md5, Sha1>;
class EngineNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, Md5> ? "Md5" : "Sha1";
    }
};
TYPED_TEST_SUITE(DigestEngineTest, Engines, EngineNames);

TYPED_TEST(DigestEngineTest, InitAndAbcGiveTheInitialWordsTheCountAndThePendingBytes) {
    TypeParam::init(this->ctx);
    TypeParam::update(this->ctx, text_bytes("abc"));

    const uint32_t initial[] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (size_t i = 0; i < std::size(this->ctx.chainingValue); ++i)
        EXPECT_EQ(this->ctx.chainingValue[i], initial[i]) << "word " << i;
    EXPECT_EQ(this->count_low(), 24u);
    EXPECT_EQ(this->count_high(), 0u);
    // The init leaves the rest of the buffer as it found it.
    Bytes expected = text_bytes("abc");
    expected.resize(64, 0xEE);
    EXPECT_EQ(to_hex(this->buffer()), to_hex(expected));
}

TYPED_TEST(DigestEngineTest, UpdateOfLengthZeroChangesNothing) {
    TypeParam::init(this->ctx);
    TypeParam::update(this->ctx, pattern(100));
    const Bytes before = bytes_of(this->ctx);
    const uint8_t byte = 0;
    if constexpr (std::is_same_v<TypeParam, Md5>) {
        md5_update(this->ctx, &byte, 0);
    } else {
        sha1_update(this->ctx, &byte, 0);
    }
    EXPECT_EQ(to_hex(bytes_of(this->ctx)), to_hex(before));
}

TYPED_TEST(DigestEngineTest, UpdateThatCompletesTheBlockLeavesNothingPending) {
    const Bytes stream = pattern(64);
    TypeParam::init(this->ctx);
    TypeParam::update(this->ctx, Bytes(stream.begin(), stream.begin() + 10));
    TypeParam::update(this->ctx, Bytes(stream.begin() + 10, stream.end()));
    EXPECT_EQ(this->count_low(), 512u);
    EXPECT_EQ(to_hex(this->buffer()), to_hex(stream));

    TypeParam::final(this->ctx);
    Bytes last(56, 0);
    last[0] = 0x80;
    const Bytes length = TypeParam::length_field(512, 0);
    last.insert(last.end(), length.begin(), length.end());
    EXPECT_EQ(to_hex(this->buffer()), to_hex(last));
}

// With 55 bytes pending the padding and the length fit in the same block;
// with 56 they take another block, which the final leaves in the buffer.
TYPED_TEST(DigestEngineTest, FinalLeavesTheLastPaddedBlock) {
    struct Case {
        size_t pending;
        size_t blocks;  // compressions the final needs
    };
    for (Case c : {Case{0, 1}, Case{3, 1}, Case{55, 1}, Case{56, 2}, Case{63, 2}}) {
        SCOPED_TRACE(c.pending);
        const Bytes message = pattern(64 + c.pending, 1);
        TypeParam::init(this->ctx);
        TypeParam::update(this->ctx, message);
        const uint32_t bits = static_cast<uint32_t>(message.size() * 8);
        TypeParam::final(this->ctx);

        Bytes last;
        if (c.blocks == 1) {
            last.assign(message.begin() + 64, message.end());
            last.push_back(0x80);
        }
        last.resize(56, 0);
        const Bytes length = TypeParam::length_field(bits, 0);
        last.insert(last.end(), length.begin(), length.end());
        EXPECT_EQ(to_hex(this->buffer()), to_hex(last));

        // MD5 pads beside the count; SHA-1 counts its padding as message.
        const uint32_t counted = std::is_same_v<TypeParam, Md5> ? bits : static_cast<uint32_t>(64 + 64 * c.blocks) * 8;
        EXPECT_EQ(this->count_low(), counted);
    }
}

// A context whose low count word is about to wrap, as a restored state can
// give: the carry reaches the high word and the final's length field.
TYPED_TEST(DigestEngineTest, BitCountCarriesIntoTheHighWord) {
    TypeParam::init(this->ctx);
    this->ctx.bitCount[0] = 0xFFFFFFE8;  // 61 bytes pending
    this->ctx.bitCount[1] = 7;
    TypeParam::update(this->ctx, pattern(8));
    EXPECT_EQ(this->count_low(), 0x28u);
    EXPECT_EQ(this->count_high(), 8u);
    EXPECT_EQ(this->buffer()[4], pattern(8)[7]);  // 5 bytes now pending

    TypeParam::final(this->ctx);
    const Bytes length = TypeParam::length_field(0x28, 8);
    EXPECT_EQ(to_hex(this->buffer().data() + 56, 8), to_hex(length));
}

TEST(CountBits, GrowsByEightBitsPerByteAndReturnsThePendingBytes) {
    struct Case {
        uint32_t low, high, length;
        uint32_t newLow, newHigh, pending;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 3, 24, 0, 0},
        {24, 0, 100, 824, 0, 3},
        {0xFFFFFFF8, 0, 1, 0, 1, 63},
        {0xFFFFFFF8, 5, 2, 8, 6, 63},
        // 8 * length has bits above the low 32.
        {0, 0, 0x20000005, 0x28, 1, 0},
        {0x10, 0, 0xFFFFFFFF, 0x08, 8, 2},
        {0xFFFFFFF8, 0xFFFFFFFF, 1, 0, 0, 63},
    };
    for (const Case& c : cases) {
        uint32_t count[2] = {c.low, c.high};
        EXPECT_EQ(count_bits(count, c.length), c.pending) << c.low << " + " << c.length;
        EXPECT_EQ(count[0], c.newLow) << c.low << " + " << c.length;
        EXPECT_EQ(count[1], c.newHigh) << c.low << " + " << c.length;
    }
}

}  // namespace
