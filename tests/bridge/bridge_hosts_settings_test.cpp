// The bridge's host settings, QUORBELLANE_BRIDGE read at C_Initialize: which
// lists it takes and which it refuses, the unchanged answers without them,
// and what rw-sessions and plain-labels change and leave alone.
#include <cstring>

#include "bridge/bridge_hosts_support.h"

namespace {

// Each test puts a settings list into the environment, calls C_Initialize, and then checks the
// bridge by what the PKCS#11 function list p11 answers. The list has to be in place before
// C_Initialize, because that call is where it is read. Tables of cases feed the parameterised
// tests, which run the same calls with and without a setting or for one object after another.
// Refused calls are checked twice over: by their return code, and by a marker, count or buffer
// that must come out unchanged.
struct SettingsCase {
    const char* name;
    const char* value;  // nullptr: the variable is not set
    CK_RV expected;
};

// The list is split at single commas into exact, case-sensitive words. Order and repetition do not
// matter, but an empty word does: "rw-sessions,,plain-labels" is refused for the nothing between
// its commas. Spaces are never trimmed, so "plain-labels " is an unknown word.
const SettingsCase SettingsCases[] = {
    {"Unset", nullptr, CKR_OK},
    {"Empty", "", CKR_OK},
    {"RwSessions", "rw-sessions", CKR_OK},
    {"PlainLabels", "plain-labels", CKR_OK},
    {"Both", "rw-sessions,plain-labels", CKR_OK},
    {"BothTheOtherWayRound", "plain-labels,rw-sessions", CKR_OK},
    {"AWordTwice", "rw-sessions,rw-sessions", CKR_OK},
    {"UnknownWord", "rw-session", CKR_GENERAL_ERROR},
    {"UnknownWordBesideAGoodOne", "rw-sessions,plain-label", CKR_GENERAL_ERROR},
    {"UpperCase", "RW-SESSIONS", CKR_GENERAL_ERROR},
    {"LeadingComma", ",rw-sessions", CKR_GENERAL_ERROR},
    {"TrailingComma", "rw-sessions,", CKR_GENERAL_ERROR},
    {"DoubledComma", "rw-sessions,,plain-labels", CKR_GENERAL_ERROR},
    {"CommaAlone", ",", CKR_GENERAL_ERROR},
    {"SpaceAfterComma", "rw-sessions, plain-labels", CKR_GENERAL_ERROR},
    {"SpaceAlone", " ", CKR_GENERAL_ERROR},
    {"TrailingSpace", "plain-labels ", CKR_GENERAL_ERROR},
    {"OtherSeparator", "rw-sessions;plain-labels", CKR_GENERAL_ERROR},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsList : public BridgeHostTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsList, IsTakenOrRefusedWhole) {
    const SettingsCase& c = GetParam();
    EXPECT_RV(c.expected, initialize(c.value));
    CK_INFO info{};
    // A refused list leaves the bridge uninitialised, never half set.
    EXPECT_RV(c.expected == CKR_OK ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_GetInfo(&info));
}

// GoogleTest takes these names into the test names, so each must be unique and made of letters,
// digits or underscores. That is why the table spells its cases as single words.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsList, ::testing::ValuesIn(SettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BridgeSettingsLifecycle = BridgeHostTest;

TEST_F(BridgeSettingsLifecycle, ARefusedListCanBeMendedBeforeTheNextInitialize) {
    EXPECT_RV(CKR_GENERAL_ERROR, initialize("rw-sessions,bogus"));
    // C_Finalize has nothing to end after a refusal. The next initialize therefore starts from
    // nothing and does not get CKR_CRYPTOKI_ALREADY_INITIALIZED.
    EXPECT_RV(CKR_CRYPTOKI_NOT_INITIALIZED, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, initialize("rw-sessions"));
    EXPECT_NE(open(CKF_SERIAL_SESSION | CKF_RW_SESSION), 0UL);
}

TEST_F(BridgeSettingsLifecycle, ASecondInitializeGetsTheTokensAnswerWhateverTheList) {
    ASSERT_RV(CKR_OK, initialize("plain-labels"));
    // "bogus" alone would give CKR_GENERAL_ERROR, so this code shows that the check for an earlier
    // C_Initialize comes before the verdict on the list. C_GetInfo then shows that the first
    // initialisation still stands.
    EXPECT_RV(CKR_CRYPTOKI_ALREADY_INITIALIZED, initialize("bogus"));
    CK_INFO info{};
    EXPECT_RV(CKR_OK, p11->C_GetInfo(&info));
}

TEST_F(BridgeSettingsLifecycle, ARefusedListUndoesTheApplicationsMutex) {
    // These are static because the callbacks are plain C function pointers: a lambda converts to
    // one only if it captures nothing, and such a lambda can still reach statics.
    static int created = 0;
    static int destroyed = 0;
    static int theMutex = 0;
    CK_C_INITIALIZE_ARGS args{};
    args.CreateMutex = [](CK_VOID_PTR_PTR mutex) -> CK_RV {
        ++created;
        *mutex = &theMutex;
        return CKR_OK;
    };
    args.DestroyMutex = [](CK_VOID_PTR) -> CK_RV {
        ++destroyed;
        return CKR_OK;
    };
    args.LockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
    args.UnlockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
    // All four callbacks are supplied, since PKCS#11 wants either all of them or none.
    EXPECT_RV(CKR_GENERAL_ERROR, initialize("bogus", &args));
    // The counts are compared with each other and not with a fixed number, so the test does not
    // depend on how many mutexes the bridge makes, or on whether it makes one before it refuses
    // the list.
    EXPECT_EQ(created, destroyed);
    // The same arguments work once the list is gone, so the refusal came from the list and not
    // from the callbacks.
    EXPECT_RV(CKR_OK, initialize(nullptr, &args));
}

TEST_F(BridgeSettingsLifecycle, EachInitializeReadsTheListAfresh) {
    ASSERT_RV(CKR_OK, initialize("rw-sessions"));
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    // The earlier "rw-sessions" must not outlive C_Finalize. With the variable removed, a
    // read/write request is refused again.
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED,
              p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
}

// The answers that the settings change, without them: the token's own.
class WithoutSettings : public BridgeHostTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The base SetUp comes first because initialize calls through p11. A failed ASSERT here makes
    // GoogleTest skip the test body, so no test runs on an uninitialised bridge.
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize(GetParam()));
    }
};

TEST_P(WithoutSettings, ReadWriteSessionsAreRefused) {
    const CK_SESSION_HANDLE session = open();
    // The marker shows that a refused C_OpenSession leaves the caller's handle alone; a zero could
    // not be told from a handle that was cleared.
    CK_SESSION_HANDLE other = 0xABCD;
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED,
              p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &other));
    EXPECT_EQ(other, 0xABCDUL);
    EXPECT_EQ(session_info(session).state, CKS_RO_PUBLIC_SESSION);
    ASSERT_RV(CKR_OK, login_user(p11, session));
    EXPECT_EQ(session_info(session).state, CKS_RO_USER_FUNCTIONS);
    const CK_TOKEN_INFO info = token_info();
    // The limit reads 1 although no read/write session can be opened. With rw-sessions it equals
    // ulMaxSessionCount instead.
    EXPECT_EQ(info.ulMaxRwSessionCount, 1UL);
    EXPECT_EQ(info.ulRwSessionCount, 0UL);
    EXPECT_EQ(info.ulSessionCount, 1UL);
}

TEST_P(WithoutSettings, LabelsKeepTheirTerminatingZero) {
    const CK_SESSION_HANDLE session = open();
    CK_BYTE label[32] = {};
    CK_ATTRIBUTE entry{CKA_LABEL, nullptr, 0};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &entry, 1));
    // A null buffer asks only for the length: 20 characters and the zero make 21.
    EXPECT_EQ(entry.ulValueLen, 21UL);
    // One byte short is refused outright: the length comes back as CK_UNAVAILABLE_INFORMATION and
    // not as the size that is needed.
    entry = {CKA_LABEL, label, 20};
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_GetAttributeValue(session, 3, &entry, 1));
    EXPECT_EQ(entry.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    entry = {CKA_LABEL, label, 21};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, &entry, 1));
    EXPECT_EQ(std::memcmp(label, "A certificate object", 21), 0);

    char plain[] = "A certificate object";
    // sizeof plain is 21, so the search value is the 20 characters without the zero. Matching
    // compares whole values, so it misses the stored 21 bytes.
    CK_ATTRIBUTE search{CKA_LABEL, plain, sizeof plain - 1};
    ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(session, &search, 1));
    CK_OBJECT_HANDLE found[4] = {};
    // Starting at 9 proves that the call itself wrote the zero count.
    CK_ULONG count = 9;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    EXPECT_EQ(count, 0UL);
}

// The name function tests for nullptr first, because a std::string must not be built from a null
// pointer.
INSTANTIATE_TEST_SUITE_P(Lists, WithoutSettings, ::testing::Values(nullptr, ""),
                         [](const auto& info) { return std::string(info.param == nullptr ? "Unset" : "Empty"); });

// rw-sessions.
class RwSessions : public BridgeHostTest {
protected:
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize("rw-sessions"));
    }
};

TEST_F(RwSessions, OpenWithTheReadWriteStates) {
    const CK_FLAGS rw = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    const CK_SESSION_HANDLE first = open(rw);
    const CK_SESSION_HANDLE readOnly = open();
    // The additional bit 0x100 must neither stop the session from counting as read/write nor be
    // dropped: C_GetSessionInfo gives the flags back as they were passed.
    const CK_SESSION_HANDLE second = open(rw | 0x100);
    EXPECT_EQ(session_info(first).flags, rw);
    EXPECT_EQ(session_info(first).state, CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(session_info(second).flags, rw | 0x100);
    EXPECT_EQ(session_info(readOnly).state, CKS_RO_PUBLIC_SESSION);

    CK_TOKEN_INFO info = token_info();
    EXPECT_EQ(info.ulSessionCount, 3UL);
    // Of the three sessions, first and second are read/write and readOnly is not, hence 3 and 2.
    // Closing first brings the counts to 2 and 1.
    EXPECT_EQ(info.ulRwSessionCount, 2UL);
    EXPECT_EQ(info.ulMaxRwSessionCount, info.ulMaxSessionCount);
    // The setting opens read/write sessions but does not make the token writable, so the flag
    // stays.
    EXPECT_NE(info.flags & CKF_WRITE_PROTECTED, 0UL);

    // Login state belongs to the token and not to one session. Logging in through the read-only
    // session moves the read/write one to its user state, and logging out through second moves
    // first back.
    ASSERT_RV(CKR_OK, login_user(p11, readOnly));
    EXPECT_EQ(session_info(first).state, CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(session_info(readOnly).state, CKS_RO_USER_FUNCTIONS);
    ASSERT_RV(CKR_OK, p11->C_Logout(second));
    EXPECT_EQ(session_info(first).state, CKS_RW_PUBLIC_SESSION);

    ASSERT_RV(CKR_OK, p11->C_CloseSession(first));
    info = token_info();
    EXPECT_EQ(info.ulSessionCount, 2UL);
    EXPECT_EQ(info.ulRwSessionCount, 1UL);
    ASSERT_RV(CKR_OK, p11->C_CloseAllSessions(0));
    EXPECT_EQ(token_info().ulRwSessionCount, 0UL);
}

TEST_F(RwSessions, AReadWriteRequestIsOtherwiseCheckedAsTheToken) {
    CK_SESSION_HANDLE session = 0xABCD;
    // Without CKF_SERIAL_SESSION the request fails even though read/write is allowed. The checks
    // run once with no session open and again with one, and must answer alike.
    EXPECT_RV(CKR_SESSION_PARALLEL_NOT_SUPPORTED, p11->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_SLOT_ID_INVALID, p11->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, nullptr));
    EXPECT_EQ(session, 0xABCDUL);
    EXPECT_EQ(token_info().ulSessionCount, 0UL);
    (void)open();
    EXPECT_RV(CKR_SESSION_PARALLEL_NOT_SUPPORTED, p11->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, nullptr));
    EXPECT_EQ(token_info().ulRwSessionCount, 0UL);
}

// Every call that would write gets the token's own refusal, in a read/write
// session as in a read-only one.
struct WriteCall {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing;
    // whatever else they need is at namespace scope.
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session);
    CK_RV expected;
};

// None of these refusals compares a PIN.
CK_BYTE pinBytes[] = "12345678";
CK_BYTE newPin[] = "newpin12";
char labelText[] = "A label";
CK_OBJECT_CLASS dataClass = CKO_DATA;
// The label's length of 7 leaves out its zero. Calls that want only the label pass dataTemplate +
// 1 with a count of 1.
CK_ATTRIBUTE dataTemplate[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_LABEL, labelText, 7}};
CK_MECHANISM keyGeneration{0x1080 /* CKM_AES_KEY_GEN */, nullptr, 0};
// The calls that could create an object share this output. It must stay zero throughout, so the
// test checks it after each call.
CK_OBJECT_HANDLE newObject = 0;

// One expected code serves both kinds of session, so C_SetPIN must answer CKR_SESSION_READ_ONLY
// even in a read/write session. Handles 2 and 3 are the data object and the certificate, which do
// exist, so the refusals are not about a bad handle.
const WriteCall WriteCalls[] = {
    {"CreateObject", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_CreateObject(s, dataTemplate, 2, &newObject); },
     CKR_TOKEN_WRITE_PROTECTED},
    {"CopyObject", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_CopyObject(s, 2, dataTemplate + 1, 1, &newObject); },
     CKR_TOKEN_WRITE_PROTECTED},
    {"DestroyObject", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_DestroyObject(s, 3); },
     CKR_TOKEN_WRITE_PROTECTED},
    {"SetAttributeValue", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_SetAttributeValue(s, 2, dataTemplate + 1, 1); },
     CKR_TOKEN_WRITE_PROTECTED},
    {"InitToken", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE) {
         // PKCS#11 token labels are 32 bytes padded with blanks and have no terminating zero.
         CK_UTF8CHAR label[32];
         std::memset(label, ' ', sizeof label);
         return p->C_InitToken(0, pinBytes, 8, label);
     },
     CKR_TOKEN_WRITE_PROTECTED},
    {"SetPIN", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_SetPIN(s, pinBytes, 8, newPin, 8); },
     CKR_SESSION_READ_ONLY},
    {"InitPIN", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_InitPIN(s, newPin, 8); },
     CKR_USER_NOT_LOGGED_IN},
    {"LoginAsSecurityOfficer", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_Login(s, CKU_SO, pinBytes, 8); },
     CKR_SESSION_READ_ONLY_EXISTS},
    {"GenerateKey", [](CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE s) { return p->C_GenerateKey(s, &keyGeneration, dataTemplate, 2, &newObject); },
     CKR_MECHANISM_INVALID},
};

struct WriteCase {
    WriteCall call;
    bool readWrite;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.call.name << (c.readWrite ? " in a read/write session" : " in a read-only session");
}

class WritesInAnySession : public BridgeHostTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WritesInAnySession, GetTheTokensRefusal) {
    const WriteCase& c = GetParam();
    // The setting and the flag must go together: without "rw-sessions" the read/write open would
    // fail before the call under test is reached.
    ASSERT_RV(CKR_OK, initialize(c.readWrite ? "rw-sessions" : nullptr));
    const CK_SESSION_HANDLE session = open(CKF_SERIAL_SESSION | (c.readWrite ? CKF_RW_SESSION : 0));
    EXPECT_RV(c.call.expected, c.call.call(p11, session));
    EXPECT_EQ(newObject, 0UL);
}

// Pairs each call with both kinds of session, so the nine calls give 18 cases. A new row in
// WriteCalls is covered in both without further changes.
std::vector<WriteCase> write_cases() {
    std::vector<WriteCase> cases;
    for (const WriteCall& call : WriteCalls) {
        for (bool readWrite : {false, true}) cases.push_back({call, readWrite});
    }
    return cases;
}

// The suffix keeps the two cases of one call apart, since GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Calls, WritesInAnySession, ::testing::ValuesIn(write_cases()), [](const auto& info) {
    return std::string(info.param.call.name) + (info.param.readWrite ? "InReadWriteSession" : "InReadOnlySession");
});

// plain-labels.
struct LabelRead {
    CK_OBJECT_HANDLE object;
    const char* label;  // without its terminating zero
};

const LabelRead LabelReads[] = {
    {1, "An RSA private key object"},
    {2, "A data object"},
    {3, "A certificate object"},
};

void PrintTo(const LabelRead& c, std::ostream* os) { *os << "object " << c.object; }

class PlainLabelsSession : public BridgeHostTest {
protected:
    // Logs in as well, because object 1 is private and could be neither read nor found otherwise.
    void SetUp() override {
        BridgeHostTest::SetUp();
        ASSERT_RV(CKR_OK, initialize("plain-labels"));
        session = open();
        ASSERT_RV(CKR_OK, login_user(p11, session));
    }

    // Returns at most four handles, in the order the bridge gives them. foundCount starts at zero,
    // so a failed call yields an empty list, and the failed EXPECT still marks the test.
    std::vector<CK_OBJECT_HANDLE> find(CK_ATTRIBUTE* search, CK_ULONG count) {
        EXPECT_RV(CKR_OK, p11->C_FindObjectsInit(session, search, count));
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG foundCount = 0;
        EXPECT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &foundCount));
        return std::vector<CK_OBJECT_HANDLE>(found, found + foundCount);
    }

    CK_SESSION_HANDLE session = 0;
};

class PlainLabels : public PlainLabelsSession, public ::testing::WithParamInterface<LabelRead> {};

TEST_P(PlainLabels, ReadWithoutTheTerminatingZero) {
    const LabelRead& c = GetParam();
    const CK_ULONG length = static_cast<CK_ULONG>(std::strlen(c.label));
    CK_ATTRIBUTE entry{CKA_LABEL, nullptr, 0};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, c.object, &entry, 1));
    EXPECT_EQ(entry.ulValueLen, length);

    CK_BYTE buffer[64];
    // The 0xEE filling shows which bytes the bridge wrote.
    std::memset(buffer, 0xEE, sizeof buffer);
    // For object 1 this is 24 bytes for a label of 25. The label must not be cut to fit, so even
    // the first byte stays 0xEE.
    entry = {CKA_LABEL, buffer, length - 1};
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_GetAttributeValue(session, c.object, &entry, 1));
    EXPECT_EQ(entry.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(buffer[0], 0xEE);

    entry = {CKA_LABEL, buffer, length};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, c.object, &entry, 1));
    EXPECT_EQ(entry.ulValueLen, length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), c.label);
    // The byte after the label must not receive the stored zero, which the caller's length gives
    // no room for.
    EXPECT_EQ(buffer[length], 0xEE);

    std::memset(buffer, 0xEE, sizeof buffer);
    // Here there is room for the zero, and it must still be neither written nor counted.
    entry = {CKA_LABEL, buffer, sizeof buffer};
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, c.object, &entry, 1));
    EXPECT_EQ(entry.ulValueLen, length);
    EXPECT_EQ(buffer[length], 0xEE);
}

TEST_P(PlainLabels, MatchWithOrWithoutTheTerminatingZero) {
    const LabelRead& c = GetParam();
    std::string label = c.label;
    const CK_ULONG length = static_cast<CK_ULONG>(label.size());
    CK_ATTRIBUTE search{CKA_LABEL, label.data(), length};
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{c.object});
    // The stored form, zero included, must go on matching for hosts that search with it.
    search.ulValueLen = length + 1;  // std::string keeps a zero after its text
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{c.object});
    // A prefix is not a match: "A data objec" finds nothing.
    search.ulValueLen = length - 1;
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{});
    label += "x";
    // As long as the stored label, but with "x" where the zero belongs. Only a zero is accepted as
    // the additional byte.
    search = {CKA_LABEL, label.data(), length + 1};
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{});
}

INSTANTIATE_TEST_SUITE_P(Objects, PlainLabels, ::testing::ValuesIn(LabelReads),
                         [](const auto& info) { return "Object" + std::to_string(info.param.object); });

using PlainLabelsAlone = PlainLabelsSession;

TEST_F(PlainLabelsAlone, NoOtherAttributeChanges) {
    // The application name keeps its zero; the object size counts what is stored.
    CK_BYTE application[32] = {};
    CK_BYTE value[8] = {};
    // Exactly the 13 characters of "A data object". The stored label takes 14 bytes, so this read
    // would fail without the setting.
    CK_BYTE label[13] = {};
    CK_ATTRIBUTE entries[] = {
        {CKA_APPLICATION, application, sizeof application},
        {CKA_LABEL, label, sizeof label},
        {CKA_VALUE, value, sizeof value},
    };
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 2, entries, 3));
    EXPECT_EQ(entries[0].ulValueLen, 15UL);
    EXPECT_EQ(std::memcmp(application, "An Application", 15), 0);
    EXPECT_EQ(entries[1].ulValueLen, 13UL);
    EXPECT_EQ(entries[2].ulValueLen, 8UL);
    EXPECT_EQ(Bytes(value, value + 8), hex_bytes("cafebabedeadbeef"));
    // Where CK_ULONG takes 8 bytes and CK_ATTRIBUTE 24, the sum is 192 + 8 + 3 + 14 + 15 + 11 + 8
    // = 251. The label counts as 14 here although it reads as 13.
    CK_ULONG size = 0;
    ASSERT_RV(CKR_OK, p11->C_GetObjectSize(session, 2, &size));
    // Eight records; the class in the width of CK_ULONG, three flags, the
    // 14-byte label, the application, the object identifier and the value.
    EXPECT_EQ(size, 8 * sizeof(CK_ATTRIBUTE) + sizeof(CK_ULONG) + 3 + 14 + 15 + 11 + 8);

    char application15[] = "An Application";
    // Unlike a label, the application name matches only with its zero: 14 bytes find nothing, 15
    // find object 2.
    CK_ATTRIBUTE search{CKA_APPLICATION, application15, 14};
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{});
    search.ulValueLen = 15;
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{2});
}

TEST_F(PlainLabelsAlone, TheTemplateAnswerSumsUpAsTheTokens) {
    // A short label buffer is too small beside a sensitive entry, which
    // decides the code; every entry is served all the same.
    CK_BYTE label[25] = {};
    CK_BYTE id[9] = {};
    // The label buffer is one byte short of its 25, and the identifier's fits. The first two
    // entries fail for different reasons, and the third must still be filled.
    CK_ATTRIBUTE entries[] = {
        {CKA_PRIME_1, nullptr, 0},
        {CKA_LABEL, label, 24},
        {CKA_ID, id, sizeof id},
    };
    EXPECT_RV(CKR_ATTRIBUTE_SENSITIVE, p11->C_GetAttributeValue(session, 1, entries, 3));
    EXPECT_EQ(entries[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(entries[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(entries[2].ulValueLen, 9UL);
    // The failed read replaced this length with CK_UNAVAILABLE_INFORMATION, so it has to be set
    // again before the entry is reused. The second call starts at entries + 1 to leave the
    // sensitive prime out.
    entries[1].ulValueLen = 25;
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 1, entries + 1, 2));
    EXPECT_EQ(entries[1].ulValueLen, 25UL);
    // A search that names the label and other attributes needs them all.
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    char text[] = "A certificate object";
    CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificate, sizeof certificate}, {CKA_LABEL, text, 20}};
    EXPECT_EQ(find(search, 2), std::vector<CK_OBJECT_HANDLE>{3});
    // The template points at this variable, so the assignment changes the search itself. The label
    // still fits object 3, but the class no longer does.
    certificate = CKO_DATA;
    EXPECT_EQ(find(search, 2), std::vector<CK_OBJECT_HANDLE>{});
}

TEST_F(PlainLabelsAlone, PrivateObjectsStayHiddenWithoutALogin) {
    // SetUp logged in, so the test has to log out before the private object can be hidden.
    ASSERT_RV(CKR_OK, p11->C_Logout(session));
    CK_ATTRIBUTE entry{CKA_LABEL, nullptr, 0};
    // Object 1 answers like a handle that names nothing, so its existence is not given away. The
    // search below uses its full label and still comes back empty, without an error.
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, 1, &entry, 1));
    char text[] = "An RSA private key object";
    CK_ATTRIBUTE search{CKA_LABEL, text, 25};
    EXPECT_EQ(find(&search, 1), std::vector<CK_OBJECT_HANDLE>{});
}

TEST_F(PlainLabelsAlone, TracesTheTokensLines) {
    // Capturing starts after SetUp, so the session and login calls made there cannot appear in the
    // text.
    set_env("DEBUG", "");
    ::testing::internal::CaptureStdout();
    CK_ATTRIBUTE entry{CKA_LABEL, nullptr, 0};
    (void)p11->C_GetAttributeValue(session, 2, &entry, 1);
    (void)p11->C_FindObjectsInit(session, nullptr, 0);
    // Lines still held in the stdio buffer have to be written out before the captured text is
    // read.
    std::fflush(stdout);
    // Cleared before the comparison, so that later calls run without it even if the check fails.
    // The text must match exactly: one line for each call, in order, and nothing more from the
    // label handling.
    unset_env("DEBUG");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Quorbellane: C_GetAttributeValue()\nQuorbellane: C_FindObjectsInit()\n");
}

}  // namespace
