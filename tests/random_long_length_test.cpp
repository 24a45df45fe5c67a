// With a 64-bit CK_ULONG, a seed of 4 GiB or more is digested whole, and a
// request for 4 GiB or more of random bytes writes every one of them.
#include <thread>

#include "digest_calls.h"
#include "digest_long_mapping.h"

namespace {

TEST_F(LongLengthTest, SeedIsDigestedWhole) {
    RepeatedMapping seed(LONG_LENGTH, false);
    ASSERT_TRUE(seed.ok());
    ASSERT_RV(CKR_OK, p11->C_SeedRandom(session, seed.data(), wide_length(LONG_LENGTH)));
    Bytes out(8);
    ASSERT_RV(CKR_OK, p11->C_GenerateRandom(session, out.data(), out.size()));
    // The state is the first word of LONG_SHA1, 0x1A443843.
    EXPECT_EQ(to_hex(out), "145cc76cba4b995d");
}

// The generator repeats after 2^32 steps, so the last slot, written from
// byte 2^32 on, must hold what the first 1 MiB of a fresh thread holds.
TEST_F(LongLengthTest, EveryByteIsWritten) {
    const uint64_t length = (uint64_t{1} << 32) + RepeatedMapping::SLOT;
    RepeatedMapping output(length, true);
    ASSERT_TRUE(output.ok());
    Bytes expected(RepeatedMapping::SLOT);
    std::thread([&] {
        EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, expected.data(), expected.size()));
    }).join();
    ASSERT_RV(CKR_OK, p11->C_GenerateRandom(session, output.data(), wide_length(length)));
    EXPECT_TRUE(std::memcmp(output.last_slot(), expected.data(), expected.size()) == 0);
    EXPECT_EQ(to_hex(output.last_slot(), 8), "2923be84e16cd6ae");
}

}  // namespace
