// The generator step and its per-thread state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "random/random.h"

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

// Whatever the length, the bytes are those of one step each, and the state
// ends where one step per byte puts it: the groups written many steps at a
// time and the tail written step by step join up.
TEST(RandomGenerator, GeneratedBytesAreTheLowBytesOfTheSteps) {
    for (uint32_t seed : {0u, 1u, 0xDA39A3EEu, 0xFFFFFFFFu, 0x0000FFFFu, 0x8000FFFFu}) {
        for (size_t length : {0, 1, 3, 4, 5, 8, 31, 32, 33, 63, 64, 65, 100, 1000, 4099}) {
            rng_seed(seed);
            const std::vector<uint32_t> values = next_values(length + 1);
            rng_seed(seed);
            std::vector<uint8_t> bytes(length + 1, 0xEE);
            ASSERT_EQ(generate_random(bytes.data(), length), CKR_OK);
            for (size_t i = 0; i < length; ++i) {
                ASSERT_EQ(bytes[i], values[i] & 0xFF) << "seed " << seed << ", length " << length << ", byte " << i;
            }
            EXPECT_EQ(bytes[length], 0xEE) << length;
            EXPECT_EQ(rng_next(), values[length]) << "seed " << seed << ", length " << length;
        }
    }
}

}  // namespace
