// The token is write-protected: creating, copying, destroying and changing
// objects are refused once the session and the object check pass, and the
// refusals write nothing.
#include <string>
#include <tuple>

#include "object_contents.h"
#include "support/fixtures.h"

namespace {

// Put in the output handle before a call, so that finding it afterwards shows the refused call
// stored nothing there. It lies outside 1 to 4, the handles of the token's objects.
constexpr CK_OBJECT_HANDLE Unwritten = 0xABCD;

// Gives the three functions one signature so that a single test body can run them. The lambdas
// capture nothing, which lets them convert to this plain function pointer. Only the copy passes
// newHandle on to the module.
struct Change {
    const char* name;
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  CK_OBJECT_HANDLE& newHandle);
};

CK_BYTE label[] = "copy";
// A well-formed template of one attribute; its length is 5, since sizeof counts the terminating
// zero of "copy".
CK_ATTRIBUTE changeTemplate[] = {{CKA_LABEL, label, sizeof label}};

const Change Changes[] = {
    {"C_CopyObject",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_OBJECT_HANDLE& n) {
         return p11->C_CopyObject(s, o, changeTemplate, 1, &n);
     }},
    {"C_DestroyObject",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_OBJECT_HANDLE&) {
         return p11->C_DestroyObject(s, o);
     }},
    {"C_SetAttributeValue",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_OBJECT_HANDLE&) {
         return p11->C_SetAttributeValue(s, o, changeTemplate, 1);
     }},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// Every change of every object, without a login and with one: refused as
// write-protected once the object is found, as invalid where it is not.
using ChangeTest = StagedTest<std::tuple<Change, HandleCase, Stage>>;

TEST_P(ChangeTest, RefusesAfterTheObjectCheck) {
    const auto& [change, target, stage] = GetParam();
    CK_OBJECT_HANDLE newHandle = Unwritten;
    // Handle 1 is private, so it is invalid at sessionOpen and write-protected at loggedIn. Handle
    // 2 is write-protected at both stages, and handles 0, 5 and ~0 are invalid at both.
    const CK_RV expected =
        visible(target.handle, stage == Stage::loggedIn) ? CKR_TOKEN_WRITE_PROTECTED : CKR_OBJECT_HANDLE_INVALID;
    EXPECT_RV(expected, change.call(p11, session, target.handle, newHandle));
    EXPECT_EQ(newHandle, Unwritten);
}

// Three changes, seven handles and two stages make 42 tests.
INSTANTIATE_TEST_SUITE_P(Table, ChangeTest,
                         ::testing::Combine(::testing::ValuesIn(Changes), ::testing::ValuesIn(handle_cases()),
                                            ::testing::Values(Stage::sessionOpen, Stage::loggedIn)),
                         staged_name);

using WriteProtectionTest = SessionTest;

TEST_F(WriteProtectionTest, CreateObjectRefusesAnyTemplate) {
    CK_OBJECT_HANDLE newHandle = Unwritten;
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, p11->C_CreateObject(session, changeTemplate, 1, &newHandle));
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, p11->C_CreateObject(session, nullptr, 0, &newHandle));
    // A count of 5 with no template behind it, and nowhere to store a handle: the refusal has to
    // come before either pointer is used.
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, p11->C_CreateObject(session, nullptr, 5, nullptr));
    EXPECT_EQ(newHandle, Unwritten);
}

// Objects 2 and 3 are public, so the object check passes without a login and the null template is
// all that could change the answer.
TEST_F(WriteProtectionTest, RefusalsLookAtNoTemplate) {
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, p11->C_CopyObject(session, 2, nullptr, 3, nullptr));
    EXPECT_RV(CKR_TOKEN_WRITE_PROTECTED, p11->C_SetAttributeValue(session, 3, nullptr, 3));
}

using WriteProtectionWithoutSessionTest = InitializedTest;

TEST_F(WriteProtectionWithoutSessionTest, NoSessionMeansSessionClosedWhateverTheObject) {
    CK_OBJECT_HANDLE newHandle = Unwritten;
    // Handle 2 names an object while 0 and 5 do not; the same answer for all three shows that the
    // session is checked before the object.
    for (CK_OBJECT_HANDLE handle : {0UL, 2UL, 5UL}) {
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_CreateObject(0, changeTemplate, 1, &newHandle));
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_CopyObject(0, handle, changeTemplate, 1, &newHandle));
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_DestroyObject(0, handle));
        EXPECT_RV(CKR_SESSION_CLOSED, p11->C_SetAttributeValue(0, handle, changeTemplate, 1));
    }
    EXPECT_EQ(newHandle, Unwritten);
}

}  // namespace
