// The byte layout of the operation record, which is also the saved-state
// block: every field little-endian at its fixed offset.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/module_state.h"

namespace {

TEST(OperationStateLayout, FieldsSitAtTheirOffsetsLittleEndian) {
    OperationState state{};
    state.activeOperations.set(OP_DIGEST);
    state.digestMechanism.set(0x220);
    state.digestContext.sha1.chainingValue[0].set(0x67452301);
    state.digestContext.sha1.buffer[63] = 0xEE;
    state.foundCount.set(3);
    state.foundHandles[0].set(1);
    state.foundHandles[3].set(0x04030201);

    unsigned char bytes[120];
    static_assert(sizeof bytes == sizeof state);
    std::memcpy(bytes, &state, sizeof bytes);
    const unsigned char head[] = {0x00, 0x04, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    EXPECT_EQ(bytes[8 + 28 + 63], 0xEE);  // last byte of the SHA-1 buffer
    EXPECT_EQ(bytes[100], 3);
    EXPECT_EQ(bytes[104], 1);
    EXPECT_EQ(bytes[116], 0x01);
    EXPECT_EQ(bytes[119], 0x04);
}

TEST(OperationStateLayout, Md5ContextLeavesTheLastFourContextBytesAlone) {
    OperationState state{};
    std::memset(&state.digestContext, 0x77, sizeof state.digestContext);
    std::memset(&state.digestContext.md5, 0, sizeof state.digestContext.md5);
    unsigned char bytes[120];
    std::memcpy(bytes, &state, sizeof bytes);
    for (int i = 96; i < 100; ++i) EXPECT_EQ(bytes[i], 0x77) << i;
    EXPECT_EQ(bytes[95], 0);
}

TEST(OperationStateLayout, FreshModuleRecordIsZero) {
    unsigned char bytes[120];
    std::memcpy(bytes, &moduleState.operation, sizeof bytes);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(moduleState.userPin.triesLeft, 3);
}

}  // namespace
