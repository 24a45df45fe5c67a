/*
 * Converts the operation record to and from its byte block. Both directions first copy the digest
 * context as raw bytes, then redo its leading words in little-endian order, as many as the
 * mechanism word calls for. The remaining fields are converted word by word.
 */
#include "digest/saved_block.h"

#include <cstring>

#include "base/byte_order.h"
#include "cryptoki.h"

namespace {

// The record's own field offsets serve as block offsets, so moving or resizing a field changes the
// saved format.
constexpr size_t CONTEXT_OFFSET = offsetof(OperationState, digestContext);
constexpr size_t FOUND_COUNT_OFFSET = offsetof(OperationState, foundCount);
constexpr size_t FOUND_HANDLES_OFFSET = offsetof(OperationState, foundHandles);

// The leading words of the digest context that are numbers under a
// mechanism word: the chaining value, then the bit count.
uint32_t context_words(uint32_t mechanism) {
    switch (mechanism) {
        case CKM_MD5: return 4 + 2;
        case CKM_SHA_1: return 5 + 2;
        // With 0 the word loops do not run, and the context stays a plain byte copy.
        default: return 0;
    }
}

uint8_t* context_bytes(OperationState& record) { return reinterpret_cast<uint8_t*>(&record.digestContext); }

const uint8_t* context_bytes(const OperationState& record) {
    return reinterpret_cast<const uint8_t*>(&record.digestContext);
}

}  // namespace

void write_saved_block(const OperationState& record, uint8_t block[OPERATION_STATE_SIZE]) {
    store32_le(block, record.activeOperations);
    store32_le(block + 4, record.digestMechanism);
    const uint8_t* context = context_bytes(record);
    std::memcpy(block + CONTEXT_OFFSET, context, sizeof record.digestContext);
    for (uint32_t i = 0, n = context_words(record.digestMechanism); i < n; ++i) {
        // The word goes through memcpy because the context is handled as bytes here, whatever
        // types it holds.
        uint32_t word;
        std::memcpy(&word, context + 4 * i, sizeof word);
        store32_le(block + CONTEXT_OFFSET + 4 * i, word);
    }
    store32_le(block + FOUND_COUNT_OFFSET, record.foundCount);
    for (uint32_t i = 0; i < MAX_FOUND_HANDLES; ++i) store32_le(block + FOUND_HANDLES_OFFSET + 4 * i, record.foundHandles[i]);
}

void read_saved_block(const uint8_t block[OPERATION_STATE_SIZE], OperationState& record) {
    record.activeOperations = load32_le(block);
    // Must be set before the loop below, which takes its word count from it.
    record.digestMechanism = load32_le(block + 4);
    uint8_t* context = context_bytes(record);
    std::memcpy(context, block + CONTEXT_OFFSET, sizeof record.digestContext);
    for (uint32_t i = 0, n = context_words(record.digestMechanism); i < n; ++i) {
        const uint32_t word = load32_le(block + CONTEXT_OFFSET + 4 * i);
        std::memcpy(context + 4 * i, &word, sizeof word);
    }
    record.foundCount = load32_le(block + FOUND_COUNT_OFFSET);
    for (uint32_t i = 0; i < MAX_FOUND_HANDLES; ++i) record.foundHandles[i] = load32_le(block + FOUND_HANDLES_OFFSET + 4 * i);
}

// Goes by the mechanism word still in the record, so digest_init must call it before storing the
// new one. On a little-endian host the bytes come out unchanged.
void settle_context_words(OperationState& record) {
    uint8_t* context = context_bytes(record);
    for (uint32_t i = 0, n = context_words(record.digestMechanism); i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, context + 4 * i, sizeof word);
        store32_le(context + 4 * i, word);
    }
}
