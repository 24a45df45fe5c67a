// SHA-1 with the message schedule in SSE2 registers, four words at a time,
// and the rounds in general registers: the two run on different execution
// units, and each schedule step is placed four rounds before its words are
// needed so that they overlap.
#include "engines/sha1_compressors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <utility>

#define SSE2_CODE gnu::always_inline, gnu::target("sse2")

namespace {

constexpr uint32_t ROUND_CONSTANTS[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

[[gnu::always_inline]] inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

[[SSE2_CODE]] inline __m128i rotl_lanes(__m128i x, int s) {
    return _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
}

// The big-endian reading of each 32-bit lane, without SSSE3's byte shuffle.
[[SSE2_CODE]] inline __m128i byte_swap_lanes(__m128i x) {
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// The upper two words of `low` followed by the lower two of `high`.
[[SSE2_CODE]] inline __m128i middle_words(__m128i low, __m128i high) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(low), _mm_castsi128_pd(high), 1));
}

// W[4g] to W[4g + 3], from the vectors of the sixteen words before them.
template <int G>
[[SSE2_CODE]] inline __m128i schedule(const __m128i* w) {
    if constexpr (G < 8) {
        // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]); the fourth lane
        // needs W[t-3] = W[4g] of this very vector, so it is computed without
        // it and mended: rotl1(x ^ W[4g]) = rotl1(x) ^ rotl2(lane 0 before
        // its rotation).
        const __m128i x = _mm_xor_si128(_mm_xor_si128(w[G - 4], middle_words(w[G - 4], w[G - 3])),
                                        _mm_xor_si128(w[G - 2], _mm_srli_si128(w[G - 1], 4)));
        return _mm_xor_si128(rotl_lanes(x, 1), rotl_lanes(_mm_slli_si128(x, 12), 2));
    } else {
        // From W[32] on, the recurrence applied to itself gives
        // W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]), which never
        // reaches inside the vector being computed.
        const __m128i x = _mm_xor_si128(_mm_xor_si128(middle_words(w[G - 2], w[G - 1]), w[G - 4]),
                                        _mm_xor_si128(w[G - 7], w[G - 8]));
        return rotl_lanes(x, 2);
    }
}

template <int G>
[[SSE2_CODE]] inline void store_schedule(uint32_t* wk, __m128i words) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(ROUND_CONSTANTS[G / 5]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 4 * G), _mm_add_epi32(words, k));
}

template <int T>
[[gnu::always_inline]] inline void round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                         const uint32_t* wk) {
    uint32_t f;
    if constexpr (T < 20) {
        f = d ^ (b & (c ^ d));
    } else if constexpr (T >= 40 && T < 60) {
        f = (b & c) + (d & (b ^ c));  // the two never share a bit
    } else {
        f = b ^ c ^ d;
    }
    // Read back through memory: from the vector register that holds it, each
    // word would take a lane extraction, dearer than a load. rotl(a, 5) is
    // added last, since a is the value the previous round has just made.
    e += *static_cast<const volatile uint32_t*>(wk + T) + f + rotl(a, 5);
    b = rotl(b, 30);
}

// Round t takes the five words in the roles that t mod 5 gives them.
template <int T>
[[gnu::always_inline]] inline void round_in_turn(uint32_t* h, const uint32_t* wk) {
    constexpr int o = (5 - T % 5) % 5;
    round<T>(h[o], h[(o + 1) % 5], h[(o + 2) % 5], h[(o + 3) % 5], h[(o + 4) % 5], wk);
}

// Rounds 4g to 4g + 3, with the schedule of the words four rounds ahead.
template <int G>
[[SSE2_CODE]] inline void group(uint32_t* h, __m128i* w, uint32_t* wk) {
    if constexpr (G + 4 < 20) {
        w[G + 4] = schedule<G + 4>(w);
        store_schedule<G + 4>(wk, w[G + 4]);
    }
    round_in_turn<4 * G>(h, wk);
    round_in_turn<4 * G + 1>(h, wk);
    round_in_turn<4 * G + 2>(h, wk);
    round_in_turn<4 * G + 3>(h, wk);
}

template <int... G>
[[SSE2_CODE]] inline void all_groups(uint32_t* h, __m128i* w, uint32_t* wk, std::integer_sequence<int, G...>) {
    (group<G>(h, w, wk), ...);
}

}  // namespace

[[gnu::target("sse2")]] void sha1_compress_vector(uint32_t state[5], const uint8_t* blocks, size_t count) {
    uint32_t h[5] = {state[0], state[1], state[2], state[3], state[4]};
    uint32_t wk[80];  // W[t] + K[t]
    for (; count > 0; --count, blocks += 64) {
        __m128i w[20];
        for (int i = 0; i < 4; ++i) {
            w[i] = byte_swap_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + 4 * i),
                             _mm_add_epi32(w[i], _mm_set1_epi32(static_cast<int>(ROUND_CONSTANTS[0]))));
        }
        const uint32_t h0[5] = {h[0], h[1], h[2], h[3], h[4]};
        all_groups(h, w, wk, std::make_integer_sequence<int, 20>{});
        for (int i = 0; i < 5; ++i) h[i] += h0[i];
    }
    for (int i = 0; i < 5; ++i) state[i] = h[i];
}

#endif
