// What C_OpenSession does to the session's record: it ends any digest and
// any search left from an earlier session and leaves the other bytes alone;
// a refused open leaves the record and the counts as they were.
#include <gtest/gtest.h>

#include <cstring>

#include "session/session.h"
#include "state/served_calls.h"
#include "support/rv_names.h"

namespace {

SessionRecord filled_record() {
    SessionRecord record;
    std::memset(&record, 0xA5, sizeof record);
    return record;
}

TEST(OpenSession, ClearsTheActiveOperationsAndTheSearchCountOnly) {
    TokenState token = token_at_load();
    token.userLoggedIn = true;
    SessionRecord record = filled_record();
    CK_SESSION_HANDLE session = 9;
    ASSERT_RV(CKR_OK, served::C_OpenSession(token, record, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(session, 0UL);
    EXPECT_FALSE(user_logged_in(token)) << "the first session starts with nobody logged in";
    EXPECT_EQ(open_session_count(token), 1UL);
    EXPECT_EQ(record.flags, static_cast<CK_FLAGS>(CKF_SERIAL_SESSION));
    EXPECT_EQ(record.labelForm, LabelForm::stored);

    unsigned char bytes[OPERATION_STATE_SIZE];
    std::memcpy(bytes, &record.operation, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i) {
        const bool cleared = i < 4 || (i >= 100 && i < 104);  // activeOperations, foundCount
        EXPECT_EQ(bytes[i], cleared ? 0x00 : 0xA5) << "byte " << i;
    }
}

TEST(OpenSession, RefusedOpenLeavesTheRecordAndTheCountsAlone) {
    TokenState token = token_at_load();
    SessionRecord record = filled_record();
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, served::C_OpenSession(token, record, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                               nullptr, nullptr, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, served::C_OpenSession(token, record, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
    const SessionRecord untouched = filled_record();
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_EQ(open_session_count(token), 0UL);
}

// A session opened while another is open shares the login state: only the
// first of the token's sessions starts logged out.
TEST(OpenSession, LaterSessionsKeepTheLoginOfTheFirst) {
    TokenState token = token_at_load();
    SessionRecord first{};
    SessionRecord second{};
    open_session_record(token, first, CKF_SERIAL_SESSION, LabelForm::stored);
    token.userLoggedIn = true;
    open_session_record(token, second, CKF_SERIAL_SESSION | CKF_RW_SESSION, LabelForm::plain);
    EXPECT_TRUE(user_logged_in(token));
    EXPECT_EQ(open_session_count(token), 2UL);
    EXPECT_EQ(token.rwSessionCount.load(), 1UL);
    close_session_record(token, second);
    EXPECT_EQ(token.rwSessionCount.load(), 0UL);
    EXPECT_EQ(open_session_count(token), 1UL);
}

}  // namespace
