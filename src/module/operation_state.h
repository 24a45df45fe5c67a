// OperationState: the active digest and the search stack of the session.
// Its bytes are also the 120-byte saved-state block of C_GetOperationState
// and C_SetOperationState, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypto/md5.h"
#include "crypto/sha1.h"
#include "module/byte_order.h"

// The digest bit of activeOperations; it has the value of CKF_DIGEST.
constexpr uint32_t OP_DIGEST = 0x400;

constexpr uint32_t OPERATION_STATE_SIZE = 120;
constexpr uint32_t MAX_FOUND_HANDLES = 4;

// An MD5 context takes the first 88 bytes; the last 4 keep what an earlier
// SHA-1 digest or a restored block left there.
union DigestContext {
    Md5Context md5;
    Sha1Context sha1;
};

struct OperationState {
    LeWord activeOperations;  // 0, or OP_DIGEST while a digest is active
    LeWord digestMechanism;   // CKM_MD5 or CKM_SHA_1
    DigestContext digestContext;
    LeWord foundCount;                        // handles on the search stack, 0 to 4
    LeWord foundHandles[MAX_FOUND_HANDLES];  // the stack, bottom first
};

static_assert(sizeof(OperationState) == OPERATION_STATE_SIZE);
static_assert(alignof(OperationState) == 1);
static_assert(offsetof(OperationState, activeOperations) == 0);
static_assert(offsetof(OperationState, digestMechanism) == 4);
static_assert(offsetof(OperationState, digestContext) == 8);
static_assert(sizeof(DigestContext) == 92);
static_assert(offsetof(OperationState, foundCount) == 100);
static_assert(offsetof(OperationState, foundHandles) == 104);
static_assert(std::is_trivially_copyable_v<OperationState>);
