// SHA-1 on the SHA-1 instructions of arm64 (the ARMv8 Cryptography
// Extension): SHA1C, SHA1P and SHA1M run four rounds of each of the three
// round functions on A, B, C, D held in one register (A in lane 0) and E in
// a scalar, SHA1H gives the E of the next four rounds from the A of the last
// four, and SHA1SU0 and SHA1SU1 compute the message schedule four words at a
// time.
#include "engines/sha1_compressors.h"

#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>

#include <utility>

#define SHA_CODE gnu::always_inline, gnu::target("+crypto")

namespace {

// K of FIPS 180-1, one constant for each twenty rounds.
constexpr uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

struct Lanes {
    uint32x4_t abcd;
    uint32_t e;
    uint32x4_t words[4];  // W[4g] to W[4g + 3] in words[g % 4], W[4g] in lane 0
};

// Rounds 4g to 4g + 3. Their words, with K added, are taken first; the
// register that held them then receives the words of group g + 4, computed
// from groups g to g + 3, since no later group reads group g again.
template <int G>
[[SHA_CODE]] inline void group(Lanes& s) {
    uint32x4_t& words = s.words[G % 4];
    const uint32x4_t wk = vaddq_u32(words, vdupq_n_u32(K[G / 5]));
    if constexpr (G < 16) {
        words = vsha1su1q_u32(vsha1su0q_u32(words, s.words[(G + 1) % 4], s.words[(G + 2) % 4]),
                              s.words[(G + 3) % 4]);
    }
    const uint32_t a = vgetq_lane_u32(s.abcd, 0);
    if constexpr (G < 5) {
        s.abcd = vsha1cq_u32(s.abcd, s.e, wk);
    } else if constexpr (G >= 10 && G < 15) {
        s.abcd = vsha1mq_u32(s.abcd, s.e, wk);
    } else {
        s.abcd = vsha1pq_u32(s.abcd, s.e, wk);
    }
    s.e = vsha1h_u32(a);
}

template <int... G>
[[SHA_CODE]] inline void all_groups(Lanes& s, std::integer_sequence<int, G...>) {
    (group<G>(s), ...);
}

}  // namespace

[[gnu::target("+crypto")]] void sha1_compress_armv8(uint32_t state[5], const uint8_t* blocks, size_t count) {
    Lanes s;
    s.abcd = vld1q_u32(state);
    s.e = state[4];
    for (; count > 0; --count, blocks += 64) {
        const uint32x4_t abcd0 = s.abcd;
        const uint32_t e0 = s.e;
        // Each big-endian word of the block becomes a number.
        for (int i = 0; i < 4; ++i) s.words[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * i)));
        all_groups(s, std::make_integer_sequence<int, 20>());
        s.abcd = vaddq_u32(s.abcd, abcd0);
        s.e += e0;
    }
    vst1q_u32(state, s.abcd);
    state[4] = s.e;
}

#endif
