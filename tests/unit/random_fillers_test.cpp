// Each bulk filler of C_GenerateRandom against the generator's definition,
// one step per byte: many seeds, counts, output alignments, and calls that
// continue one another.
#include <gtest/gtest.h>

#include <vector>

#include "engines/cpu_features.h"
#include "random/random.h"
#include "engines/random_fill.h"

namespace {

const uint32_t Seeds[] = {0u, 1u, 2u, 0xDA39A3EEu, 0xA9993E36u, 0xFFFFFFFFu, 0x0000FFFFu, 0x8000FFFFu, 0x12345678u};

// The definition: byte i is bits 16 to 23 of the state after i + 1 steps.
std::vector<uint8_t> defined_bytes(uint32_t& state, size_t count) {
    std::vector<uint8_t> out(count);
    for (uint8_t& byte : out) {
        state = state * 214013u + 2531011u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return out;
}

using Filler = uint32_t (*)(uint8_t*, size_t, uint32_t);

// Runs `filler` over `units` units of `unitSize` bytes at every alignment of
// the output, checks the bytes, the returned state and the bytes around.
void check_filler(Filler filler, size_t unitSize, const char* name) {
    for (uint32_t seed : Seeds) {
        for (size_t units : {0, 1, 2, 3, 5, 16, 31, 33, 257}) {
            for (size_t offset : {0, 1, 7, 31}) {
                uint32_t expectedState = seed;
                const std::vector<uint8_t> expected = defined_bytes(expectedState, units * unitSize);
                std::vector<uint8_t> buffer(offset + units * unitSize + 1, 0xEE);
                const uint32_t state = filler(buffer.data() + offset, units, seed);
                ASSERT_EQ(std::vector<uint8_t>(buffer.begin() + static_cast<long>(offset), buffer.end() - 1), expected)
                    << name << ": seed " << seed << ", " << units << " units at offset " << offset;
                EXPECT_EQ(state, expectedState) << name << ": seed " << seed << ", " << units << " units";
                for (size_t i = 0; i < offset; ++i) EXPECT_EQ(buffer[i], 0xEE) << name << " wrote before its output";
                EXPECT_EQ(buffer.back(), 0xEE) << name << " wrote beyond its output";
            }
        }
    }
}

TEST(RandomFillers, NarrowFillerFollowsTheDefinition) { check_filler(rng_fill_narrow, RNG_GROUP_SIZE, "narrow"); }

TEST(RandomFillers, WideFillerFollowsTheDefinition) {
#if defined(__x86_64__) || defined(__i386__)
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    check_filler(rng_fill_wide, RNG_GROUP_SIZE, "wide");
#else
    GTEST_SKIP() << "no wide filler outside x86";
#endif
}

// Calls of lengths that are no multiple of any lane count continue one
// sequence exactly, whichever fillers each of them uses.
TEST(RandomFillers, SuccessiveCallsContinueTheSequence) {
    const size_t lengths[] = {1, 3, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 1000, 4097, 65535, 100003, 2, 0, 777};
    for (uint32_t seed : Seeds) {
        rng_seed(seed);
        uint32_t state = seed;
        for (size_t length : lengths) {
            const std::vector<uint8_t> expected = defined_bytes(state, length);
            std::vector<uint8_t> got(length + 1, 0xEE);
            ASSERT_EQ(generate_random(got.data(), length), CKR_OK);
            EXPECT_EQ(got.back(), 0xEE);
            got.pop_back();
            ASSERT_EQ(got, expected) << "seed " << seed << ", a call of " << length << " bytes";
        }
    }
}

}  // namespace
