#pragma once

#include "cryptoki.h"

// asks_for_locking tells whether C_Initialize's arguments ask for locking:
// all four mutex functions, or CKF_OS_LOCKING_OK. A partial set of mutex
// functions without the flag asks for none. The token refuses such a
// request; the bridge honours it.
[[nodiscard]] inline bool asks_for_locking(const CK_C_INITIALIZE_ARGS& args) {
    const bool allMutexFunctions = args.CreateMutex != nullptr && args.DestroyMutex != nullptr &&
                                   args.LockMutex != nullptr && args.UnlockMutex != nullptr;
    return allMutexFunctions || (args.flags & CKF_OS_LOCKING_OK) != 0;
}
