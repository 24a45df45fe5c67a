// The generator step and its per-thread state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crypto/random.h"

namespace {

// From state 1 the generator gives the well-known sequence of the classic
// C library rand() with seed 1.
const std::vector<uint32_t> FROM_ONE = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

std::vector<uint32_t> next_values(size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(rng_next());
    return out;
}

TEST(RandomGenerator, StartsFromOneInEveryThread) {
    rng_seed(12345);
    std::vector<uint32_t> other;
    std::thread([&] { other = next_values(FROM_ONE.size()); }).join();
    EXPECT_EQ(other, FROM_ONE);
    rng_seed(1);
    EXPECT_EQ(next_values(FROM_ONE.size()), FROM_ONE);
}

TEST(RandomGenerator, ResultsKeepToFifteenBits) {
    for (uint32_t seed : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xA9993E36u}) {
        rng_seed(seed);
        for (uint32_t value : next_values(1000)) ASSERT_LE(value, 32767u) << seed;
    }
}

// Whatever the length, the bulk of the bytes and the tail leave the state
// where one step per byte puts it.
TEST(RandomGenerator, GeneratedBytesAreTheLowBytesOfTheSteps) {
    for (size_t length : {0, 1, 3, 4, 5, 8, 37}) {
        rng_seed(0xDA39A3EE);
        const std::vector<uint32_t> values = next_values(length + 1);
        rng_seed(0xDA39A3EE);
        std::vector<uint8_t> bytes(length + 1, 0xEE);
        ASSERT_EQ(generate_random(bytes.data(), length), CKR_OK);
        for (size_t i = 0; i < length; ++i) EXPECT_EQ(bytes[i], values[i] & 0xFF) << length << " " << i;
        EXPECT_EQ(bytes[length], 0xEE) << length;
        EXPECT_EQ(rng_next(), values[length]) << length;
    }
}

}  // namespace
