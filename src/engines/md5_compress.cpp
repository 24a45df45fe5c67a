/*
 * Mixes 64-byte blocks into the four-word MD5 state. For each block the sixteen message words are
 * loaded, then 64 steps run in four rounds of sixteen, one step function per round, and the values
 * from before the block are added at the end. The steps are written out one by one, so that each
 * call can name its registers, word, constant and rotation directly. Each step reads the result of
 * the step before it, so their order is fixed.
 */
#include "engines/md5_compress.h"

#include "base/byte_order.h"

namespace {

// K[i] is the integer part of 2^32 * |sin(i + 1)|, one row of four for each
// group of steps that shares the rotation amounts.
constexpr uint32_t K[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE,
    0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE,
    0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,

    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA,
    0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED,
    0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,

    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C,
    0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05,
    0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,

    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039,
    0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1,
    0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// s must lie between 1 and 31, since 0 would shift a 32-bit value by 32, which is undefined. The
// steps pass 4 to 23.
[[gnu::always_inline]] inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The round functions are written in the forms that need the fewest
// operations on the critical path through b, the word computed last.

[[gnu::always_inline]] inline void step_f(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                          uint32_t k, int s) {
    // Picks the bit of c where b has a 1 and the bit of d where b has a 0: for b = 1 the term is d
    // ^ c ^ d = c, for b = 0 it is d. That equals (b & c) | (~b & d) with one operation fewer, and
    // c ^ d can be ready before b.
    a = rotl(a + x + k + (d ^ (b & (c ^ d))), s) + b;
}

// (b & d) and (c & ~d) never share a bit, so their sum is G; the half
// without b can be added before b is known.
[[gnu::always_inline]] inline void step_g(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                          uint32_t k, int s) {
    a = rotl(a + x + k + (c & ~d) + (b & d), s) + b;
}

// c ^ d is known before b is, so b takes one operation, not two.
[[gnu::always_inline]] inline void step_h(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                          uint32_t k, int s) {
    a = rotl(a + x + k + ((c ^ d) ^ b), s) + b;
}

// ~d does not depend on b, so only the OR, the XOR and the additions have to wait for it.
[[gnu::always_inline]] inline void step_i(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x,
                                          uint32_t k, int s) {
    a = rotl(a + x + k + (c ^ (b | ~d)), s) + b;
}

}  // namespace

void md5_compress(uint32_t state[4], const uint8_t* blocks, size_t count) {
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];

    // The chaining words stay in a to d from one block to the next, and state is written once
    // after the last block. With a count of 0 the loop is skipped and the same four values are
    // stored back.
    for (; count > 0; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load32_le(blocks + 4 * i);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // No values move between registers; the arguments rotate instead. The word just computed
        // is passed as b of the next step, so a, d, c and b are updated in turn, and after four
        // steps the names are back in their places. This round takes the message words in order.
        step_f(a, b, c, d, x[0], K[0], 7);
        step_f(d, a, b, c, x[1], K[1], 12);
        step_f(c, d, a, b, x[2], K[2], 17);
        step_f(b, c, d, a, x[3], K[3], 22);
        step_f(a, b, c, d, x[4], K[4], 7);
        step_f(d, a, b, c, x[5], K[5], 12);
        step_f(c, d, a, b, x[6], K[6], 17);
        step_f(b, c, d, a, x[7], K[7], 22);
        step_f(a, b, c, d, x[8], K[8], 7);
        step_f(d, a, b, c, x[9], K[9], 12);
        step_f(c, d, a, b, x[10], K[10], 17);
        step_f(b, c, d, a, x[11], K[11], 22);
        step_f(a, b, c, d, x[12], K[12], 7);
        step_f(d, a, b, c, x[13], K[13], 12);
        step_f(c, d, a, b, x[14], K[14], 17);
        step_f(b, c, d, a, x[15], K[15], 22);

        // Step i now reads word (5i + 1) mod 16: step 16 gives 81 mod 16 = 1, step 17 gives 86 mod
        // 16 = 6. Every round uses each word once.
        step_g(a, b, c, d, x[1], K[16], 5);
        step_g(d, a, b, c, x[6], K[17], 9);
        step_g(c, d, a, b, x[11], K[18], 14);
        step_g(b, c, d, a, x[0], K[19], 20);
        step_g(a, b, c, d, x[5], K[20], 5);
        step_g(d, a, b, c, x[10], K[21], 9);
        step_g(c, d, a, b, x[15], K[22], 14);
        step_g(b, c, d, a, x[4], K[23], 20);
        step_g(a, b, c, d, x[9], K[24], 5);
        step_g(d, a, b, c, x[14], K[25], 9);
        step_g(c, d, a, b, x[3], K[26], 14);
        step_g(b, c, d, a, x[8], K[27], 20);
        step_g(a, b, c, d, x[13], K[28], 5);
        step_g(d, a, b, c, x[2], K[29], 9);
        step_g(c, d, a, b, x[7], K[30], 14);
        step_g(b, c, d, a, x[12], K[31], 20);

        // Here the word is (3i + 5) mod 16: step 32 gives 101 mod 16 = 5, step 33 gives 104 mod 16
        // = 8.
        step_h(a, b, c, d, x[5], K[32], 4);
        step_h(d, a, b, c, x[8], K[33], 11);
        step_h(c, d, a, b, x[11], K[34], 16);
        step_h(b, c, d, a, x[14], K[35], 23);
        step_h(a, b, c, d, x[1], K[36], 4);
        step_h(d, a, b, c, x[4], K[37], 11);
        step_h(c, d, a, b, x[7], K[38], 16);
        step_h(b, c, d, a, x[10], K[39], 23);
        step_h(a, b, c, d, x[13], K[40], 4);
        step_h(d, a, b, c, x[0], K[41], 11);
        step_h(c, d, a, b, x[3], K[42], 16);
        step_h(b, c, d, a, x[6], K[43], 23);
        step_h(a, b, c, d, x[9], K[44], 4);
        step_h(d, a, b, c, x[12], K[45], 11);
        step_h(c, d, a, b, x[15], K[46], 16);
        step_h(b, c, d, a, x[2], K[47], 23);

        // The last round reads word 7i mod 16: step 49 gives 343 mod 16 = 7.
        step_i(a, b, c, d, x[0], K[48], 6);
        step_i(d, a, b, c, x[7], K[49], 10);
        step_i(c, d, a, b, x[14], K[50], 15);
        step_i(b, c, d, a, x[5], K[51], 21);
        step_i(a, b, c, d, x[12], K[52], 6);
        step_i(d, a, b, c, x[3], K[53], 10);
        step_i(c, d, a, b, x[10], K[54], 15);
        step_i(b, c, d, a, x[1], K[55], 21);
        step_i(a, b, c, d, x[8], K[56], 6);
        step_i(d, a, b, c, x[15], K[57], 10);
        step_i(c, d, a, b, x[6], K[58], 15);
        step_i(b, c, d, a, x[13], K[59], 21);
        step_i(a, b, c, d, x[4], K[60], 6);
        step_i(d, a, b, c, x[11], K[61], 10);
        step_i(c, d, a, b, x[2], K[62], 15);
        step_i(b, c, d, a, x[9], K[63], 21);

        // Each step can be undone when the message words are known; adding the block's starting
        // values is what keeps the whole function from being run backwards. The sums wrap modulo
        // 2^32.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }

    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}
