// C_GetOperationState and C_SetOperationState: the whole operation record,
// digest and search stack together, copied out and back in as one 120-byte
// block. Each function is the call of its name after the session guard, on
// the session's operation record.
#pragma once

#include "cryptoki.h"
#include "state/operation_state.h"

// get_operation_state copies the operation record to pOperationState by the
// length protocol of the digests, while a digest is active: a search alone
// cannot be saved. The record is never changed.
[[nodiscard]] CK_RV get_operation_state(const OperationState& op, CK_BYTE_PTR pOperationState,
                                        CK_ULONG_PTR pulOperationStateLen);

// set_operation_state replaces the whole operation record with the block at
// pOperationState. A block of another length is not read; a block whose
// first word is not exactly OP_DIGEST, or whose search stack
// search_stack_valid refuses, changes nothing. The mechanism word, the
// digest context and the unused stack entries are taken as they stand.
[[nodiscard]] CK_RV set_operation_state(OperationState& op, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                                        CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey);
