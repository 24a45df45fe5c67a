// C_GetAttributeValue as applications call it: the answer per template entry,
// the one code that sums up the whole template, and the objects that a
// session without a login may not read.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "object_contents.h"
#include "support/fixtures.h"
#include "support/gmtime_digits.h"

namespace {

// Calls C_GetAttributeValue with prepared templates and checks the return code, the lengths
// written back and the bytes around the value. Handles 2 and 3 are read in a public session, while
// 1 and 4 need the user logged in, so the fixture a test derives from decides which handles it can
// use. Single entries run from a case table through check_entry, and whole objects are compared
// with the list from expected_objects(). Buffers are filled with Untouched beforehand, so a byte
// that was written without need shows up.
constexpr CK_BYTE Untouched = 0x5A;
constexpr CK_ULONG Unavailable = CK_UNAVAILABLE_INFORMATION;

// One template entry read on its own, without a login or with one.
struct EntryCase {
    // Becomes part of the test name through case_name, so it must be unique in the table and hold
    // only characters GoogleTest accepts there.
    const char* name;
    Stage stage;
    CK_OBJECT_HANDLE handle;
    CK_ATTRIBUTE_TYPE type;
    // False passes a null pValue, which asks for the length alone; bufferLength is still passed in
    // and must not affect the answer.
    bool withBuffer;
    CK_ULONG bufferLength;  // ulValueLen passed in
    CK_RV rv;
    CK_ULONG length;                // ulValueLen afterwards
    // Empty means that no byte may change, which covers failures as well as length queries. Bytes
    // after these must still be Untouched.
    std::vector<CK_BYTE> written;   // bytes at the start of the buffer
};

// The value of object 2. None of its bytes equals Untouched, so a written byte can't be mistaken
// for one left alone.
const std::vector<CK_BYTE> dataValue = {0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF};

// ulValueLen is a CK_ULONG: where it is wider than 32 bits, a length above
// 4 GiB is only a big buffer, never a small one cut down.
constexpr CK_ULONG WideLength = sizeof(CK_ULONG) > 4 ? static_cast<CK_ULONG>(0x100000004ULL) : 0xFFFFFFF0UL;

// The session's state: a public session, or the user logged in.
constexpr Stage Public = Stage::sessionOpen, User = Stage::loggedIn;

// Rows with an error expect Unavailable as the length and nothing written: a buffer of 7 for the
// 8-byte value gets no partial copy. In a length query the number passed in is ignored, so 12345
// comes back as 8 and 77 as 0. An empty value fits a buffer of length zero and gives CKR_OK, where
// the 8-byte value gives CKR_BUFFER_TOO_SMALL. LengthWiderThan32Bits would fail if the length were
// cut to 32 bits, since 0x100000004 would become 4, less than 8.
const EntryCase EntryCases[] = {
    {"LengthQuery", Public, 2, CKA_VALUE, false, 12345, CKR_OK, 8, {}},
    {"LengthQueryOfZero", Public, 2, CKA_VALUE, false, 0, CKR_OK, 8, {}},
    {"ShortBuffer", Public, 2, CKA_VALUE, true, 7, CKR_BUFFER_TOO_SMALL, Unavailable, {}},
    {"ZeroLengthBuffer", Public, 2, CKA_VALUE, true, 0, CKR_BUFFER_TOO_SMALL, Unavailable, {}},
    {"ExactBuffer", Public, 2, CKA_VALUE, true, 8, CKR_OK, 8, dataValue},
    {"LargerBuffer", Public, 2, CKA_VALUE, true, 100, CKR_OK, 8, dataValue},
    {"LengthWiderThan32Bits", Public, 2, CKA_VALUE, true, WideLength, CKR_OK, 8, dataValue},
    {"AbsentAttribute", Public, 2, CKA_MODULUS, true, 100, CKR_ATTRIBUTE_TYPE_INVALID, Unavailable, {}},
    {"AbsentAttributeLengthQuery", Public, 2, CKA_MODULUS, false, 0, CKR_ATTRIBUTE_TYPE_INVALID, Unavailable, {}},
    {"CertificateLabelLength", Public, 3, CKA_LABEL, false, 0, CKR_OK, 21, {}},
    {"CertificateValueLength", Public, 3, CKA_VALUE, false, 0, CKR_OK, 1144, {}},
    {"CertificateValueOneShort", Public, 3, CKA_VALUE, true, 1143, CKR_BUFFER_TOO_SMALL, Unavailable, {}},

    // The private objects, read by the logged-in user.
    {"SensitiveLengthQuery", User, 1, CKA_PRIVATE_EXPONENT, false, 0, CKR_ATTRIBUTE_SENSITIVE, Unavailable, {}},
    {"SensitiveWithBuffer", User, 1, CKA_PRIME_1, true, 100, CKR_ATTRIBUTE_SENSITIVE, Unavailable, {}},
    {"EmptyValueLengthQuery", User, 1, CKA_SUBJECT, false, 77, CKR_OK, 0, {}},
    {"EmptyValueZeroBuffer", User, 1, CKA_SUBJECT, true, 0, CKR_OK, 0, {}},
    {"EmptyValueLargerBuffer", User, 1, CKA_SUBJECT, true, 100, CKR_OK, 0, {}},
    {"PrivateKeyHasNoValue", User, 1, CKA_VALUE, false, 0, CKR_ATTRIBUTE_TYPE_INVALID, Unavailable, {}},
    {"PrivateKeyId", User, 1, CKA_ID, true, 9, CKR_OK, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"ClockValueLength", User, 4, CKA_VALUE, false, 0, CKR_OK, 16, {}},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; }

// Doesn't look at c.stage: the session passed in must already be in that state.
void check_entry(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const EntryCase& c) {
    // Larger than the longest value in the table, 1144 bytes, and independent of the length
    // claimed in the entry. LengthWiderThan32Bits claims far more than these 1200 bytes, which
    // works because only the 8 bytes of the value may be written.
    std::vector<CK_BYTE> buffer(1200, Untouched);
    CK_ATTRIBUTE entry{c.type, c.withBuffer ? buffer.data() : nullptr, c.bufferLength};
    EXPECT_RV(c.rv, p11->C_GetAttributeValue(session, c.handle, &entry, 1));
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.pValue, c.withBuffer ? buffer.data() : nullptr);
    EXPECT_EQ(entry.ulValueLen, c.length);
    // Walks the whole buffer, so writes beyond the value are caught too. ASSERT stops at the first
    // wrong byte rather than reporting up to 1200 of them.
    for (size_t i = 0; i < buffer.size(); ++i) {
        const CK_BYTE expected = i < c.written.size() ? c.written[i] : Untouched;
        ASSERT_EQ(buffer[i], expected) << "byte " << i;
    }
}

using AttributeEntryTest = StagedTest<EntryCase>;

TEST_P(AttributeEntryTest, AnswersByTheCaseTable) { check_entry(p11, session, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, AttributeEntryTest, ::testing::ValuesIn(EntryCases), case_name);

// The precedence over a whole template: every entry is served, and the code
// is the first of sensitive, type invalid, buffer too small, OK.
struct PrecedenceCase {
    const char* name;
    // Entries before this index are dropped. With 2 the template keeps CKA_LABEL and CKA_ID, so
    // the short buffer decides the code.
    size_t firstEntry;  // of the four below
    CK_RV rv;
};

const PrecedenceCase PrecedenceCases[] = {
    {"SensitiveFirst", 0, CKR_ATTRIBUTE_SENSITIVE},
    {"ThenTypeInvalid", 1, CKR_ATTRIBUTE_TYPE_INVALID},
    {"ThenBufferTooSmall", 2, CKR_BUFFER_TOO_SMALL},
    {"ThenOk", 3, CKR_OK},
};

void PrintTo(const PrecedenceCase& c, std::ostream* os) { *os << c.name; }

class PrecedenceTest : public LoggedInTest, public ::testing::WithParamInterface<PrecedenceCase> {};

TEST_P(PrecedenceTest, ServesEveryEntryAndSumsUpTheTemplate) {
    // Has to stay shorter than the label of object 1, because the case needs CKR_BUFFER_TOO_SMALL.
    // Its contents are never read.
    CK_BYTE label[10];
    CK_BYTE id[9] = {};
    // Ordered by precedence, strongest code first, with the one readable entry last. Dropping
    // entries from the front therefore uncovers the next code each time.
    std::vector<CK_ATTRIBUTE> full = {
        {CKA_PRIME_1, nullptr, 0},
        {CKA_VALUE, nullptr, 0},
        {CKA_LABEL, label, sizeof label},
        {CKA_ID, id, sizeof id},
    };
    std::vector<CK_ATTRIBUTE> entries(full.begin() + static_cast<long>(GetParam().firstEntry), full.end());
    EXPECT_RV(GetParam().rv, p11->C_GetAttributeValue(session, 1, entries.data(), static_cast<CK_ULONG>(entries.size())));
    // All entries but the last fail. In the ThenOk case only CKA_ID is left and the loop doesn't
    // run.
    for (size_t i = 0; i + 1 < entries.size(); ++i) EXPECT_EQ(entries[i].ulValueLen, Unavailable) << i;
    // The good entry comes after the failing ones, so its length and bytes show that the call
    // didn't stop at the first failure.
    EXPECT_EQ(entries.back().ulValueLen, 9UL);
    EXPECT_EQ(std::vector<CK_BYTE>(id, id + 9), (std::vector<CK_BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

INSTANTIATE_TEST_SUITE_P(Template, PrecedenceTest, ::testing::ValuesIn(PrecedenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every attribute of every object, read through the function list.
class ObjectContentsTest : public LoggedInTest, public ::testing::WithParamInterface<ExpectedObject> {
protected:
    // Reads in the usual two calls: the first gets the length, which sizes the vector for the
    // second. Use it only for attributes that the object carries and that aren't sensitive, since
    // the first answer is taken as a size.
    std::vector<CK_BYTE> read(CK_ATTRIBUTE_TYPE type) {
        CK_ATTRIBUTE query{type, nullptr, 0};
        EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, GetParam().handle, &query, 1));
        std::vector<CK_BYTE> value(query.ulValueLen);
        CK_ATTRIBUTE entry{type, value.data(), query.ulValueLen};
        EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, GetParam().handle, &entry, 1));
        return value;
    }
};

TEST_P(ObjectContentsTest, EveryAttributeReadsAsStored) {
    for (const ExpectedAttribute& want : GetParam().attributes) {
        SCOPED_TRACE(want.name);
        CK_ATTRIBUTE query{want.type, nullptr, 0};
        const CK_RV rv = p11->C_GetAttributeValue(session, GetParam().handle, &query, 1);
        if (want.held == Held::sensitive) {
            EXPECT_RV(CKR_ATTRIBUTE_SENSITIVE, rv);
            EXPECT_EQ(query.ulValueLen, Unavailable);
            continue;
        }
        EXPECT_RV(CKR_OK, rv);
        // Must stop the test on a mismatch, because read() below allocates whatever length the
        // object reports.
        ASSERT_EQ(query.ulValueLen, want.length());
        const std::vector<CK_BYTE> value = read(want.type);
        switch (want.held) {
            case Held::bytes: EXPECT_EQ(value, want.bytes); break;
            case Held::empty: EXPECT_TRUE(value.empty()); break;
            // The expected bytes aren't listed but cut from the object's own CKA_VALUE:
            // sliceLength bytes starting at offset.
            case Held::certificate: {
                const std::vector<CK_BYTE> certificate = read(CKA_VALUE);
                // Guards the iterators below, which would otherwise run past the end of the
                // certificate.
                ASSERT_LE(want.offset + want.sliceLength, certificate.size());
                EXPECT_EQ(value, std::vector<CK_BYTE>(certificate.begin() + static_cast<long>(want.offset),
                                                      certificate.begin() + static_cast<long>(want.offset + want.sliceLength)));
                break;
            }
            // The time changes between calls, so only the form is checked here: digits throughout.
            // ClockReadsTheUtcTimeOfTheCall compares the time itself.
            case Held::clock:
                EXPECT_EQ(std::string(value.begin(), value.end()).find_first_not_of("0123456789"), std::string::npos);
                break;
            case Held::sensitive: break;
        }
    }
}

TEST_P(ObjectContentsTest, AttributesItDoesNotCarryAreTypeInvalid) {
    for (CK_ATTRIBUTE_TYPE type : {CKA_VALUE, CKA_PRIVATE, CKA_TOKEN, CKA_MODULUS, CKA_VENDOR_DEFINED}) {
        bool carried = false;
        // The objects carry different attributes, so a type from the list is tested only where the
        // expected object lacks it.
        for (const ExpectedAttribute& want : GetParam().attributes) carried = carried || want.type == type;
        if (carried) continue;
        CK_ATTRIBUTE query{type, nullptr, 0};
        EXPECT_RV(CKR_ATTRIBUTE_TYPE_INVALID, p11->C_GetAttributeValue(session, GetParam().handle, &query, 1)) << type;
        EXPECT_EQ(query.ulValueLen, Unavailable);
    }
}

TEST_P(ObjectContentsTest, EmptyTemplateIsOk) {
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, GetParam().handle, nullptr, 0));
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectContentsTest, ::testing::ValuesIn(expected_objects()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a login the private key and the clock answer like handles that
// name no object, and nothing in the template is written.
class HiddenObjectTest : public SessionTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(HiddenObjectTest, AnswersObjectHandleInvalidAndWritesNothing) {
    CK_BYTE buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), Untouched);
    CK_ATTRIBUTE entries[] = {{CKA_CLASS, nullptr, 3}, {CKA_VALUE, buffer, sizeof buffer}};
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, GetParam().handle, entries, 2));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, GetParam().handle, nullptr, 0));
    EXPECT_EQ(entries[0].ulValueLen, 3UL);
    EXPECT_EQ(entries[1].ulValueLen, sizeof buffer);
    for (CK_BYTE b : buffer) EXPECT_EQ(b, Untouched);
}

// With a 64-bit CK_ULONG a handle whose low 32 bits name an object names
// none; with a 32-bit one the last row is one more handle past the objects.
const HandleCase HiddenHandles[] = {
    {"PrivateKey", 1},
    {"Clock", 4},
    {"HandleZero", 0},
    {"HandleFive", 5},
    {"HandleOf32Ones", 0xFFFFFFFFUL},
    {"HandleAllOnes", ~0UL},
    sizeof(CK_ULONG) > 4 ? HandleCase{"DataObjectAbove32Bits", static_cast<CK_ULONG>(0x100000002ULL)}
                         : HandleCase{"HandleSix", 6},
};

INSTANTIATE_TEST_SUITE_P(Handles, HiddenObjectTest, ::testing::ValuesIn(HiddenHandles),
                         [](const auto& info) { return std::string(info.param.name); });

using AttributeValueTest = SessionTest;

TEST_F(AttributeValueTest, PublicObjectsAnswerAnEmptyTemplate) {
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 2, nullptr, 0));
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 3, nullptr, 0));
}

TEST_F(AttributeValueTest, NullTemplateWithEntriesIsRefused) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetAttributeValue(session, 2, nullptr, 1));
    // The object check comes first.
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, 1, nullptr, 1));
}

using AttributeValueLoggedInTest = LoggedInTest;

TEST_F(AttributeValueLoggedInTest, PrivateObjectsHideAgainAfterLogout) {
    // Reused for all five calls: pValue stays null, so each is a length query whatever ulValueLen
    // the previous one left.
    CK_ATTRIBUTE query{CKA_CLASS, nullptr, 0};
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 1, &query, 1));
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 4, &query, 1));
    ASSERT_RV(CKR_OK, p11->C_Logout(session));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, 1, &query, 1));
    EXPECT_RV(CKR_OBJECT_HANDLE_INVALID, p11->C_GetAttributeValue(session, 4, &query, 1));
    EXPECT_RV(CKR_OK, p11->C_GetAttributeValue(session, 2, &query, 1));
}

std::string utc_stamp(std::time_t when) { return gmtime_digits(when) + "00"; }

// Takes the time on both sides of the call, so a second that ticks over in between doesn't fail
// the test. Comparing the stamps as strings follows the order in time only while they have equal
// length and start with the largest unit.
TEST_F(AttributeValueLoggedInTest, ClockReadsTheUtcTimeOfTheCall) {
    CK_BYTE value[20];
    std::fill(std::begin(value), std::end(value), Untouched);
    CK_ATTRIBUTE entry{CKA_VALUE, value, sizeof value};
    const std::string before = utc_stamp(std::time(nullptr));
    ASSERT_RV(CKR_OK, p11->C_GetAttributeValue(session, 4, &entry, 1));
    const std::string after = utc_stamp(std::time(nullptr));
    ASSERT_EQ(entry.ulValueLen, 16UL);
    const std::string stamp(value, value + 16);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(stamp.substr(14), "00");
    // The value ends after 16 bytes, with no terminator behind it.
    EXPECT_EQ(value[16], Untouched);
}

using AttributeValueWithoutSessionTest = InitializedTest;

TEST_F(AttributeValueWithoutSessionTest, NoSessionMeansSessionClosedForEveryHandle) {
    CK_ATTRIBUTE query{CKA_CLASS, nullptr, 0};
    // 0 and 5 name no object, yet the answer is the same as for 1 and 2: the missing session is
    // reported before the handle is judged.
    for (CK_OBJECT_HANDLE handle : {0UL, 1UL, 2UL, 5UL}) {
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_GetAttributeValue(0, handle, &query, 1)) << handle;
    }
    EXPECT_EQ(query.ulValueLen, 0UL);
}

}  // namespace
