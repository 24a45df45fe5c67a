// The digest calls. Each function is the call of its name after the session
// guard, on the session's operation record, with the answers, in their
// order, of the function reference (docs/reference.md). The digest lives in
// the operation record:
// activeOperations holds OP_DIGEST while one is active, digestMechanism and
// digestContext its mechanism and engine context. A refused call changes
// nothing and absorbs nothing; the only output it writes is the length that
// CKR_BUFFER_TOO_SMALL reports.
#pragma once

#include "cryptoki.h"
#include "state/operation_state.h"

// digest_active tells whether OP_DIGEST is set.
[[nodiscard]] bool digest_active(const OperationState& op);

// digest_init starts a fresh CKM_MD5 or CKM_SHA_1 digest, abandoning any
// digest already active; the mechanism's parameter is not looked at. A null
// pMechanism is refused with CKR_DATA_INVALID, any other mechanism with
// CKR_MECHANISM_INVALID, and an active digest then goes on.
[[nodiscard]] CK_RV digest_init(OperationState& op, CK_MECHANISM_PTR pMechanism);

// digest_update absorbs the ulPartLen bytes at pPart, however long.
[[nodiscard]] CK_RV digest_update(OperationState& op, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);

// digest absorbs the ulDataLen bytes at pData and finishes the digest into
// pDigest by the length protocol of digest_final; bytes absorbed earlier are
// part of the result, and the data is absorbed only when the digest is
// delivered.
[[nodiscard]] CK_RV digest(OperationState& op, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                         CK_ULONG_PTR pulDigestLen);

// digest_final finishes the digest into pDigest and ends it. It stores the
// digest size (16 or 20) at pulDigestLen; a null pDigest only asks for it
// and a shorter length answers CKR_BUFFER_TOO_SMALL, and in both cases the
// digest goes on. Otherwise it writes the size bytes, leaves the rest of a
// larger buffer alone and clears OP_DIGEST.
[[nodiscard]] CK_RV digest_final(OperationState& op, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
