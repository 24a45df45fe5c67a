// The object search: C_FindObjectsInit compares the template with the four
// objects, C_FindObjects pops the matches largest handle first and drops
// private objects while no user is logged in, C_FindObjectsFinal empties the
// stack.
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "object_contents.h"
#include "support/fixtures.h"
#include "support/gmtime_digits.h"

namespace {

using Handles = std::vector<CK_OBJECT_HANDLE>;

// A template entry as the test writes it; a null value is kept apart from an
// empty one.
struct Entry {
    CK_ATTRIBUTE_TYPE type;
    std::vector<CK_BYTE> value;
    // When set, init passes a null pointer, but still with the size of value as the length.
    bool nullValue = false;
};

// The zero bytes are never handed over; the vector is there only to carry the length.
Entry null_entry(CK_ATTRIBUTE_TYPE type, CK_ULONG length) {
    return {type, std::vector<CK_BYTE>(length), true};
}

// The width that CK_ULONG values are not stored in.
std::vector<CK_BYTE> other_width(CK_ULONG value) {
    std::vector<CK_BYTE> bytes = ulong_bytes(value);
    // Growing adds four zeros and shrinking drops the last four bytes. On a little-endian machine
    // the number stays the same, so only the length can keep the entry from matching.
    bytes.resize(sizeof(CK_ULONG) == 4 ? 8 : 4);
    return bytes;
}

// Held by both the certificate, object 3, and the private key, object 1, so a search for it finds
// two objects, or only the certificate without a login.
const std::vector<CK_BYTE> pairingId = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// A template with the handles it must find in each login state, listed in the order C_FindObjects
// returns them. Objects 4 and 1 are the private ones and so are missing from the lists without a
// login.
struct SearchCase {
    const char* name;
    std::vector<Entry> entries;
    Handles loggedIn;
    Handles notLoggedIn;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Built on the first call and shared afterwards. The rows show that an entry matches only with
// equal type, length and bytes: 01 finds three objects as CKA_TOKEN, but 01 00 finds none. The
// null label has a length of 14, that of the stored text with its zero, so only the null pointer
// keeps it from matching.
const std::vector<SearchCase>& search_cases() {
    static const std::vector<SearchCase> cases = {
        {"EmptyTemplate", {}, {4, 3, 2, 1}, {3, 2}},
        {"ClassCertificate", {{CKA_CLASS, ulong_bytes(CKO_CERTIFICATE)}}, {3}, {3}},
        {"ClassInTheOtherWidth", {{CKA_CLASS, other_width(CKO_CERTIFICATE)}}, {}, {}},
        {"ClassHardwareFeature", {{CKA_CLASS, ulong_bytes(CKO_HW_FEATURE)}}, {4}, {}},
        {"ClassPrivateKey", {{CKA_CLASS, ulong_bytes(CKO_PRIVATE_KEY)}}, {1}, {}},
        {"PairingId", {{CKA_ID, pairingId}}, {3, 1}, {3}},
        {"TokenTrue", {{CKA_TOKEN, {0x01}}}, {3, 2, 1}, {3, 2}},
        {"TokenTrueInTwoBytes", {{CKA_TOKEN, {0x01, 0x00}}}, {}, {}},
        {"PrivateFalse", {{CKA_PRIVATE, {0x00}}}, {3, 2}, {3, 2}},
        {"PrivateTrue", {{CKA_PRIVATE, {0x01}}}, {1}, {}},
        {"EmptySubject", {{CKA_SUBJECT, {}}}, {1}, {}},
        {"SensitiveNeverMatches", {{CKA_PRIME_1, {}}}, {}, {}},
        {"SensitiveWithBytesNeverMatches", {{CKA_PRIME_1, {0x01, 0x02}}}, {}, {}},
        {"NullValueNeverMatches", {null_entry(CKA_LABEL, 14)}, {}, {}},
        {"NullEmptyValueNeverMatches", {null_entry(CKA_SUBJECT, 0)}, {}, {}},
        {"LabelWithItsZero", {{CKA_LABEL, text_bytes("A data object", true)}}, {2}, {2}},
        {"LabelWithoutItsZero", {{CKA_LABEL, text_bytes("A data object", false)}}, {}, {}},
        {"EveryEntryMustMatch", {{CKA_CLASS, ulong_bytes(CKO_DATA)}, {CKA_VALUE, {0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF}}}, {2}, {2}},
        {"LastEntryFails", {{CKA_CLASS, ulong_bytes(CKO_DATA)}, {CKA_VALUE, {0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEE}}}, {}, {}},
        {"AttributeNoObjectHas", {{CKA_VENDOR_DEFINED, {}}}, {}, {}},
        {"IdAndClass", {{CKA_ID, pairingId}, {CKA_CLASS, ulong_bytes(CKO_PRIVATE_KEY)}}, {1}, {}},
        {"HardwareFeatureType", {{CKA_HW_FEATURE_TYPE, ulong_bytes(CKH_CLOCK)}}, {4}, {}},
    };
    return cases;
}

// Runs a search through the function list.
class Search {
public:
    Search(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) : p11(p11), session(session) {}

    // Turns the entries into CK_ATTRIBUTE records and starts the search. An ASSERT here leaves
    // only this method, and the calling test carries on.
    void init(const std::vector<Entry>& entries) {
        std::vector<std::vector<CK_BYTE>> values;
        std::vector<CK_ATTRIBUTE> attributes;
        // The attributes point to the bytes held by these vectors, so values must outlive the call
        // and its elements should stay in place.
        values.reserve(entries.size());
        for (const Entry& entry : entries) {
            values.push_back(entry.value);
            CK_VOID_PTR pValue = entry.nullValue ? nullptr : values.back().data();
            // An empty value still needs a non-null pointer.
            static CK_BYTE nothing;
            // data() of an empty vector may be null, which would turn an empty value into a null
            // one, and EmptySubject would no longer find object 1.
            if (!entry.nullValue && entry.value.empty()) pValue = &nothing;
            attributes.push_back({entry.type, pValue, static_cast<CK_ULONG>(entry.value.size())});
        }
        ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(session, attributes.empty() ? nullptr : attributes.data(),
                                                 static_cast<CK_ULONG>(attributes.size())));
    }

    // Makes one C_FindObjects call and returns just the handles it delivered.
    Handles next(CK_ULONG maximum) {
        // One element more than allowed, so that even a full result leaves a marked slot behind
        // it.
        Handles found(maximum + 1, 0xEEEE);
        CK_ULONG count = 0xEEEE;
        EXPECT_RV(CKR_OK, p11->C_FindObjects(session, found.data(), maximum, &count));
        EXPECT_LE(count, maximum);
        EXPECT_EQ(found[count], 0xEEEEUL) << "written beyond the count";
        found.resize(count);
        return found;
    }

private:
    CK_FUNCTION_LIST_PTR p11;
    CK_SESSION_HANDLE session;
};

// Each template searched without a login and with one: the login state is
// a column of the case table.
using TemplateSearchTest = StagedTest<std::tuple<SearchCase, Stage>>;

TEST_P(TemplateSearchTest, FindsTheVisibleMatchesLargestFirst) {
    const auto& [c, stage] = GetParam();
    Search search(p11, session);
    search.init(c.entries);
    // Ten is more than the four objects, so a single call gets all the matches and the next one
    // must find an empty stack.
    EXPECT_EQ(search.next(10), stage == Stage::loggedIn ? c.loggedIn : c.notLoggedIn);
    EXPECT_EQ(search.next(10), Handles{});
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateSearchTest,
                         ::testing::Combine(::testing::ValuesIn(search_cases()),
                                            ::testing::Values(Stage::sessionOpen, Stage::loggedIn)),
                         staged_name);

using SearchWithoutLoginTest = SessionTest;

// From the top the stack is 4, 3, 2, 1. If the hidden 4 took up the one place asked for, the first
// call would return nothing instead of 3.
TEST_F(SearchWithoutLoginTest, HiddenHandlesAreDroppedWithoutCounting) {
    Search search(p11, session);
    search.init({});
    EXPECT_EQ(search.next(1), Handles{3});  // 4 dropped on the way
    EXPECT_EQ(search.next(1), Handles{2});
    EXPECT_EQ(search.next(1), Handles{});  // 1 dropped, and the stack is empty
    EXPECT_EQ(search.next(1), Handles{});
}

using SearchTest = LoggedInTest;

TEST_F(SearchTest, PopsOnlyUpToTheMaximum) {
    Search search(p11, session);
    search.init({});
    // A maximum of 0 must pop nothing, or 4 would be missing from the next result.
    EXPECT_EQ(search.next(0), Handles{});
    EXPECT_EQ(search.next(3), (Handles{4, 3, 2}));
    EXPECT_EQ(search.next(3), Handles{1});
    EXPECT_EQ(search.next(3), Handles{});
}

// Object 4 is found although no user was logged in at the init: private matches go on the stack
// too, and the login is checked only when they are popped.
TEST_F(SearchWithoutLoginTest, LoginBetweenInitAndFindShowsPrivateMatches) {
    Search search(p11, session);
    search.init({{CKA_CLASS, ulong_bytes(CKO_HW_FEATURE)}});
    ASSERT_RV(CKR_OK, login_user(p11, session));
    EXPECT_EQ(search.next(10), Handles{4});
}

// The first call drops 4 on its way to 3, and the later login does not bring it back. Object 1 had
// not been reached yet and so becomes visible.
TEST_F(SearchWithoutLoginTest, DroppedHandlesStayGoneAfterALogin) {
    Search search(p11, session);
    search.init({});
    EXPECT_EQ(search.next(1), Handles{3});
    ASSERT_RV(CKR_OK, login_user(p11, session));
    EXPECT_EQ(search.next(10), (Handles{2, 1}));
}

// The same rule in the other direction: all four were stacked while logged in, but 4 and 1 are
// dropped once the user is gone.
TEST_F(SearchTest, LogoutDuringASearchHidesTheRemainingPrivateMatches) {
    Search search(p11, session);
    search.init({});
    ASSERT_RV(CKR_OK, p11->C_Logout(session));
    EXPECT_EQ(search.next(10), (Handles{3, 2}));
}

std::string utc_stamp(std::time_t when) { return gmtime_digits(when) + "00"; }

// The characters go in without a closing zero, since a longer value would not match.
Entry clock_value(const std::string& stamp) { return {CKA_VALUE, std::vector<CK_BYTE>(stamp.begin(), stamp.end())}; }

TEST_F(SearchTest, ClockIsComparedWithTheTimeOfTheInit) {
    Search search(p11, session);
    // A stamp one second old must not match, because the clock's value is the current time and not
    // a stored one.
    search.init({clock_value(utc_stamp(std::time(nullptr) - 1))});
    EXPECT_EQ(search.next(10), Handles{});

    // The time stamp of this second finds the clock, unless the second
    // turns over between reading it and the search: then try again.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        const std::string before = utc_stamp(std::time(nullptr));
        search.init({clock_value(before)});
        const Handles found = search.next(10);
        // Equal stamps before and after mean that the init ran within that second; otherwise the
        // result says nothing and is thrown away.
        sameSecond = before == utc_stamp(std::time(nullptr));
        if (sameSecond) {
            EXPECT_EQ(found, Handles{4});
        }
    }
    // Fails if the second turned over in each of the five attempts, so the test cannot pass
    // without having compared once.
    EXPECT_TRUE(sameSecond);
}

TEST_F(SearchTest, ANewInitReplacesTheResults) {
    Search search(p11, session);
    search.init({});
    // Were the new matches added to the old ones, the result would hold more than object 2.
    search.init({{CKA_CLASS, ulong_bytes(CKO_DATA)}});
    EXPECT_EQ(search.next(10), Handles{2});
}

TEST_F(SearchTest, FinalEmptiesTheStackAndMayBeRepeated) {
    Search search(p11, session);
    search.init({});
    EXPECT_RV(CKR_OK, p11->C_FindObjectsFinal(session));
    EXPECT_RV(CKR_OK, p11->C_FindObjectsFinal(session));
    EXPECT_EQ(search.next(10), Handles{});
}

TEST_F(SearchTest, FindWithoutInitFindsNothing) {
    Search search(p11, session);
    EXPECT_EQ(search.next(10), Handles{});
    EXPECT_RV(CKR_OK, p11->C_FindObjectsFinal(session));
}

TEST_F(SearchTest, NullPointersAreRefusedAndChangeNothing) {
    Search search(p11, session);
    search.init({{CKA_TOKEN, {0x01}}});
    // A null template is accepted only with a count of 0. This refusal must also keep the stack of
    // the init before it, as the last line of the test checks.
    EXPECT_RV(CKR_DATA_INVALID, p11->C_FindObjectsInit(session, nullptr, 1));

    CK_OBJECT_HANDLE handle = 0xEEEE;
    CK_ULONG count = 0xEEEE;
    EXPECT_RV(CKR_DATA_INVALID, p11->C_FindObjects(session, nullptr, 1, &count));
    EXPECT_EQ(count, 0xEEEEUL);
    // Refused before a handle is popped or written, as there is nowhere to put the count.
    EXPECT_RV(CKR_DATA_INVALID, p11->C_FindObjects(session, &handle, 1, nullptr));
    EXPECT_EQ(handle, 0xEEEEUL);
    // With a maximum of 0 no handle is written, so none needs a place.
    EXPECT_RV(CKR_OK, p11->C_FindObjects(session, nullptr, 0, &count));
    EXPECT_EQ(count, 0UL);

    EXPECT_EQ(search.next(10), (Handles{3, 2, 1}));
}

TEST_F(SearchTest, SearchWithDigestSurvivesASavedState) {
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    // A digest has to be active, because the operation state cannot be saved for a search alone.
    const CK_RV digest = p11->C_DigestInit(session, &md5);
    if (digest == CKR_FUNCTION_NOT_SUPPORTED) GTEST_SKIP() << "digests are not built yet";
    ASSERT_RV(CKR_OK, digest);

    Search search(p11, session);
    search.init({});
    // Takes 4 off before the save, so the saved stack holds only 3, 2 and 1.
    EXPECT_EQ(search.next(1), Handles{4});
    CK_BYTE saved[120];
    CK_ULONG savedLength = sizeof saved;
    ASSERT_RV(CKR_OK, p11->C_GetOperationState(session, saved, &savedLength));
    ASSERT_EQ(savedLength, 120UL);
    EXPECT_EQ(search.next(10), (Handles{3, 2, 1}));
    ASSERT_RV(CKR_OK, p11->C_SetOperationState(session, saved, savedLength, 0, 0));
    // The search above had emptied the stack, so these three come from the block; 4 stays away
    // because it was popped before the save.
    EXPECT_EQ(search.next(10), (Handles{3, 2, 1}));
}

using SearchWithoutSessionTest = InitializedTest;

TEST_F(SearchWithoutSessionTest, NoSessionMeansSessionClosed) {
    CK_OBJECT_HANDLE handle = 0xEEEE;
    CK_ULONG count = 0xEEEE;
    // 0 is the handle a session has once it is open, so the code is due to the missing session and
    // not to a wrong number.
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_FindObjectsInit(0, nullptr, 0));
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_FindObjects(0, &handle, 1, &count));
    EXPECT_RV(CKR_SESSION_CLOSED, p11->C_FindObjectsFinal(0));
    EXPECT_EQ(handle, 0xEEEEUL);
    EXPECT_EQ(count, 0xEEEEUL);
}

}  // namespace
