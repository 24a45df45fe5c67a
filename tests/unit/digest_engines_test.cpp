// What the MD5 and SHA-1 engines share: the fields of a context, the bit
// count and its carry, and the digest of "abc". What each one's buffer holds
// after updates and after its final is the table of digest_buffer_test.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/bit_count.h"
#include "digest_engine_adapters.h"

namespace {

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
        return T::name;
    }
};
TYPED_TEST_SUITE(DigestEngineTest, Engines, EngineNames);

TYPED_TEST(DigestEngineTest, AbcGivesThePublishedDigest) {
    TypeParam::init(this->ctx);
    TypeParam::update(this->ctx, text_bytes("abc"));
    EXPECT_EQ(to_hex(TypeParam::final(this->ctx)), TypeParam::abcDigest);
}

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
    TypeParam::update(this->ctx, &byte, 0);
    EXPECT_EQ(to_hex(bytes_of(this->ctx)), to_hex(before));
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
