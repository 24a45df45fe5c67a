// A saved state with a mechanism word the token does not know, restored into
// one of two bridge sessions: that session's digest calls answer as the
// module's do, in the module's order, and leave its state as restored; the
// other session's digest goes on untouched.
#include "bridge/bridge_hosts_support.h"
#include "digest_calls.h"
#include "unknown_mechanism_cases.h"

namespace {

class BridgeUnknownMechanism : public BridgeHostTest, public ::testing::WithParamInterface<UnknownMechanismCase> {
protected:
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize(nullptr));
        first = open();
        second = open();
    }

    CK_SESSION_HANDLE first = 0;
    CK_SESSION_HANDLE second = 0;
};

TEST_P(BridgeUnknownMechanism, AnswersInTheModulesOrderInItsOwnSession) {
    ASSERT_RV(CKR_OK, start_digest(p11, first, CKM_MD5));
    ASSERT_RV(CKR_OK, update(first, "abc"));
    const Bytes block = with_unknown_mechanism(save_state(p11, first));
    ASSERT_RV(CKR_OK, restore_state(p11, second, block));
    EXPECT_RV(GetParam().expected, GetParam().call(p11, second));
    EXPECT_EQ(to_hex(save_state(p11, second)), to_hex(block));
    ASSERT_RV(CKR_OK, update(first, "def"));
    EXPECT_EQ(final(first), KnownDigests[1].digest);
}

INSTANTIATE_TEST_SUITE_P(Calls, BridgeUnknownMechanism, ::testing::ValuesIn(UnknownMechanismCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
