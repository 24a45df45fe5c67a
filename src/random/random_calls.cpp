// The random-number calls from their guard on. The generator is the calling
// thread's, not the session's.
#include "random/random.h"
#include "state/served_calls.h"

CK_RV served::C_SeedRandom(TokenState&, SessionRecord&, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    return seed_random(pSeed, ulSeedLen);
}

CK_RV served::C_GenerateRandom(TokenState&, SessionRecord&, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    return generate_random(pRandomData, ulRandomLen);
}
