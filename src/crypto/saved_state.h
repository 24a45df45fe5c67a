// C_GetOperationState and C_SetOperationState: the whole operation record,
// digest and search stack together, copied out and back in as one 120-byte
// block. Each function is the call of its name after the session guard.
#pragma once

#include "cryptoki.h"

// get_operation_state copies the operation record to pOperationState while
// a digest is active, and answers CKR_OPERATION_NOT_INITIALIZED otherwise (a
// search alone cannot be saved). A null pulOperationStateLen is refused with
// CKR_DATA_INVALID. Then it stores 120 at pulOperationStateLen and: with a
// null pOperationState answers CKR_OK; with a length below 120 answers
// CKR_BUFFER_TOO_SMALL; otherwise writes the 120 bytes. The record is never
// changed.
[[nodiscard]] CK_RV get_operation_state(CK_BYTE_PTR pOperationState, CK_ULONG_PTR pulOperationStateLen);

// set_operation_state replaces the whole operation record with the block at
// pOperationState. It refuses, in this order: a length other than 120
// (CKR_SAVED_STATE_INVALID, the block is not read); a null pOperationState
// (CKR_DATA_INVALID); a first word other than exactly OP_DIGEST, or a search
// stack that no search can leave, with more than four entries or an entry in
// use outside the object handles 1 to 4 (CKR_SAVED_STATE_INVALID); a key
// handle other than 0 (CKR_KEY_NOT_NEEDED). The mechanism word, the digest
// context and the unused stack entries are taken as they stand.
[[nodiscard]] CK_RV set_operation_state(CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                                        CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey);
