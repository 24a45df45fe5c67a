// Each bridge session keeps its own digest and search, whatever the other
// sessions do in between: a table of interleavings of two sessions.
#include <cstring>
#include <vector>

#include "support/fixtures.h"

namespace {

enum class Action { digestInitMd5, digestInitSha1, update, final, findInitAll, findInitCertificates, find, save, restore };

struct Step {
    int session;  // 0 or 1
    Action action;
    const char* data;          // update: bytes to absorb
    CK_RV expected;
    std::vector<CK_BYTE> out;  // final: digest; find: handles
};

struct Interleaving {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Interleaving& interleaving, std::ostream* os) { *os << interleaving.name; }

std::vector<CK_BYTE> hex(const char* text) {
    std::vector<CK_BYTE> bytes;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        unsigned value = 0;
        std::sscanf(text + i, "%2x", &value);
        bytes.push_back(static_cast<CK_BYTE>(value));
    }
    return bytes;
}

const std::vector<CK_BYTE> Md5Abc = hex("900150983cd24fb0d6963f7d28e17f72");
const std::vector<CK_BYTE> Sha1Abc = hex("a9993e364706816aba3e25717850c26c9cd0d89d");
const std::vector<CK_BYTE> Md5Abcdef = hex("e80b5017098950fc58aad83c8c14978e");

const Interleaving Interleavings[] = {
    {"TwoDigestsInterleaved",
     {{0, Action::digestInitMd5, nullptr, CKR_OK, {}},
      {1, Action::digestInitSha1, nullptr, CKR_OK, {}},
      {0, Action::update, "ab", CKR_OK, {}},
      {1, Action::update, "abc", CKR_OK, {}},
      {0, Action::update, "c", CKR_OK, {}},
      {1, Action::final, nullptr, CKR_OK, Sha1Abc},
      {0, Action::final, nullptr, CKR_OK, Md5Abc}}},
    {"DigestInOneSessionOnly",
     {{0, Action::digestInitMd5, nullptr, CKR_OK, {}},
      {1, Action::update, "abc", CKR_OPERATION_NOT_INITIALIZED, {}},
      {1, Action::final, nullptr, CKR_OPERATION_NOT_INITIALIZED, {}},
      {1, Action::save, nullptr, CKR_OPERATION_NOT_INITIALIZED, {}},
      {0, Action::update, "abc", CKR_OK, {}},
      {0, Action::final, nullptr, CKR_OK, Md5Abc}}},
    {"FinishingOneLeavesTheOther",
     {{0, Action::digestInitMd5, nullptr, CKR_OK, {}},
      {1, Action::digestInitMd5, nullptr, CKR_OK, {}},
      {0, Action::update, "abc", CKR_OK, {}},
      {0, Action::final, nullptr, CKR_OK, Md5Abc},
      {1, Action::update, "abcdef", CKR_OK, {}},
      {0, Action::update, "x", CKR_OPERATION_NOT_INITIALIZED, {}},
      {1, Action::final, nullptr, CKR_OK, Md5Abcdef}}},
    {"SavedStateMovesBetweenSessions",
     {{0, Action::digestInitMd5, nullptr, CKR_OK, {}},
      {0, Action::update, "abc", CKR_OK, {}},
      {0, Action::save, nullptr, CKR_OK, {}},
      {1, Action::restore, nullptr, CKR_OK, {}},
      {1, Action::update, "def", CKR_OK, {}},
      {0, Action::final, nullptr, CKR_OK, Md5Abc},
      {1, Action::final, nullptr, CKR_OK, Md5Abcdef}}},
    {"TwoSearchesInterleaved",
     {{0, Action::findInitAll, nullptr, CKR_OK, {}},
      {1, Action::findInitCertificates, nullptr, CKR_OK, {}},
      {0, Action::find, nullptr, CKR_OK, {4}},
      {1, Action::find, nullptr, CKR_OK, {3}},
      {1, Action::find, nullptr, CKR_OK, {}},
      {0, Action::find, nullptr, CKR_OK, {3}},
      {0, Action::find, nullptr, CKR_OK, {2}}}},
    {"SearchAndDigestInDifferentSessions",
     {{0, Action::findInitAll, nullptr, CKR_OK, {}},
      {1, Action::digestInitSha1, nullptr, CKR_OK, {}},
      {0, Action::find, nullptr, CKR_OK, {4}},
      {1, Action::update, "abc", CKR_OK, {}},
      {1, Action::findInitCertificates, nullptr, CKR_OK, {}},
      {0, Action::find, nullptr, CKR_OK, {3}},
      {1, Action::final, nullptr, CKR_OK, Sha1Abc},
      {1, Action::find, nullptr, CKR_OK, {3}}}},
};

class BridgeIsolation : public InitializedTest, public ::testing::WithParamInterface<Interleaving> {
protected:
    void SetUp() override {
        InitializedTest::SetUp();
        for (CK_SESSION_HANDLE& handle : sessions) {
            ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
        }
        ASSERT_RV(CKR_OK, login_user(p11, sessions[0]));
    }

    void run(const Step& step, size_t index) {
        const CK_SESSION_HANDLE h = sessions[step.session];
        SCOPED_TRACE(::testing::Message() << "step " << index);
        switch (step.action) {
            case Action::digestInitMd5:
            case Action::digestInitSha1: {
                CK_MECHANISM mechanism{step.action == Action::digestInitMd5 ? CKM_MD5 : CKM_SHA_1, nullptr, 0};
                EXPECT_RV(step.expected, p11->C_DigestInit(h, &mechanism));
                break;
            }
            case Action::update: {
                std::string data = step.data;
                EXPECT_RV(step.expected, p11->C_DigestUpdate(h, reinterpret_cast<CK_BYTE_PTR>(data.data()),
                                                             static_cast<CK_ULONG>(data.size())));
                break;
            }
            case Action::final: {
                CK_BYTE digest[20] = {};
                CK_ULONG length = sizeof digest;
                EXPECT_RV(step.expected, p11->C_DigestFinal(h, digest, &length));
                if (step.expected == CKR_OK) {
                    EXPECT_EQ(std::vector<CK_BYTE>(digest, digest + length), step.out);
                }
                break;
            }
            case Action::findInitAll:
                EXPECT_RV(step.expected, p11->C_FindObjectsInit(h, nullptr, 0));
                break;
            case Action::findInitCertificates: {
                CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
                CK_ATTRIBUTE attribute{CKA_CLASS, &certificate, sizeof certificate};
                EXPECT_RV(step.expected, p11->C_FindObjectsInit(h, &attribute, 1));
                break;
            }
            case Action::find: {
                CK_OBJECT_HANDLE found[4] = {};
                CK_ULONG count = 0;
                EXPECT_RV(step.expected, p11->C_FindObjects(h, found, 1, &count));
                std::vector<CK_BYTE> handles;
                for (CK_ULONG i = 0; i < count; ++i) handles.push_back(static_cast<CK_BYTE>(found[i]));
                EXPECT_EQ(handles, step.out);
                break;
            }
            case Action::save: {
                CK_ULONG length = sizeof saved;
                EXPECT_RV(step.expected, p11->C_GetOperationState(h, saved, &length));
                break;
            }
            case Action::restore:
                EXPECT_RV(step.expected, p11->C_SetOperationState(h, saved, sizeof saved, 0, 0));
                break;
        }
    }

    CK_SESSION_HANDLE sessions[2] = {};
    CK_BYTE saved[120] = {};
};

TEST_P(BridgeIsolation, EachSessionSeesWhatItWouldSeeAlone) {
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) run(steps[i], i);
}

INSTANTIATE_TEST_SUITE_P(Interleavings, BridgeIsolation, ::testing::ValuesIn(Interleavings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
