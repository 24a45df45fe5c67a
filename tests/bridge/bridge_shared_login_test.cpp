// The login and the user PIN's retry counter are the token's, shared by all
// the bridge's sessions: a login or logout in one session shows at once in
// every other, in its state, in the objects it can read and in a search it
// has under way; wrong PINs offered in different sessions count together,
// and a right one in any session resets the count.
#include <string>
#include <vector>

#include "bridge/bridge_hosts_support.h"

namespace {

constexpr CK_OBJECT_HANDLE PrivateKey = 1;
constexpr CK_FLAGS PinStateFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

class BridgeSharedLogin : public BridgeHostTest {
protected:
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize(nullptr));
        open_sessions();
    }

    void open_sessions() {
        for (CK_SESSION_HANDLE& session : sessions) session = open();
    }

    // The objects the session's search, already begun, gives from now on.
    std::vector<CK_OBJECT_HANDLE> rest_of_search(CK_SESSION_HANDLE session) {
        std::vector<CK_OBJECT_HANDLE> found;
        CK_OBJECT_HANDLE handles[4] = {};
        CK_ULONG count = 0;
        do {
            EXPECT_RV(CKR_OK, p11->C_FindObjects(session, handles, 4, &count));
            found.insert(found.end(), handles, handles + count);
        } while (count > 0);
        return found;
    }

    std::vector<CK_OBJECT_HANDLE> search_all(CK_SESSION_HANDLE session) {
        EXPECT_RV(CKR_OK, p11->C_FindObjectsInit(session, nullptr, 0));
        return rest_of_search(session);
    }

    CK_RV read_private_key_label(CK_SESSION_HANDLE session) {
        CK_BYTE label[64] = {};
        CK_ATTRIBUTE attribute{CKA_LABEL, label, sizeof label};
        return p11->C_GetAttributeValue(session, PrivateKey, &attribute, 1);
    }

    // The tries left as the token information's PIN flags tell them.
    int tries_left() {
        switch (token_info().flags & PinStateFlags) {
            case 0: return 3;
            case CKF_USER_PIN_COUNT_LOW: return 2;
            case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY: return 1;
            case CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED: return 0;
            default: return -1;
        }
    }

    CK_SESSION_HANDLE sessions[3] = {};
};

const std::vector<CK_OBJECT_HANDLE> AllObjects = {4, 3, 2, 1};
const std::vector<CK_OBJECT_HANDLE> PublicObjects = {3, 2};

TEST_F(BridgeSharedLogin, ALoginInOneSessionShowsInEveryOther) {
    // Begun before the login, the search shows the private objects when
    // their turn comes.
    ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(sessions[2], nullptr, 0));
    ASSERT_RV(CKR_OK, login_user(p11, sessions[0]));
    for (CK_SESSION_HANDLE session : sessions) EXPECT_EQ(session_info(session).state, CKS_RO_USER_FUNCTIONS);
    EXPECT_EQ(rest_of_search(sessions[2]), AllObjects);
    EXPECT_EQ(search_all(sessions[1]), AllObjects);
    EXPECT_RV(CKR_OK, read_private_key_label(sessions[1]));
    EXPECT_RV(CKR_USER_ALREADY_LOGGED_IN, login_user(p11, sessions[2]));
}

TEST_F(BridgeSharedLogin, ALogoutInOneSessionShowsInEveryOther) {
    ASSERT_RV(CKR_OK, login_user(p11, sessions[0]));
    ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(sessions[2], nullptr, 0));
    ASSERT_RV(CKR_OK, p11->C_Logout(sessions[1]));
    for (CK_SESSION_HANDLE session : sessions) EXPECT_EQ(session_info(session).state, CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(rest_of_search(sessions[2]), PublicObjects);
    EXPECT_EQ(search_all(sessions[0]), PublicObjects);
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, read_private_key_label(sessions[0]));
    EXPECT_RV(CKR_USER_NOT_LOGGED_IN, p11->C_Logout(sessions[2]));
}

enum class Offer { wrongPin, rightPin, logout, reinitialise };

struct Step {
    int session;  // of the three; unused for reinitialise
    Offer offer;
    CK_RV expected;
    int triesLeft;  // after the step, as C_GetTokenInfo shows it
};

struct RetryCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

const RetryCase RetryCases[] = {
    {"WrongPinsInThreeSessionsLockThePin",
     {{0, Offer::wrongPin, CKR_PIN_INCORRECT, 2},
      {1, Offer::wrongPin, CKR_PIN_INCORRECT, 1},
      {2, Offer::wrongPin, CKR_PIN_INCORRECT, 0},
      {0, Offer::rightPin, CKR_PIN_LOCKED, 0},
      {1, Offer::rightPin, CKR_PIN_LOCKED, 0},
      {2, Offer::rightPin, CKR_PIN_LOCKED, 0}}},
    {"ARightPinInAnotherSessionResetsTheCount",
     {{0, Offer::wrongPin, CKR_PIN_INCORRECT, 2},
      {1, Offer::wrongPin, CKR_PIN_INCORRECT, 1},
      {2, Offer::rightPin, CKR_OK, 3},
      {0, Offer::logout, CKR_OK, 3},
      {1, Offer::wrongPin, CKR_PIN_INCORRECT, 2},
      {2, Offer::wrongPin, CKR_PIN_INCORRECT, 1},
      {0, Offer::wrongPin, CKR_PIN_INCORRECT, 0},
      {1, Offer::rightPin, CKR_PIN_LOCKED, 0}}},
    {"AWrongPinWhileLoggedInCostsNoTry",
     {{0, Offer::rightPin, CKR_OK, 3},
      {1, Offer::wrongPin, CKR_USER_ALREADY_LOGGED_IN, 3},
      {2, Offer::logout, CKR_OK, 3},
      {1, Offer::wrongPin, CKR_PIN_INCORRECT, 2}}},
    {"TheCountOutlivesFinalize",
     {{0, Offer::wrongPin, CKR_PIN_INCORRECT, 2},
      {1, Offer::wrongPin, CKR_PIN_INCORRECT, 1},
      {0, Offer::reinitialise, CKR_OK, 1},
      {2, Offer::wrongPin, CKR_PIN_INCORRECT, 0},
      {0, Offer::reinitialise, CKR_OK, 0},
      {1, Offer::rightPin, CKR_PIN_LOCKED, 0}}},
};

class BridgeRetryCounter : public BridgeSharedLogin, public ::testing::WithParamInterface<RetryCase> {
protected:
    CK_RV take(const Step& step) {
        const CK_SESSION_HANDLE session = sessions[step.session];
        switch (step.offer) {
            case Offer::wrongPin: return login(p11, session, wrong_pin());
            case Offer::rightPin: return login_user(p11, session);
            case Offer::logout: return p11->C_Logout(session);
            case Offer::reinitialise: {
                CK_RV rv = p11->C_Finalize(nullptr);
                if (rv == CKR_OK) rv = p11->C_Initialize(nullptr);
                if (rv == CKR_OK) open_sessions();
                return rv;
            }
        }
        return CKR_GENERAL_ERROR;
    }
};

TEST_P(BridgeRetryCounter, IsSharedByEverySession) {
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i);
        EXPECT_RV(steps[i].expected, take(steps[i]));
        EXPECT_EQ(tries_left(), steps[i].triesLeft);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeRetryCounter, ::testing::ValuesIn(RetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
