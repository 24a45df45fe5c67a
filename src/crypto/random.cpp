/*
 * Keeps one 32-bit generator state per thread, starting at 1. Seeding hashes the caller's bytes
 * with SHA-1 and takes the first four digest bytes, big-endian, as the state. Output advances that
 * state one step per byte, whole groups first.
 */
#include "crypto/random.h"

#include "crypto/pieces.h"
#include "crypto/random_fill.h"
#include "crypto/sha1.h"
#include "module/byte_order.h"

namespace {

// Constant-initialised, so no thread needs an initialiser function.
constinit thread_local uint32_t generatorState = 1;

}  // namespace

void rng_seed(uint32_t value) {
    generatorState = value;
}

uint32_t rng_next() {
    generatorState = RNG_STEP.apply(generatorState);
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
    const CK_ULONG groups = ulRandomLen / RNG_GROUP_SIZE;
    generatorState = rng_fill_groups(pRandomData, groups, generatorState);
    // For 70 bytes, two groups fill 64 and this loop draws the last 6, from the state stored just
    // above.
    for (CK_ULONG i = groups * RNG_GROUP_SIZE; i < ulRandomLen; ++i) pRandomData[i] = static_cast<uint8_t>(rng_next());
    return CKR_OK;
}
