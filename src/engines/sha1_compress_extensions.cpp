// SHA-1 on the SHA extensions: SHA1RNDS4 runs four rounds on A, B, C, D held
// in one register (A in the top lane), SHA1NEXTE derives the E of the next
// four rounds from the A of the last four and adds it to their first word,
// and SHA1MSG1 and SHA1MSG2, with a plain XOR between them, compute the
// message schedule four words at a time.
#include "engines/sha1_compressors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

#define SHA_CODE gnu::always_inline, gnu::target("sha,sse4.1")

namespace {

struct Lanes {
    __m128i abcd;
    __m128i e;             // E plus W[4g] in the top lane, W[4g + 1] to W[4g + 3] below
    __m128i chainingE;     // E at the start of the block, in the top lane
    __m128i words[4];      // W[4g] to W[4g + 3] in words[g % 4], W[4g] in the top lane
};

// Rounds 4g to 4g + 3. The vector of words for group h is built over the
// three groups before it: SHA1MSG1 with the words of group h - 3, the XOR
// with those of group h - 2, SHA1MSG2 with those of group h - 1. Each of the
// four registers thus holds, in turn, the words of one group and the
// schedule of the group four later. The E of the next group comes from A
// before these rounds; SHA1NEXTE takes a copy of A for it, and the rounds
// keep their own register, on which each group waits for the one before.
template <int G>
[[SHA_CODE]] inline void group(Lanes& s) {
    const __m128i& words = s.words[G % 4];
    if constexpr (G >= 3 && G <= 18) s.words[(G + 1) % 4] = _mm_sha1msg2_epu32(s.words[(G + 1) % 4], words);
    // After the last group, E goes into the block's result instead.
    const __m128i next = _mm_sha1nexte_epu32(s.abcd, G < 19 ? s.words[(G + 1) % 4] : s.chainingE);
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e, G / 5);
    s.e = next;
    if constexpr (G >= 1 && G <= 16) s.words[(G + 3) % 4] = _mm_sha1msg1_epu32(s.words[(G + 3) % 4], words);
    if constexpr (G >= 2 && G <= 17) s.words[(G + 2) % 4] = _mm_xor_si128(s.words[(G + 2) % 4], words);
}

template <int... G>
[[SHA_CODE]] inline void all_groups(Lanes& s, std::integer_sequence<int, G...>) {
    (group<G>(s), ...);
}

}  // namespace

[[gnu::target("sha,sse4.1")]] void sha1_compress_extensions(uint32_t state[5], const uint8_t* blocks,
                                                           size_t count) {
    // Reverses the sixteen bytes: each big-endian word becomes a number, and
    // the first word lands in the top lane.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090A0B0C0D0E0F);
    Lanes s;
    s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcd0 = s.abcd;
        for (int i = 0; i < 4; ++i)
            s.words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), reverse);
        s.chainingE = e;
        s.e = _mm_add_epi32(e, s.words[0]);
        all_groups(s, std::make_integer_sequence<int, 20>{});
        // The last SHA1NEXTE has added the chaining E to the E after the
        // last four rounds, which is A before them, rotated.
        e = s.e;
        s.abcd = _mm_add_epi32(s.abcd, abcd0);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#endif
