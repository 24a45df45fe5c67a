#include "crypto/saved_state.h"

#include <cstring>

#include "crypto/digest.h"
#include "module/module_state.h"
#include "objects/object_table.h"

namespace {

// The search pops entries from the stack and looks their handles up, so a
// restored stack must keep within the four entries and name objects only,
// each at most once, as a search leaves it.
bool search_stack_valid(const OperationState& block) {
    const uint32_t count = block.foundCount.get();
    if (count > MAX_FOUND_HANDLES) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = block.foundHandles[i].get();
        if (find_object(handle) == nullptr) return false;
        for (uint32_t j = 0; j < i; ++j) {
            if (block.foundHandles[j].get() == handle) return false;
        }
    }
    return true;
}

}  // namespace

CK_RV get_operation_state(CK_BYTE_PTR pOperationState, CK_ULONG_PTR pulOperationStateLen) {
    if (!digest_active()) return CKR_OPERATION_NOT_INITIALIZED;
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
    std::memcpy(pOperationState, &moduleState.operation, OPERATION_STATE_SIZE);
    return CKR_OK;
}

CK_RV set_operation_state(CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                          CK_OBJECT_HANDLE hAuthenticationKey) {
    if (ulOperationStateLen != OPERATION_STATE_SIZE) return CKR_SAVED_STATE_INVALID;
    if (pOperationState == nullptr) return CKR_DATA_INVALID;
    // Checked in a copy, so that what is checked is what is restored.
    OperationState block;
    std::memcpy(&block, pOperationState, OPERATION_STATE_SIZE);
    if (block.activeOperations.get() != OP_DIGEST) return CKR_SAVED_STATE_INVALID;
    if (!search_stack_valid(block)) return CKR_SAVED_STATE_INVALID;
    if (hEncryptionKey != 0 || hAuthenticationKey != 0) return CKR_KEY_NOT_NEEDED;
    moduleState.operation = block;
    return CKR_OK;
}
