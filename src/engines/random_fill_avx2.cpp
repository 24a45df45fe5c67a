// C_GenerateRandom's bulk on AVX2: 64 generator states side by side in
// eight registers of eight 32-bit lanes, each advanced 64 steps at once with
// one multiply and one add.
#include "engines/random_fill.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define AVX2_CODE gnu::always_inline, gnu::target("avx2")

namespace {

constexpr uint32_t LANES = 2 * RNG_GROUP_SIZE;

// The step count of each lane, chosen so that the two packing steps below
// put the bytes in order without any shuffle across the 128-bit halves:
// packing interleaves the halves of its two inputs, so register k carries
// bytes 4k to 4k + 3 in its low half and bytes 16 + 4k to 19 + 4k in its
// high half, and likewise for the second 32 bytes in registers 4 to 7.
struct LaneSteps {
    RngStep step[LANES];
};

constexpr LaneSteps lane_steps() {
    LaneSteps table{};
    for (uint32_t reg = 0; reg < 8; ++reg) {
        const uint32_t base = reg < 4 ? 0 : 32;
        const uint32_t k = reg % 4;
        for (uint32_t lane = 0; lane < 8; ++lane) {
            const uint32_t byte = base + (lane < 4 ? 4 * k + lane : 16 + 4 * k + lane - 4);
            table.step[8 * reg + lane] = rng_steps(byte + 1);
        }
    }
    return table;
}

constexpr LaneSteps LANE_STEP_TABLE = lane_steps();
// From one pair of groups to the next, in every lane.
constexpr RngStep LANE_JUMP = rng_steps(LANES);

// 32 output bytes from four registers of states: bits 16 to 23 of each.
[[AVX2_CODE]] inline __m256i output_bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i low = _mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16));
    const __m256i high = _mm256_packus_epi32(_mm256_srli_epi32(c, 16), _mm256_srli_epi32(d, 16));
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    return _mm256_packus_epi16(_mm256_and_si256(low, lowByte), _mm256_and_si256(high, lowByte));
}

}  // namespace

[[gnu::target("avx2")]] uint32_t rng_fill_wide(uint8_t* out, size_t groups, uint32_t state) {
    size_t pairs = groups / 2;
    if (pairs == 0) return rng_fill_narrow(out, groups, state);
    uint32_t start[LANES];
    for (uint32_t i = 0; i < LANES; ++i) start[i] = LANE_STEP_TABLE.step[i].apply(state);
    __m256i lane[8];
    for (int r = 0; r < 8; ++r) lane[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start) + r);
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(LANE_JUMP.multiplier));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(LANE_JUMP.increment));
    for (; pairs > 0; --pairs, out += LANES) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), output_bytes(lane[0], lane[1], lane[2], lane[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), output_bytes(lane[4], lane[5], lane[6], lane[7]));
        for (__m256i& l : lane) l = _mm256_add_epi32(_mm256_mullo_epi32(l, multiplier), increment);
        state = LANE_JUMP.apply(state);
    }
    return rng_fill_narrow(out, groups % 2, state);
}

#endif
