#include "digest/saved_state.h"

#include "digest/digest.h"
#include "digest/saved_block.h"
#include "objects/object_search.h"

CK_RV get_operation_state(const OperationState& op, CK_BYTE_PTR pOperationState,
                          CK_ULONG_PTR pulOperationStateLen) {
    if (!digest_active(op)) return CKR_OPERATION_NOT_INITIALIZED;
    if (pulOperationStateLen == nullptr) return CKR_DATA_INVALID;
    if (pOperationState == nullptr) {
        *pulOperationStateLen = OPERATION_STATE_SIZE;
        return CKR_OK;
    }
    if (*pulOperationStateLen < OPERATION_STATE_SIZE) {
        *pulOperationStateLen = OPERATION_STATE_SIZE;
        return CKR_BUFFER_TOO_SMALL;
    }
    *pulOperationStateLen = OPERATION_STATE_SIZE;
    write_saved_block(op, pOperationState);
    return CKR_OK;
}

CK_RV set_operation_state(OperationState& op, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                          CK_OBJECT_HANDLE hAuthenticationKey) {
    if (ulOperationStateLen != OPERATION_STATE_SIZE) return CKR_SAVED_STATE_INVALID;
    if (pOperationState == nullptr) return CKR_DATA_INVALID;
    // Checked in a copy, so that what is checked is what is restored.
    OperationState block;
    read_saved_block(pOperationState, block);
    if (block.activeOperations != OP_DIGEST) return CKR_SAVED_STATE_INVALID;
    if (!search_stack_valid(block)) return CKR_SAVED_STATE_INVALID;
    if (hEncryptionKey != 0 || hAuthenticationKey != 0) return CKR_KEY_NOT_NEEDED;
    op = block;
    return CKR_OK;
}
