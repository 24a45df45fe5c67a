// What C_OpenSession does to the operation record: it ends any digest and
// any search left from an earlier session and leaves the other bytes alone.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/module_state.h"
#include "session/session.h"
#include "support/rv_names.h"

namespace {

// Fills the global operation record with 0xA5, calls open_session and compares the record byte by
// byte. A successful open zeroes just the active operations and the search count, so the old
// digest context and handles stay in place behind them; a refused open changes nothing in the
// record.
TEST(OpenSession, ClearsTheActiveOperationsAndTheSearchCountOnly) {
    std::memset(&moduleState.operation, 0xA5, sizeof moduleState.operation);
    moduleState.sessionOpen = false;
    moduleState.sessionInfo.state = CKS_RO_USER_FUNCTIONS;
    // Starts away from 0 so that the check below proves the handle was written.
    CK_SESSION_HANDLE session = 9;
    ASSERT_RV(CKR_OK, open_session(CKF_SERIAL_SESSION, &session));
    EXPECT_EQ(session, 0UL);
    EXPECT_EQ(moduleState.sessionInfo.state, CKS_RO_PUBLIC_SESSION);

    unsigned char bytes[OPERATION_STATE_SIZE];
    std::memcpy(bytes, &moduleState.operation, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i) {
        const bool cleared = i < 4 || (i >= 100 && i < 104);  // activeOperations, foundCount
        EXPECT_EQ(bytes[i], cleared ? 0x00 : 0xA5) << "byte " << i;
    }
}

TEST(OpenSession, RefusedOpenLeavesTheOperationRecordAlone) {
    std::memset(&moduleState.operation, 0xA5, sizeof moduleState.operation);
    moduleState.sessionOpen = false;
    // The handle pointer is null here too, so this result shows that the read-write flag is
    // refused ahead of the null pointer.
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, open_session(CKF_SERIAL_SESSION, nullptr));
    unsigned char bytes[OPERATION_STATE_SIZE];
    std::memcpy(bytes, &moduleState.operation, sizeof bytes);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0xA5);
    EXPECT_FALSE(moduleState.sessionOpen);
}

}  // namespace
