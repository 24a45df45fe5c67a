// Each bridge session keeps its own digest and search, whatever the other
// sessions do in between: a table of interleavings of two sessions, and
// random interleavings of two scripts checked against each script alone.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// Drives two sessions of the bridge through interleaved steps and checks that neither disturbs the
// other's digest or search. Steps are plain data; perform turns one into the matching C_ call on
// whichever session handle the caller passes, and returns the answer as an Outcome without judging
// it. The table tests compare each Outcome with values written in the Step. The random test
// records each script's Outcomes in a session of its own, then replays both scripts mixed together
// and wants the same Outcomes at the same positions.
enum class Action { digestInitMd5, digestInitSha1, update, final, findInitAll, findInitCertificates, find, save, restore };

struct Step {
    // An index into the fixture's sessions in the table tests; perform itself never reads it.
    int session;  // 0 or 1
    Action action;
    const char* data;          // update: bytes to absorb
    // Judged only by the table tests. In ScriptA and ScriptB it is a filler, since there the run
    // alone supplies the expected answer.
    CK_RV expected;
    // Stays empty for a final that is refused, as perform returns no bytes then.
    std::vector<CK_BYTE> out;  // final: digest; find: handles
};

struct Interleaving {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Interleaving& interleaving, std::ostream* os) { *os << interleaving.name; }

// Reads two digits at a time, so "a999" gives 0xa9, 0x99; an odd last digit is dropped.
std::vector<CK_BYTE> hex(const char* text) {
    std::vector<CK_BYTE> bytes;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        unsigned value = 0;
        std::sscanf(text + i, "%2x", &value);
        bytes.push_back(static_cast<CK_BYTE>(value));
    }
    return bytes;
}

// These three must stay above Interleavings: dynamic initialisation within a file follows the
// order of definition, and the table copies their bytes.
const std::vector<CK_BYTE> Md5Abc = hex("900150983cd24fb0d6963f7d28e17f72");
const std::vector<CK_BYTE> Sha1Abc = hex("a9993e364706816aba3e25717850c26c9cd0d89d");
const std::vector<CK_BYTE> Md5Abcdef = hex("e80b5017098950fc58aad83c8c14978e");

// Session 0 and session 1 are told apart by results that would differ if state leaked. In
// SavedStateMovesBetweenSessions, session 1 continues from the saved "abc" with "def" and must
// give the MD5 of "abcdef", while session 0 still gives that of "abc". In the searches, the one
// for all objects yields handles 4, 3, 2 one by one, and the one for certificates yields 3 and
// then nothing.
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

// What a step gave: its answer, and the digest or the handles found.
struct Outcome {
    CK_RV rv;
    std::vector<CK_BYTE> out;
    // Compares the answer and the bytes, so a replayed step must match its run alone in both.
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << rv_name(o.rv) << " [";
    // The cast makes the stream write numbers; a CK_BYTE would come out as a character.
    for (CK_BYTE b : o.out) *os << ' ' << static_cast<int>(b);
    *os << " ]";
}

// perform takes one step in session h; save and restore use `saved`.
Outcome perform(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE h, const Step& step, CK_BYTE (&saved)[120]) {
    switch (step.action) {
        case Action::digestInitMd5:
        case Action::digestInitSha1: {
            CK_MECHANISM mechanism{step.action == Action::digestInitMd5 ? CKM_MD5 : CKM_SHA_1, nullptr, 0};
            return {p11->C_DigestInit(h, &mechanism), {}};
        }
        case Action::update: {
            // The call takes a non-const pointer, so it gets a copy. An update step must have
            // data: a std::string cannot be built from nullptr.
            std::string data = step.data;
            return {p11->C_DigestUpdate(h, reinterpret_cast<CK_BYTE_PTR>(data.data()),
                                        static_cast<CK_ULONG>(data.size())),
                    {}};
        }
        case Action::final: {
            // Room for the longer digest, SHA-1's 20 bytes; MD5 sets length to 16, and only that
            // many are returned.
            CK_BYTE digest[20] = {};
            CK_ULONG length = sizeof digest;
            const CK_RV rv = p11->C_DigestFinal(h, digest, &length);
            if (rv != CKR_OK) return {rv, {}};
            return {rv, std::vector<CK_BYTE>(digest, digest + length)};
        }
        // No template means that every object matches.
        case Action::findInitAll: return {p11->C_FindObjectsInit(h, nullptr, 0), {}};
        case Action::findInitCertificates: {
            CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
            CK_ATTRIBUTE attribute{CKA_CLASS, &certificate, sizeof certificate};
            return {p11->C_FindObjectsInit(h, &attribute, 1), {}};
        }
        case Action::find: {
            CK_OBJECT_HANDLE found[4] = {};
            CK_ULONG count = 0;
            // Asks for one object at a time, so that a search stretches over several steps and the
            // other session can act between them. A search that has run out gives count 0 and thus
            // an empty out.
            const CK_RV rv = p11->C_FindObjects(h, found, 1, &count);
            std::vector<CK_BYTE> handles;
            // Handles are narrowed to a byte to share out with the digests, so handles must stay
            // below 256 to be told apart.
            for (CK_ULONG i = 0; i < count; ++i) handles.push_back(static_cast<CK_BYTE>(found[i]));
            return {rv, handles};
        }
        case Action::save: {
            // saved is a reference to an array, so sizeof gives 120 here and in restore; as a
            // pointer parameter it would give the pointer's size.
            CK_ULONG length = sizeof saved;
            return {p11->C_GetOperationState(h, saved, &length), {}};
        }
        case Action::restore: return {p11->C_SetOperationState(h, saved, sizeof saved, 0, 0), {}};
    }
    // Reached only by a value outside the enumerators, as every case returns.
    return {CKR_GENERAL_ERROR, {}};
}

class BridgeIsolation : public InitializedTest, public ::testing::WithParamInterface<Interleaving> {
protected:
    void SetUp() override {
        InitializedTest::SetUp();
        for (CK_SESSION_HANDLE& handle : sessions) {
            ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
        }
        // One login is enough: in PKCS #11 it covers all of the application's sessions with the
        // token.
        ASSERT_RV(CKR_OK, login_user(p11, sessions[0]));
    }

    CK_SESSION_HANDLE sessions[2] = {};
    // One buffer for both sessions, so that a state saved in one can be restored in the other.
    CK_BYTE saved[120] = {};
};

TEST_P(BridgeIsolation, EachSessionSeesWhatItWouldSeeAlone) {
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i);
        const Step& step = steps[i];
        const Outcome outcome = perform(p11, sessions[step.session], step, saved);
        EXPECT_RV(step.expected, outcome.rv);
        // Other steps leave out empty, so only their answer is judged.
        if (step.action == Action::final || step.action == Action::find) {
            EXPECT_EQ(outcome.out, step.out);
        }
    }
}

// GoogleTest builds the test's name from this, so names in the table must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Interleavings, BridgeIsolation, ::testing::ValuesIn(Interleavings),
                         [](const auto& info) { return std::string(info.param.name); });

// Two scripts of digests, searches and saved states, each run alone in a
// session of its own and then interleaved at random with the other on two
// sessions: every step gives exactly what it gave alone.
const std::vector<Step> ScriptA = {
    {0, Action::digestInitMd5, nullptr, CKR_OK, {}}, {0, Action::update, "ab", CKR_OK, {}},
    {0, Action::findInitAll, nullptr, CKR_OK, {}},   {0, Action::find, nullptr, CKR_OK, {}},
    {0, Action::save, nullptr, CKR_OK, {}},          {0, Action::update, "cd", CKR_OK, {}},
    {0, Action::find, nullptr, CKR_OK, {}},          {0, Action::final, nullptr, CKR_OK, {}},
    {0, Action::find, nullptr, CKR_OK, {}},          {0, Action::restore, nullptr, CKR_OK, {}},
    {0, Action::find, nullptr, CKR_OK, {}},          {0, Action::update, "cdef", CKR_OK, {}},
    {0, Action::final, nullptr, CKR_OK, {}},         {0, Action::update, "x", CKR_OK, {}},
    {0, Action::find, nullptr, CKR_OK, {}},          {0, Action::find, nullptr, CKR_OK, {}},
};
// The test reads steps 4 and 6 by index, so inserting a step before them means changing it too.
// The restore at step 8 brings back the digest saved after "abc", and step 9 then asks for a new
// digest on top of it; whatever the bridge answers there is recorded and must recur.
const std::vector<Step> ScriptB = {
    {1, Action::findInitCertificates, nullptr, CKR_OK, {}}, {1, Action::digestInitSha1, nullptr, CKR_OK, {}},
    {1, Action::update, "abc", CKR_OK, {}},                 {1, Action::save, nullptr, CKR_OK, {}},
    {1, Action::find, nullptr, CKR_OK, {}},                 {1, Action::update, "def", CKR_OK, {}},
    {1, Action::final, nullptr, CKR_OK, {}},                {1, Action::find, nullptr, CKR_OK, {}},
    {1, Action::restore, nullptr, CKR_OK, {}},              {1, Action::digestInitMd5, nullptr, CKR_OK, {}},
    {1, Action::find, nullptr, CKR_OK, {}},                 {1, Action::findInitAll, nullptr, CKR_OK, {}},
    {1, Action::update, "abc", CKR_OK, {}},                 {1, Action::find, nullptr, CKR_OK, {}},
    {1, Action::final, nullptr, CKR_OK, {}},                {1, Action::find, nullptr, CKR_OK, {}},
};

class BridgeInterleaving : public InitializedTest {
protected:
    void SetUp() override {
        InitializedTest::SetUp();
        ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &keeper));
        // PKCS #11 logs the user out when the application's last session closes, which would
        // otherwise happen at the end of each alone run and each round.
        ASSERT_RV(CKR_OK, login_user(p11, keeper));
    }

    CK_SESSION_HANDLE open() {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &handle));
        return handle;
    }

    // Records what a script gives in a fresh session with a zeroed buffer, the same start that
    // each interleaved round gives it.
    std::vector<Outcome> alone(const std::vector<Step>& script) {
        const CK_SESSION_HANDLE session = open();
        CK_BYTE saved[120] = {};
        std::vector<Outcome> outcomes;
        for (const Step& step : script) outcomes.push_back(perform(p11, session, step, saved));
        EXPECT_RV(CKR_OK, p11->C_CloseSession(session));
        return outcomes;
    }

    // The keeper holds the login while the scripts' sessions come and go.
    CK_SESSION_HANDLE keeper = 0;
};

TEST_F(BridgeInterleaving, EverySessionGivesWhatItGivesAlone) {
    const std::vector<Step>* scripts[2] = {&ScriptA, &ScriptB};
    // A braced list is evaluated left to right, so ScriptA's session is closed before ScriptB's
    // opens.
    const std::vector<Outcome> expected[2] = {alone(ScriptA), alone(ScriptB)};
    // The scripts do more than the trivial: they find objects and digest.
    ASSERT_EQ(expected[0][12].out, hex("e80b5017098950fc58aad83c8c14978e"));
    // ScriptB digests "abc" and then "def" before this final; ScriptA reaches the same message by
    // restoring its state after "ab" and adding "cdef".
    ASSERT_EQ(expected[1][6].out, hex("1f8ac10f23c5b5bc1167bda84b833e5c057a77d2"));
    ASSERT_EQ(expected[1][4].out, std::vector<CK_BYTE>{3});
    // The fixed seed gives the same interleavings in every run, so the round and step in a failure
    // message can be reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        const CK_SESSION_HANDLE handles[2] = {open(), open()};
        // A buffer for each session, unlike the table tests: a script must restore its own state.
        CK_BYTE saved[2][120] = {};
        size_t next[2] = {0, 0};
        while (next[0] < scripts[0]->size() || next[1] < scripts[1]->size()) {
            int s = static_cast<int>(random() % 2);
            // A finished script hands its turn to the other, which the loop condition guarantees
            // has steps left: with next at {16, 10}, a draw of 0 becomes 1.
            if (next[s] == scripts[s]->size()) s = 1 - s;
            const size_t i = next[s]++;
            // Stops at the first difference, since later steps build on this one's state.
            ASSERT_EQ(perform(p11, handles[s], (*scripts[s])[i], saved[s]), expected[s][i])
                << "round " << round << ", session " << s << ", step " << i;
        }
        for (CK_SESSION_HANDLE handle : handles) ASSERT_RV(CKR_OK, p11->C_CloseSession(handle));
    }
}

}  // namespace
