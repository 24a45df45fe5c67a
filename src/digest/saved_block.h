// The 120-byte saved-state block of C_GetOperationState and
// C_SetOperationState: the operation record with every word stored
// little-endian, the same on every platform. Which bytes of the digest
// context are words follows the record's mechanism word: the four chaining
// words and two count words of MD5, the five and two of SHA-1. The buffer,
// the context bytes that the mechanism leaves alone, and the whole context
// under any other mechanism word stand in the record as they stand in the
// block.
#pragma once

#include <cstdint>

#include "state/operation_state.h"

// write_saved_block writes the block of `record`.
void write_saved_block(const OperationState& record, uint8_t block[OPERATION_STATE_SIZE]);

// read_saved_block makes `record` the record whose block is `block`;
// write_saved_block gives the same 120 bytes back.
void read_saved_block(const uint8_t block[OPERATION_STATE_SIZE], OperationState& record);

// settle_context_words puts the words of the record's digest context into
// the block's byte order, as bytes that stand as they are. A digest init runs
// it first: the new mechanism's words are not the old one's, and a byte the
// new context leaves alone must show what the old one stored there.
void settle_context_words(OperationState& record);
