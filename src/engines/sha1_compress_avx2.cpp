// SHA-1 with AVX2, for CPUs without the SHA extensions: the message schedule
// of two blocks at once, one in each 128-bit half of the vector registers,
// and the rounds in general registers with BMI's rotations and and-not. The
// schedule of a pair of blocks is computed during the rounds of the first,
// each group of words four rounds before they are needed, so that the vector
// and the scalar units work side by side; the rounds of the second block
// then read their words from memory.
#include "engines/sha1_compressors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

#define AVX2_CODE gnu::always_inline, gnu::target("avx2,bmi,bmi2")

namespace {

constexpr uint32_t RoundConstant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// W[t] + K[t] of both blocks: group g holds rounds 4g to 4g + 3 of the first
// block in its first four words and of the second in its last four.
struct Schedule {
    uint32_t words[20][8];
};

[[gnu::always_inline]] inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

[[AVX2_CODE]] inline __m256i rotl_lanes(__m256i x, int s) {
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}

// Words 4g to 4g + 3 of both blocks, from the vectors of the sixteen words
// before them; every shift and alignment stays within its own half.
template <int G>
[[AVX2_CODE]] inline __m256i schedule(const __m256i* w) {
    if constexpr (G < 8) {
        // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]); the fourth word
        // needs W[t-3] = W[4g] of this very vector, so it is computed without
        // it and mended: rotl1(x ^ W[4g]) = rotl1(x) ^ rotl2(the first word
        // before its rotation).
        const __m256i x = _mm256_xor_si256(_mm256_xor_si256(w[G - 4], _mm256_alignr_epi8(w[G - 3], w[G - 4], 8)),
                                           _mm256_xor_si256(w[G - 2], _mm256_srli_si256(w[G - 1], 4)));
        return _mm256_xor_si256(rotl_lanes(x, 1), rotl_lanes(_mm256_slli_si256(x, 12), 2));
    } else {
        // From W[32] on, the recurrence applied to itself gives
        // W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), which never
        // reaches inside the vector being computed.
        const __m256i x = _mm256_xor_si256(_mm256_xor_si256(_mm256_alignr_epi8(w[G - 1], w[G - 2], 8), w[G - 4]),
                                           _mm256_xor_si256(w[G - 7], w[G - 8]));
        return rotl_lanes(x, 2);
    }
}

template <int G>
[[AVX2_CODE]] inline void store_schedule(Schedule& wk, __m256i words) {
    const __m256i k = _mm256_set1_epi32(static_cast<int>(RoundConstant[G / 5]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk.words[G]), _mm256_add_epi32(words, k));
}

// Round t of the block whose words start at `half` (0 or 4) of each group.
// The words are read from memory: from the vector register that holds them,
// each would take a lane extraction, dearer than a load (see
// through_memory).
template <int T, int Half>
[[AVX2_CODE]] inline void round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, const Schedule& wk) {
    uint32_t f;
    if constexpr (T < 20) {
        f = (b & c) + (~b & d);  // the two never share a bit
    } else if constexpr (T >= 40 && T < 60) {
        f = (b & c) + (d & (b ^ c));  // likewise
    } else {
        f = b ^ c ^ d;
    }
    // rotl(a, 5) is added last, since a is the value the previous round has
    // just made.
    e += wk.words[T / 4][Half + T % 4] + f + rotl(a, 5);
    b = rotl(b, 30);
}

// Round t takes the five words in the roles that t mod 5 gives them.
template <int T, int Half>
[[AVX2_CODE]] inline void round_in_turn(uint32_t* h, const Schedule& wk) {
    constexpr int o = (5 - T % 5) % 5;
    round<T, Half>(h[o], h[(o + 1) % 5], h[(o + 2) % 5], h[(o + 3) % 5], h[(o + 4) % 5], wk);
}

// through_memory gives the schedule back under a name the compiler cannot
// see through, so that it reads the words from memory, where the stores have
// put them, instead of taking them out of the vector registers.
[[gnu::always_inline]] inline const Schedule& through_memory(const Schedule& wk) {
    const Schedule* p = &wk;
    asm("" : "+r"(p));
    return *p;
}

// Rounds 4g to 4g + 3 of the first block, with the schedule of the words
// four rounds ahead.
template <int G>
[[AVX2_CODE]] inline void first_block_group(uint32_t* h, __m256i* w, Schedule& wk) {
    if constexpr (G + 4 < 20) {
        w[G + 4] = schedule<G + 4>(w);
        store_schedule<G + 4>(wk, w[G + 4]);
    }
    const Schedule& words = through_memory(wk);
    round_in_turn<4 * G, 0>(h, words);
    round_in_turn<4 * G + 1, 0>(h, words);
    round_in_turn<4 * G + 2, 0>(h, words);
    round_in_turn<4 * G + 3, 0>(h, words);
}

template <int... G>
[[AVX2_CODE]] inline void first_block(uint32_t* h, __m256i* w, Schedule& wk, std::integer_sequence<int, G...>) {
    (first_block_group<G>(h, w, wk), ...);
}

template <int... T>
[[AVX2_CODE]] inline void second_block(uint32_t* h, const Schedule& wk, std::integer_sequence<int, T...>) {
    (round_in_turn<T, 4>(h, wk), ...);
}

}  // namespace

[[gnu::target("avx2,bmi,bmi2")]] void sha1_compress_avx2(uint32_t state[5], const uint8_t* blocks, size_t count) {
    // Turns each big-endian word of both halves into a number.
    const __m256i swap = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9,
                                         10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    uint32_t h[5] = {state[0], state[1], state[2], state[3], state[4]};
    Schedule wk;
    for (; count > 0; blocks += 128) {
        // A last block without a partner takes itself as its second: its
        // schedule is computed twice, and the second half left unused.
        const bool pair = count >= 2;
        const uint8_t* second = pair ? blocks + 64 : blocks;
        __m256i w[20];
        for (int i = 0; i < 4; ++i) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i));
            w[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), swap);
        }
        store_schedule<0>(wk, w[0]);
        store_schedule<1>(wk, w[1]);
        store_schedule<2>(wk, w[2]);
        store_schedule<3>(wk, w[3]);
        const uint32_t h0[5] = {h[0], h[1], h[2], h[3], h[4]};
        first_block(h, w, wk, std::make_integer_sequence<int, 20>{});
        for (int i = 0; i < 5; ++i) h[i] += h0[i];
        if (!pair) break;
        const uint32_t h1[5] = {h[0], h[1], h[2], h[3], h[4]};
        second_block(h, through_memory(wk), std::make_integer_sequence<int, 80>{});
        for (int i = 0; i < 5; ++i) h[i] += h1[i];
        count -= 2;
    }
    for (int i = 0; i < 5; ++i) state[i] = h[i];
}

#endif
