#include "crypto/random.h"

#include "crypto/pieces.h"
#include "crypto/sha1.h"
#include "module/byte_order.h"

namespace {

// Constant-initialised, so no thread needs an initialiser function.
constinit thread_local uint32_t generatorState = 1;

// state -> multiplier * state + increment, modulo 2^32.
struct Step {
    uint32_t multiplier;
    uint32_t increment;

    [[nodiscard]] constexpr uint32_t apply(uint32_t state) const { return multiplier * state + increment; }
};

constexpr Step ONE_STEP = {214013, 2531011};

// k steps taken at once.
constexpr Step steps(int k) {
    Step s = {1, 0};
    for (int i = 0; i < k; ++i) s = {ONE_STEP.multiplier * s.multiplier, ONE_STEP.apply(s.increment)};
    return s;
}

constexpr Step STEP2 = steps(2), STEP3 = steps(3), STEP4 = steps(4);

constexpr uint8_t output_byte(uint32_t state) { return static_cast<uint8_t>(state >> 16); }

}  // namespace

void rng_seed(uint32_t value) {
    generatorState = value;
}

uint32_t rng_next() {
    generatorState = ONE_STEP.apply(generatorState);
    return (generatorState >> 16) & 0x7FFF;
}

CK_RV seed_random(CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    if (pSeed == nullptr) return CKR_DATA_INVALID;
    Sha1Context ctx{};
    sha1_init(ctx);
    feed_in_pieces(pSeed, ulSeedLen, [&ctx](const uint8_t* piece, uint32_t size) { sha1_update(ctx, piece, size); });
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(digest, ctx);
    rng_seed(load32_be(digest));
    return CKR_OK;
}

CK_RV generate_random(CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    if (pRandomData == nullptr) return CKR_DATA_INVALID;
    // Four bytes at a time, each from the same starting state, so that the
    // steps need not wait for one another.
    uint32_t state = generatorState;
    CK_ULONG i = 0;
    for (; ulRandomLen - i >= 4; i += 4) {
        pRandomData[i] = output_byte(ONE_STEP.apply(state));
        pRandomData[i + 1] = output_byte(STEP2.apply(state));
        pRandomData[i + 2] = output_byte(STEP3.apply(state));
        state = STEP4.apply(state);
        pRandomData[i + 3] = output_byte(state);
    }
    generatorState = state;
    for (; i < ulRandomLen; ++i) pRandomData[i] = static_cast<uint8_t>(rng_next());
    return CKR_OK;
}
