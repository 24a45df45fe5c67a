// OperationState: the active digest and the search stack of a session, as
// its SessionRecord (state/session_record.h) keeps them. Every word is the
// host's number, so that the engines work on the chaining value where it
// lies. The fields sit at the offsets of the 120-byte saved-state block of
// C_GetOperationState and C_SetOperationState, which stores every word
// little-endian (digest/saved_block.h); on a little-endian host the block is
// the record's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engines/md5.h"
#include "engines/sha1.h"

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
    uint32_t activeOperations;  // 0, or OP_DIGEST while a digest is active
    uint32_t digestMechanism;   // CKM_MD5 or CKM_SHA_1
    DigestContext digestContext;
    uint32_t foundCount;                        // handles on the search stack, 0 to 4
    uint32_t foundHandles[MAX_FOUND_HANDLES];  // the stack, bottom first
};

static_assert(sizeof(OperationState) == OPERATION_STATE_SIZE);
static_assert(offsetof(OperationState, activeOperations) == 0);
static_assert(offsetof(OperationState, digestMechanism) == 4);
static_assert(offsetof(OperationState, digestContext) == 8);
static_assert(sizeof(DigestContext) == 92);
static_assert(offsetof(Md5Context, bitCount) == 16 && offsetof(Md5Context, buffer) == 24);
static_assert(offsetof(Sha1Context, bitCount) == 20 && offsetof(Sha1Context, buffer) == 28);
static_assert(offsetof(OperationState, foundCount) == 100);
static_assert(offsetof(OperationState, foundHandles) == 104);
static_assert(std::is_trivially_copyable_v<OperationState>);

// end_operations ends the digest and the search of a record, as a new
// session starts: the digest flag and the search count become 0, every other
// byte stays as it was.
inline void end_operations(OperationState& record) {
    record.activeOperations = 0;
    record.foundCount = 0;
}
