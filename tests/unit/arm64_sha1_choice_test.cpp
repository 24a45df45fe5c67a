// The compressor that SHA-1 picks on arm64 Linux follows the SHA-1 bit of the
// auxiliary vector (with Advanced SIMD's): the ARMv8 instructions where
// AT_HWCAP has both, the plain compressor otherwise. Every CPU that qemu
// emulates has the instructions, so this program answers AT_HWCAP itself:
// its own getauxval takes the place of the C library's for the module's
// objects linked into it.
#if defined(__aarch64__) && defined(__linux__)
#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <string>

#include "engines/sha1_compress.h"
#include "engines/sha1_compressors.h"

namespace {

unsigned long shownHwcap = 0;
int hwcapReads = 0;

}  // namespace

extern "C" unsigned long getauxval(unsigned long type) {
    if (type != AT_HWCAP) return 0;
    ++hwcapReads;
    return shownHwcap;
}

namespace {

struct HwcapCase {
    const char* name;
    unsigned long hwcap;
    Sha1Compressor chosen;
};

// HWCAP bits of Linux's arm64 ABI: FP 0, ASIMD 1, AES 3, PMULL 4, SHA1 5, SHA2 6.
const HwcapCase Cases[] = {
    {"Sha1AndAsimd", 1ul << 5 | 1ul << 1, Sha1Compressor::extensions},
    {"EveryBit", ~0ul, Sha1Compressor::extensions},
    {"AsimdWithoutSha1", 1ul << 1 | 1ul << 0 | 1ul << 6 | 1ul << 3, Sha1Compressor::portable},
    {"Sha1WithoutAsimd", 1ul << 5, Sha1Compressor::portable},
    {"Nothing", 0, Sha1Compressor::portable},
};

void PrintTo(const HwcapCase& c, std::ostream* os) { *os << c.name; }

class Arm64Sha1Choice : public ::testing::TestWithParam<HwcapCase> {};

TEST_P(Arm64Sha1Choice, FollowsTheAuxiliaryVector) {
    shownHwcap = GetParam().hwcap;
    hwcapReads = 0;
    EXPECT_EQ(sha1_fastest_compressor(), GetParam().chosen);
    EXPECT_EQ(sha1_compressor_available(Sha1Compressor::extensions),
              GetParam().chosen == Sha1Compressor::extensions);
    EXPECT_GT(hwcapReads, 0) << "the choice did not read AT_HWCAP";
}

INSTANTIATE_TEST_SUITE_P(Hwcaps, Arm64Sha1Choice, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first compression of a fresh process makes the choice, and digests the
// same whichever compressor it chose ("abc", FIPS 180-1 appendix A).
TEST_P(Arm64Sha1Choice, FirstCompressionChoosesAndDigests) {
    shownHwcap = GetParam().hwcap;
    hwcapReads = 0;
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    sha1_compress(state, block, 1);
    EXPECT_EQ(hwcapReads, 1);
    const uint32_t expected[5] = {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], expected[i]) << "H" << i;
}

}  // namespace

#endif
