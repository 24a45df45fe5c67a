// The operation record and its saved-state block: every field at its fixed
// offset, every word little-endian in the block, and the block read back as
// it was written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/byte_order.h"
#include "digest/saved_block.h"
#include "entry/module_records.h"

namespace {

// Pins the layout of the 120-byte operation block by writing a filled OperationState with
// write_saved_block and checking single offsets, then by sending random blocks through
// read_saved_block and back. The digest context takes bytes 8 to 99 under either mechanism,
// followed by the search count at 100 and the handles from 104. The last test looks at the global
// moduleState instead of a local record.
TEST(SavedBlock, FieldsSitAtTheirOffsetsLittleEndian) {
    OperationState state{};
    state.activeOperations = OP_DIGEST;
    state.digestMechanism = 0x220;
    state.digestContext.sha1.chainingValue[0] = 0x67452301;
    state.digestContext.sha1.bitCount[1] = 0x0A0B0C0D;
    state.digestContext.sha1.buffer[63] = 0xEE;
    state.foundCount = 3;
    state.foundHandles[0] = 1;
    state.foundHandles[3] = 0x04030201;

    unsigned char bytes[OPERATION_STATE_SIZE];
    write_saved_block(state, bytes);
    const unsigned char head[] = {0x00, 0x04, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    const unsigned char countHigh[] = {0x0D, 0x0C, 0x0B, 0x0A};
    // The 20 chaining bytes and the low count word come first in the context, so bitCount[1]
    // starts at 8 + 20 + 4 = 32.
    EXPECT_EQ(std::memcmp(bytes + 8 + 24, countHigh, sizeof countHigh), 0);
    EXPECT_EQ(bytes[8 + 28 + 63], 0xEE);  // last byte of the SHA-1 buffer
    EXPECT_EQ(bytes[100], 3);
    EXPECT_EQ(bytes[104], 1);
    EXPECT_EQ(bytes[116], 0x01);
    EXPECT_EQ(bytes[119], 0x04);
}

TEST(SavedBlock, Md5ContextLeavesTheLastFourContextBytesAlone) {
    OperationState state{};
    std::memset(&state.digestContext, 0x77, sizeof state.digestContext);
    // The MD5 context is 88 bytes against 92 for SHA-1, so this clears block bytes 8 to 95 and
    // leaves the 0x77 fill in 96 to 99.
    std::memset(&state.digestContext.md5, 0, sizeof state.digestContext.md5);
    state.digestMechanism = 0x210;
    unsigned char bytes[OPERATION_STATE_SIZE];
    write_saved_block(state, bytes);
    for (int i = 96; i < 100; ++i) EXPECT_EQ(bytes[i], 0x77) << i;
    EXPECT_EQ(bytes[95], 0);
}

// Any block, under either mechanism word or another one, reads back as the
// same 120 bytes.
TEST(SavedBlock, ReadsBackAsWritten) {
    std::mt19937 random(120);
    for (uint32_t mechanism : {0x210u, 0x220u, 0x250u, 0u}) {
        for (int round = 0; round < 50; ++round) {
            unsigned char block[OPERATION_STATE_SIZE];
            for (unsigned char& byte : block) byte = static_cast<unsigned char>(random());
            // Stored after the random fill, which would otherwise overwrite the chosen mechanism.
            store32_le(block + 4, mechanism);
            OperationState record;
            read_saved_block(block, record);
            EXPECT_EQ(record.digestMechanism, mechanism);
            unsigned char again[OPERATION_STATE_SIZE];
            write_saved_block(record, again);
            EXPECT_EQ(std::memcmp(block, again, sizeof block), 0) << "mechanism " << mechanism;
        }
    }
}

TEST(OperationStateLayout, FreshModuleRecordIsZero) {
    unsigned char bytes[OPERATION_STATE_SIZE];
    static_assert(sizeof bytes == sizeof moduleSession.operation);
    std::memcpy(bytes, &moduleSession.operation, sizeof bytes);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(moduleToken.userPin.triesLeft, 3);
}

}  // namespace
