/*
 * Calls 32 entry points of the function list in seven states of the module, and checks that each
 * answers the expected code and leaves its pointer arguments alone. One table pairs a function
 * with the code it gives when a session is open and the handle is right; the other pairs a stage
 * and a handle with a rule that picks the expected code. Combined they give 32 x 7 = 224 tests.
 * Each test brings the module to its stage, fills a block with a pattern, makes the call through
 * the table's function pointer, then checks the code and the block.
 */
#include <cstring>

#include "support/fixtures.h"

namespace {

// Outputs a refusal must leave alone: every pointer argument of the refused
// calls points into this block, filled with a pattern first.
struct Outputs {
    // Calls that take both an input and an output read the first 8 bytes and would write from
    // bytes + 8 on, so the two never overlap.
    CK_BYTE bytes[64];
    CK_ULONG length;
    CK_OBJECT_HANDLE handle1;
    CK_OBJECT_HANDLE handle2;
    // The pattern also fills the pointers inside mechanism and attribute, which then lead nowhere
    // usable: a refusal has to come without following them.
    CK_MECHANISM mechanism;
    CK_ATTRIBUTE attribute;

    // Filling the whole object, padding included, is what lets untouched() compare raw bytes: two
    // new blocks are equal in every byte.
    Outputs() { std::memset(this, 0x5A, sizeof *this); }
    bool untouched() const {
        Outputs fresh;
        return std::memcmp(this, &fresh, sizeof *this) == 0;
    }
};

// One row: the function, the code it answers when nothing earlier stops the call, and the call
// itself with arguments taken from the block.
struct Refusal {
    const char* name;
    CK_RV answer;
    // A plain function pointer, so the generic lambdas of the table must stay without captures to
    // convert to it.
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE h, Outputs& o);
};

// The tests' own table of the 32 refusals.
const Refusal Refusals[] = {
    {"C_EncryptInit", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_EncryptInit(h, &o.mechanism, 1); }},
    {"C_Encrypt", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_Encrypt(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_EncryptUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_EncryptUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_EncryptFinal", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_EncryptFinal(h, o.bytes, &o.length); }},
    {"C_DecryptInit", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_DecryptInit(h, &o.mechanism, 1); }},
    {"C_Decrypt", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_Decrypt(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_DecryptUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_DecryptUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_DecryptFinal", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_DecryptFinal(h, o.bytes, &o.length); }},
    {"C_DigestKey", CKR_FUNCTION_NOT_SUPPORTED, [](auto p, auto h, auto&) { return p->C_DigestKey(h, 1); }},
    {"C_SignInit", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_SignInit(h, &o.mechanism, 1); }},
    {"C_Sign", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_Sign(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_SignUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_SignUpdate(h, o.bytes, 8); }},
    {"C_SignFinal", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_SignFinal(h, o.bytes, &o.length); }},
    {"C_SignRecoverInit", CKR_FUNCTION_NOT_SUPPORTED, [](auto p, auto h, auto& o) { return p->C_SignRecoverInit(h, &o.mechanism, 1); }},
    {"C_SignRecover", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_SignRecover(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_VerifyInit", CKR_FUNCTION_NOT_SUPPORTED, [](auto p, auto h, auto& o) { return p->C_VerifyInit(h, &o.mechanism, 1); }},
    {"C_Verify", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_Verify(h, o.bytes, 8, o.bytes + 8, 8); }},
    {"C_VerifyUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_VerifyUpdate(h, o.bytes, 8); }},
    {"C_VerifyFinal", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_VerifyFinal(h, o.bytes, 8); }},
    {"C_VerifyRecoverInit", CKR_FUNCTION_NOT_SUPPORTED, [](auto p, auto h, auto& o) { return p->C_VerifyRecoverInit(h, &o.mechanism, 1); }},
    {"C_VerifyRecover", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_VerifyRecover(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_DigestEncryptUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_DigestEncryptUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_DecryptDigestUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_DecryptDigestUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_SignEncryptUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_SignEncryptUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_DecryptVerifyUpdate", CKR_OPERATION_NOT_INITIALIZED, [](auto p, auto h, auto& o) { return p->C_DecryptVerifyUpdate(h, o.bytes, 8, o.bytes + 8, &o.length); }},
    {"C_GenerateKey", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_GenerateKey(h, &o.mechanism, &o.attribute, 1, &o.handle1); }},
    {"C_GenerateKeyPair", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_GenerateKeyPair(h, &o.mechanism, &o.attribute, 1, &o.attribute, 1, &o.handle1, &o.handle2); }},
    {"C_WrapKey", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_WrapKey(h, &o.mechanism, 1, 2, o.bytes, &o.length); }},
    {"C_UnwrapKey", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_UnwrapKey(h, &o.mechanism, 1, o.bytes, 8, &o.attribute, 1, &o.handle1); }},
    {"C_DeriveKey", CKR_MECHANISM_INVALID, [](auto p, auto h, auto& o) { return p->C_DeriveKey(h, &o.mechanism, 1, &o.attribute, 1, &o.handle1); }},
    {"C_GetFunctionStatus", CKR_FUNCTION_NOT_PARALLEL, [](auto p, auto h, auto&) { return p->C_GetFunctionStatus(h); }},
    {"C_CancelFunction", CKR_FUNCTION_NOT_PARALLEL, [](auto p, auto h, auto&) { return p->C_CancelFunction(h); }},
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name in
// place of its raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

struct StateCase {
    const char* name;
    Stage stage;
    CK_SESSION_HANDLE handle;
    // A function of the row, since with an open session and handle 0 the code is the row's own;
    // the other states ignore the row.
    CK_RV (*expected)(const Refusal&);
};

// The rows fix the order of the checks: initialization, then an open session, then the handle,
// then the function's own answer. Handle 1 therefore gives CKR_SESSION_CLOSED without a session
// and CKR_SESSION_HANDLE_INVALID with one. A login changes none of the answers.
const StateCase States[] = {
    {"NotInitialized", Stage::loaded, 0, [](const Refusal&) { return CKR_CRYPTOKI_NOT_INITIALIZED; }},
    {"NoSessionHandle0", Stage::initialized, 0, [](const Refusal&) { return CKR_SESSION_CLOSED; }},
    {"NoSessionHandle1", Stage::initialized, 1, [](const Refusal&) { return CKR_SESSION_CLOSED; }},
    {"SessionOpenHandle1", Stage::sessionOpen, 1, [](const Refusal&) { return CKR_SESSION_HANDLE_INVALID; }},
    {"SessionOpenHandle0", Stage::sessionOpen, 0, [](const Refusal& r) { return r.answer; }},
    {"LoggedInHandle1", Stage::loggedIn, 1, [](const Refusal&) { return CKR_SESSION_HANDLE_INVALID; }},
    {"LoggedInHandle0", Stage::loggedIn, 0, [](const Refusal& r) { return r.answer; }},
};

void PrintTo(const StateCase& state, std::ostream* os) { *os << state.name; }

// Built on LoadedTest because the states begin at different stages, the first of them before
// initialization; the test body climbs to the stage itself.
class RefusalTest : public LoadedTest, public ::testing::WithParamInterface<std::tuple<Refusal, StateCase>> {};

TEST_P(RefusalTest, AnswersItsCodeAndWritesNothing) {
    const auto& [refusal, state] = GetParam();
    // An empty string means the stage was reached; anything else ends the test here, before a call
    // in the wrong state could mislead.
    ASSERT_EQ(reach(p11, state.stage), "");
    Outputs outputs;
    // For C_Sign this expects CKR_OPERATION_NOT_INITIALIZED in SessionOpenHandle0, but
    // CKR_SESSION_HANDLE_INVALID in SessionOpenHandle1.
    EXPECT_RV(state.expected(refusal), refusal.call(p11, state.handle, outputs));
    EXPECT_TRUE(outputs.untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusalTest, ::testing::Combine(::testing::ValuesIn(Refusals), ::testing::ValuesIn(States)),
                         [](const auto& info) {
                             // Gives names such as C_Sign_LoggedInHandle0. They must be unique and
                             // hold only letters, digits and underscores, so new rows need names
                             // of that kind.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
