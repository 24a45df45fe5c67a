/*
 * Produces repeatable pseudo-random bytes from a state held per thread. Seeding replaces that
 * state, and each byte drawn advances it, whether through the bulk fill or rng_next.
 */
#include "random/random.h"

#include "base/long_lengths.h"
#include "engines/random_fill.h"
#include "engines/sha1.h"
#include "base/byte_order.h"
#include "base/thread_image.h"

namespace {

// The calling thread's generator state, 1 until the thread seeds it.
#if defined(_WIN32)
THREAD_IMAGE uint32_t generatorStateImage = 1;
uint32_t& generator_state() { return thread_copy(generatorStateImage); }
#else
// Constant-initialised, so no thread needs an initialiser function.
constinit thread_local uint32_t generatorState = 1;
uint32_t& generator_state() { return generatorState; }
#endif

}  // namespace

void rng_seed(uint32_t value) {
    generator_state() = value;
}

uint32_t rng_next() {
    uint32_t& state = generator_state();
    // From state 1 the new state is 214013 + 2531011 = 2745024, and shifting it right by 16 gives
    // 41.
    state = RNG_STEP.apply(state);
    return (state >> 16) & 0x7FFF;
}

CK_RV seed_random(CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    if (pSeed == nullptr) return CKR_DATA_INVALID;
    Sha1Context ctx{};
    sha1_init(ctx);
    // CK_ULONG can be wider than the 32-bit size sha1_update takes, so the seed goes in as pieces.
    feed_in_pieces(pSeed, ulSeedLen, [&ctx](const uint8_t* piece, uint32_t size) { sha1_update(ctx, piece, size); });
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(digest, ctx);
    rng_seed(load32_be(digest));
    return CKR_OK;
}

CK_RV generate_random(CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    if (pRandomData == nullptr) return CKR_DATA_INVALID;
    const CK_ULONG groups = ulRandomLen / RNG_GROUP_SIZE;
    uint32_t& state = generator_state();
    // The state must be stored back before the tail loop, because rng_next continues from it.
    state = rng_fill_groups(pRandomData, groups, state);
    for (CK_ULONG i = groups * RNG_GROUP_SIZE; i < ulRandomLen; ++i) pRandomData[i] = static_cast<uint8_t>(rng_next());
    return CKR_OK;
}
