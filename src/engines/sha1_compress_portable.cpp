#include "engines/sha1_compressors.h"

#include "base/byte_order.h"

namespace {


// s must lie between 1 and 31: at 0 the right shift would be by 32, which is undefined for a
// 32-bit value.
[[gnu::always_inline]] inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The message schedule of the block being compressed. Eighty schedule words
// are needed, but each is computed from words at most 16 places back, so
// W[t] can overwrite W[t - 16] in a circular array of sixteen.
[[gnu::always_inline]] inline uint32_t schedule(uint32_t w[16], int t) {
    if (t < 16) return w[t];
    // t - 3, t - 8, t - 14 and t - 16, modulo 16.
    w[t & 15] = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    return w[t & 15];
}

// f and K of FIPS 180-1 for round t. The choice folds away: every call
// names its round with a constant.
[[gnu::always_inline]] inline uint32_t round_function(int t, uint32_t b, uint32_t c, uint32_t d) {
    // Where a bit of b is 1 this takes c's bit, where it is 0 d's: c ^ d ^ d leaves c.
    if (t < 20) return (d ^ (b & (c ^ d))) + 0x5A827999;
    // (b & c) and (d & (b ^ c)) never share a bit, so adding them gives the majority.
    if (t >= 40 && t < 60) return (b & c) + (d & (b ^ c)) + 0x8F1BBCDC;
    // Only rounds 20 to 39 and 60 to 79 get here; they share the parity function and differ in the
    // constant.
    return (b ^ c ^ d) + (t < 40 ? 0x6ED9EBA1u : 0xCA62C1D6u);
}

// The callers rotate the roles of the five words instead of moving values
// between them.
[[gnu::always_inline]] inline void sha1_round(uint32_t w[16], uint32_t a, uint32_t& b, uint32_t c, uint32_t d,
                                              uint32_t& e, int t) {
    e += rotl(a, 5) + round_function(t, b, c, d) + schedule(w, t);
    b = rotl(b, 30);
}

}  // namespace

void sha1_compress_portable(uint32_t state[5], const uint8_t* blocks, size_t count) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    uint32_t e = state[4];

    for (; count > 0; --count, blocks += 64) {
        // The schedule belongs to this computation, so computations in
        // several threads at once share nothing.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load32_be(blocks + 4 * i);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;

        sha1_round(w, a, b, c, d, e, 0);
        sha1_round(w, e, a, b, c, d, 1);
        sha1_round(w, d, e, a, b, c, 2);
        sha1_round(w, c, d, e, a, b, 3);
        sha1_round(w, b, c, d, e, a, 4);
        sha1_round(w, a, b, c, d, e, 5);
        sha1_round(w, e, a, b, c, d, 6);
        sha1_round(w, d, e, a, b, c, 7);
        sha1_round(w, c, d, e, a, b, 8);
        sha1_round(w, b, c, d, e, a, 9);
        sha1_round(w, a, b, c, d, e, 10);
        sha1_round(w, e, a, b, c, d, 11);
        sha1_round(w, d, e, a, b, c, 12);
        sha1_round(w, c, d, e, a, b, 13);
        sha1_round(w, b, c, d, e, a, 14);
        sha1_round(w, a, b, c, d, e, 15);
        sha1_round(w, e, a, b, c, d, 16);
        sha1_round(w, d, e, a, b, c, 17);
        sha1_round(w, c, d, e, a, b, 18);
        sha1_round(w, b, c, d, e, a, 19);

        sha1_round(w, a, b, c, d, e, 20);
        sha1_round(w, e, a, b, c, d, 21);
        sha1_round(w, d, e, a, b, c, 22);
        sha1_round(w, c, d, e, a, b, 23);
        sha1_round(w, b, c, d, e, a, 24);
        sha1_round(w, a, b, c, d, e, 25);
        sha1_round(w, e, a, b, c, d, 26);
        sha1_round(w, d, e, a, b, c, 27);
        sha1_round(w, c, d, e, a, b, 28);
        sha1_round(w, b, c, d, e, a, 29);
        sha1_round(w, a, b, c, d, e, 30);
        sha1_round(w, e, a, b, c, d, 31);
        sha1_round(w, d, e, a, b, c, 32);
        sha1_round(w, c, d, e, a, b, 33);
        sha1_round(w, b, c, d, e, a, 34);
        sha1_round(w, a, b, c, d, e, 35);
        sha1_round(w, e, a, b, c, d, 36);
        sha1_round(w, d, e, a, b, c, 37);
        sha1_round(w, c, d, e, a, b, 38);
        sha1_round(w, b, c, d, e, a, 39);

        sha1_round(w, a, b, c, d, e, 40);
        sha1_round(w, e, a, b, c, d, 41);
        sha1_round(w, d, e, a, b, c, 42);
        sha1_round(w, c, d, e, a, b, 43);
        sha1_round(w, b, c, d, e, a, 44);
        sha1_round(w, a, b, c, d, e, 45);
        sha1_round(w, e, a, b, c, d, 46);
        sha1_round(w, d, e, a, b, c, 47);
        sha1_round(w, c, d, e, a, b, 48);
        sha1_round(w, b, c, d, e, a, 49);
        sha1_round(w, a, b, c, d, e, 50);
        sha1_round(w, e, a, b, c, d, 51);
        sha1_round(w, d, e, a, b, c, 52);
        sha1_round(w, c, d, e, a, b, 53);
        sha1_round(w, b, c, d, e, a, 54);
        sha1_round(w, a, b, c, d, e, 55);
        sha1_round(w, e, a, b, c, d, 56);
        sha1_round(w, d, e, a, b, c, 57);
        sha1_round(w, c, d, e, a, b, 58);
        sha1_round(w, b, c, d, e, a, 59);

        sha1_round(w, a, b, c, d, e, 60);
        sha1_round(w, e, a, b, c, d, 61);
        sha1_round(w, d, e, a, b, c, 62);
        sha1_round(w, c, d, e, a, b, 63);
        sha1_round(w, b, c, d, e, a, 64);
        sha1_round(w, a, b, c, d, e, 65);
        sha1_round(w, e, a, b, c, d, 66);
        sha1_round(w, d, e, a, b, c, 67);
        sha1_round(w, c, d, e, a, b, 68);
        sha1_round(w, b, c, d, e, a, 69);
        sha1_round(w, a, b, c, d, e, 70);
        sha1_round(w, e, a, b, c, d, 71);
        sha1_round(w, d, e, a, b, c, 72);
        sha1_round(w, c, d, e, a, b, 73);
        sha1_round(w, b, c, d, e, a, 74);
        sha1_round(w, a, b, c, d, e, 75);
        sha1_round(w, e, a, b, c, d, 76);
        sha1_round(w, d, e, a, b, c, 77);
        sha1_round(w, c, d, e, a, b, 78);
        sha1_round(w, b, c, d, e, a, 79);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }

    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}
