// The token's random numbers: a 32-bit linear congruential generator with one
// state per thread, seeded through SHA-1. The bytes a thread receives depend
// only on its last seed and on how many bytes it has drawn since.
#pragma once

#include <cstdint>

#include "cryptoki.h"

// rng_seed makes value the calling thread's generator state. A thread that
// has never seeded starts from 1.
void rng_seed(uint32_t value);

// rng_next advances the calling thread's state by one step, to
// state * 214013 + 2531011 modulo 2^32, and returns bits 16 to 30 of the new
// state (0 to 32767).
[[nodiscard]] uint32_t rng_next();

// seed_random is C_SeedRandom after the session guard: it seeds the calling
// thread's generator with the first word (H0) of the SHA-1 digest of the
// ulSeedLen bytes at pSeed, however long; a length of 0 digests the empty
// message. A null pSeed is refused with CKR_DATA_INVALID. Digests in
// progress are not touched.
[[nodiscard]] CK_RV seed_random(CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen);

// generate_random is C_GenerateRandom after the session guard: it writes
// ulRandomLen bytes at pRandomData, however many, each the low 8 bits of one
// rng_next. A null pRandomData is refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV generate_random(CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen);
