// The random-number calls after their trace line.
#include "frame/guards.h"
#include "frame/untraced_calls.h"
#include "random/random.h"

// The guard runs first, so a refused call does not reseed the thread.
CK_RV untraced::C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return seed_random(pSeed, ulSeedLen);
}

// The session does not select a generator: calls on one thread draw from one sequence whichever
// handle they pass.
CK_RV untraced::C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    if (CK_RV rv = session_guard(hSession); rv != CKR_OK) return rv;
    return generate_random(pRandomData, ulRandomLen);
}
