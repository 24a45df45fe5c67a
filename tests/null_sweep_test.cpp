// A null in each pointer parameter of each of the 68 functions, in each state
// of the module: the call answers with its error code or its documented
// answer (a length query, C_Initialize(NULL)), writes nothing else, and
// leaves the module's state as it was. Every case runs in a process of its
// own, so the module starts each one freshly loaded.
#include <cstring>
#include <string>
#include <vector>

#include "support/all_calls.h"
#include "support/fixtures.h"
#include "support/observable_state.h"

namespace {

// The stage's numeric value later picks the column of Answers::in, so the columns of the table
// below must stand in the order of the Stage enumerators. A new stage needs an entry here, a
// larger StageCount and a further column in each answer, including those built by the helper
// functions.
constexpr Stage Stages[] = {Stage::loaded,   Stage::initialized,  Stage::sessionOpen,
                            Stage::loggedIn, Stage::digestActive, Stage::pinLocked};
// This sizes Answers::in. A row given fewer values than this would compile, with the rest set to
// zero, which is CKR_OK.
constexpr int StageCount = 6;

// Its address serves as a valid, non-null callback for C_OpenSession when another pointer of that
// call is the null one.
CK_RV CK_CALL notify(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) { return CKR_OK; }

// Every argument the calls are given. Before a call the whole block is filled
// with a pattern and then with valid arguments, so that any byte the call
// writes shows up; each pointer argument points into it.
struct Arguments {
    // Number of the pointer argument that arg() turns into null, counted from 0 within the row.
    // Rows for the pointer inside a template do not use arg(), so there the number has no
    // influence on the call.
    int nullIndex;

    CK_C_INITIALIZE_ARGS initArgs;
    CK_MECHANISM md5;
    CK_MECHANISM rsa;
    CK_BYTE data[16];
    CK_UTF8CHAR pin[32];
    CK_ULONG pinLength;
    CK_UTF8CHAR label[32];
    CK_BYTE savedState[120];
    CK_OBJECT_CLASS dataClass;
    CK_ATTRIBUTE readTemplate[1];       // the data object's CKA_VALUE, with room
    CK_ATTRIBUTE lengthTemplate[1];     // the same with a null value: a length query
    CK_ATTRIBUTE findTemplate[1];       // CKA_CLASS CKO_DATA
    CK_ATTRIBUTE nullValueTemplate[1];  // CKA_CLASS with a null value: matches nothing
    CK_ATTRIBUTE emptyTemplate[1];

    // From here on the fields mostly receive output. Apart from length and count they keep the
    // fill pattern, so a call that writes to one of them changes bytes that the test compares.
    CK_BYTE bytes[256];
    CK_ULONG length;
    CK_ULONG count;
    CK_SLOT_ID slots[4];
    CK_MECHANISM_TYPE mechanisms[4];
    CK_INFO info;
    CK_SLOT_INFO slotInfo;
    CK_TOKEN_INFO tokenInfo;
    CK_MECHANISM_INFO mechanismInfo;
    CK_SESSION_INFO sessionInfo;
    CK_SESSION_HANDLE session;
    CK_OBJECT_HANDLE handles[4];
    CK_OBJECT_HANDLE handle2;
    CK_FUNCTION_LIST_PTR list;
    CK_BYTE value[64];

    explicit Arguments(int nullAt) {
        // The fill has to come first, since it covers nullIndex and the other members too. It also
        // reaches the padding between members, so the later comparison of the whole block reads
        // bytes that have been set.
        std::memset(static_cast<void*>(this), 0xA5, sizeof *this);
        nullIndex = nullAt;
        initArgs = {};
        md5 = {CKM_MD5, nullptr, 0};
        rsa = {CKM_RSA_PKCS, nullptr, 0};
        std::memcpy(data, "abcdefghijklmnop", sizeof data);
        const std::string userPin = user_pin();
        std::memset(pin, 0, sizeof pin);
        // The copy relies on a PIN of at most 32 bytes, the size of the field; the zeros before it
        // fill what a shorter PIN leaves over. The call gets the real length through pinLength.
        std::memcpy(pin, userPin.data(), userPin.size());
        pinLength = static_cast<CK_ULONG>(userPin.size());
        std::memset(label, ' ', sizeof label);
        std::memset(savedState, 0, sizeof savedState);
        savedState[1] = 0x04;  // OP_DIGEST, then CKM_MD5
        // Bytes 4 and 5 hold the mechanism with the low byte first: 0x10 and 0x02 make 0x0210, the
        // value of CKM_MD5.
        savedState[4] = 0x10;
        savedState[5] = 0x02;
        dataClass = CKO_DATA;
        readTemplate[0] = {CKA_VALUE, value, sizeof value};
        // The length starts at 64, the size of value, although the pointer is null. The length
        // query must replace it with 8, so an answer that leaves the entry alone is noticed.
        lengthTemplate[0] = {CKA_VALUE, nullptr, sizeof value};
        findTemplate[0] = {CKA_CLASS, &dataClass, sizeof dataClass};
        nullValueTemplate[0] = {CKA_CLASS, nullptr, sizeof dataClass};
        emptyTemplate[0] = {CKA_LABEL, value, 0};
        // Both start values differ from what a successful query reports: length goes from 256 to
        // 120 or 16, count from 4 to 1 or 2. Count also matches the four entries of slots,
        // mechanisms and handles, so the arrays are large enough for what they claim.
        length = sizeof bytes;
        count = 4;
    }
    // The templates hold addresses of dataClass and value in this same object. A copy would still
    // point into the original, and writes through it would escape the comparison.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // p, unless it is the pointer argument at index, which is null.
    template <typename T>
    T arg(int index, T p) const {
        // Each row passes its pointers through here with its own numbers, so a single call
        // expression serves for all nulls of the row: with nullIndex 1, C_GetSlotList gets a valid
        // slots array and a null count.
        return index == nullIndex ? nullptr : p;
    }
};

// What a documented answer other than an error writes, when the call
// returns CKR_OK.
enum class Effect {
    // Nothing in the argument block may change. This also holds for a call that fails, whatever
    // effect its table entry names.
    none,
    count1,            // count becomes 1
    count2,            // count becomes 2
    length120,         // length becomes 120
    length16,          // length becomes 16 (MD5, the digest of the digest state)
    templateLength8,   // readTemplate's / lengthTemplate's length becomes 8
    changesState,      // the call moves the module to another state
    opensSession,      // the session opens and its handle, 0, is written
};

// The expected answer in each stage, for the stages in which the call's
// guard passes; the guard's own answers are derived from the row's guard.
struct Answers {
    // One answer per stage, in the order loaded, initialized, sessionOpen, loggedIn, digestActive,
    // pinLocked. A column whose stage the guard refuses is never looked up, so its value does not
    // matter.
    CK_RV in[StageCount];
};

constexpr Answers everywhere(CK_RV rv) { return {{rv, rv, rv, rv, rv, rv}}; }
// An answer that needs a digest in progress, as the digest calls give it.
constexpr Answers with_digest(CK_RV rv) {
    // The fifth column, digestActive, is the one stage with a digest running and gets rv. The
    // first two columns carry rv as filler for stages that the session guard refuses; the other
    // three answer that no operation was started.
    constexpr CK_RV none = CKR_OPERATION_NOT_INITIALIZED;
    return {{rv, rv, none, none, rv, none}};
}
// An answer with no session open and another with the session open.
constexpr Answers by_session(CK_RV closed, CK_RV open) { return {{closed, closed, open, open, open, open}}; }

// The name has to be spelled as in the header's parameter list, because the coverage test at the
// end compares it with that list. The effect counts only when the call returns CKR_OK.
struct Pointer {
    const char* name;
    Answers answers;
    Effect effect = Effect::none;
};

// The pointer inside a template entry, which no parameter names.
constexpr char TemplateValue[] = "templateValue";

struct SweepRow {
    const char* name;
    std::vector<Pointer> pointers;
    // The lambdas in the table capture nothing, so each converts to this plain function pointer
    // and its auto parameters take the types given here. Whatever a call needs must therefore come
    // in through Arguments.
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, Arguments& a);
    bool searchFirst = false;  // fill the search stack before the call
};

constexpr CK_RV DI = CKR_DATA_INVALID;
constexpr CK_RV Again = CKR_CRYPTOKI_ALREADY_INITIALIZED;
constexpr CK_RV NotInit = CKR_OPERATION_NOT_INITIALIZED;
constexpr CK_RV MechInvalid = CKR_MECHANISM_INVALID;
constexpr CK_RV NotSupported = CKR_FUNCTION_NOT_SUPPORTED;
constexpr CK_RV Protected = CKR_TOKEN_WRITE_PROTECTED;

// The tests' own table: every function with a pointer parameter, each call
// with valid arguments, and the answer to a null in each pointer parameter.
// The pointers are numbered from 0 in the order of the parameter list. The
// guard of each function is the one of the tests' table of all calls.
const std::vector<SweepRow>& sweep_rows() {
    // The table is built once, on first use, and lives until the program ends. Each NullCase keeps
    // a pointer to a row, so the vector must not be changed or rebuilt after that.
    static const std::vector<SweepRow> rows = {
        {"C_Initialize", {{"pInitArgs", {{CKR_OK, Again, Again, Again, Again, Again}}, Effect::changesState}},
         [](auto p, auto& a) { return p->C_Initialize(a.arg(0, &a.initArgs)); }},
        {"C_Finalize", {{"pReserved", everywhere(CKR_OK), Effect::changesState}},
         [](auto p, auto& a) { return p->C_Finalize(a.arg(0, a.bytes)); }},
        {"C_GetInfo", {{"pInfo", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetInfo(a.arg(0, &a.info)); }},
        {"C_GetFunctionList", {{"ppFunctionList", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetFunctionList(a.arg(0, &a.list)); }},
        {"C_GetSlotList",
         {{"pSlotList", everywhere(CKR_OK), Effect::count1}, {"pulCount", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetSlotList(CK_TRUE, a.arg(0, a.slots), a.arg(1, &a.count)); }},
        {"C_GetSlotInfo", {{"pInfo", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetSlotInfo(0, a.arg(0, &a.slotInfo)); }},
        {"C_GetTokenInfo", {{"pInfo", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetTokenInfo(0, a.arg(0, &a.tokenInfo)); }},
        {"C_GetMechanismList",
         {{"pMechanismList", everywhere(CKR_OK), Effect::count2}, {"pulCount", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetMechanismList(0, a.arg(0, a.mechanisms), a.arg(1, &a.count)); }},
        {"C_GetMechanismInfo", {{"pInfo", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetMechanismInfo(0, CKM_SHA_1, a.arg(0, &a.mechanismInfo)); }},
        {"C_InitToken", {{"pPin", everywhere(Protected)}, {"pLabel", everywhere(Protected)}},
         [](auto p, auto& a) { return p->C_InitToken(0, a.arg(0, a.pin), a.pinLength, a.arg(1, a.label)); }},
        {"C_InitPIN", {{"pPin", everywhere(CKR_USER_NOT_LOGGED_IN)}},
         [](auto p, auto& a) { return p->C_InitPIN(0, a.arg(0, a.pin), a.pinLength); }},
        {"C_SetPIN",
         {{"pOldPin", everywhere(CKR_SESSION_READ_ONLY)}, {"pNewPin", everywhere(CKR_SESSION_READ_ONLY)}},
         [](auto p, auto& a) {
             // The label field serves as the new PIN, so that the two pointers lead to different
             // fields. It has 32 bytes, enough for pinLength. The read-only session is expected to
             // be refused before either pointer matters.
             return p->C_SetPIN(0, a.arg(0, a.pin), a.pinLength, a.arg(1, a.label), a.pinLength);
         }},
        {"C_OpenSession",
         {{"pApplication", by_session(CKR_OK, CKR_SESSION_EXISTS), Effect::opensSession},
          {"Notify", by_session(CKR_OK, CKR_SESSION_EXISTS), Effect::opensSession},
          {"phSession", by_session(DI, CKR_SESSION_EXISTS)}},
         [](auto p, auto& a) {
             // A null pApplication or Notify is allowed, so with no session open the call succeeds
             // and opens one. With a session open, CKR_SESSION_EXISTS is expected even for a null
             // phSession: that check comes before the look at the pointer.
             return p->C_OpenSession(0, CKF_SERIAL_SESSION, a.arg(0, a.bytes), a.arg(1, &notify),
                                     a.arg(2, &a.session));
         }},
        {"C_GetSessionInfo", {{"pInfo", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetSessionInfo(0, a.arg(0, &a.sessionInfo)); }},
        {"C_GetOperationState",
         {{"pOperationState", with_digest(CKR_OK), Effect::length120}, {"pulOperationStateLen", with_digest(DI)}},
         [](auto p, auto& a) { return p->C_GetOperationState(0, a.arg(0, a.bytes), a.arg(1, &a.length)); }},
        {"C_SetOperationState", {{"pOperationState", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_SetOperationState(0, a.arg(0, a.savedState), 120, 0, 0); }},
        // A locked PIN is refused before the PIN is looked at.
        {"C_Login", {{"pPin", {{DI, DI, DI, CKR_USER_ALREADY_LOGGED_IN, CKR_USER_ALREADY_LOGGED_IN, CKR_PIN_LOCKED}}}},
         [](auto p, auto& a) { return p->C_Login(0, CKU_USER, a.arg(0, a.pin), a.pinLength); }},
        {"C_CreateObject", {{"pTemplate", everywhere(Protected)}, {"phObject", everywhere(Protected)}},
         [](auto p, auto& a) {
             // Both nulls expect the same refusal as a write to the token would get, so the write
             // protection has to be checked ahead of the pointers. The same order holds for
             // C_CopyObject, C_SetAttributeValue and C_InitToken.
             return p->C_CreateObject(0, a.arg(0, a.findTemplate), 1, a.arg(1, &a.handle2));
         }},
        {"C_CopyObject",
         {{"pTemplate", everywhere(Protected)}, {"phNewObject", everywhere(Protected)}},
         [](auto p, auto& a) {
             return p->C_CopyObject(0, 2, a.arg(0, a.findTemplate), 1, a.arg(1, &a.handle2));
         }},
        {"C_GetObjectSize", {{"pulSize", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetObjectSize(0, 2, a.arg(0, &a.length)); }},
        {"C_GetAttributeValue", {{"pTemplate", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GetAttributeValue(0, 2, a.arg(0, a.readTemplate), 1); }},
        // A null value pointer in a template entry is the length query.
        {"C_GetAttributeValue", {{TemplateValue, everywhere(CKR_OK), Effect::templateLength8}},
         [](auto p, auto& a) { return p->C_GetAttributeValue(0, 2, a.lengthTemplate, 1); }},
        {"C_SetAttributeValue", {{"pTemplate", everywhere(Protected)}},
         [](auto p, auto& a) { return p->C_SetAttributeValue(0, 2, a.arg(0, a.findTemplate), 1); }},
        {"C_FindObjectsInit", {{"pTemplate", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_FindObjectsInit(0, a.arg(0, a.findTemplate), 1); }, true},
        // A template entry with a null value matches no object.
        {"C_FindObjectsInit", {{TemplateValue, everywhere(CKR_OK), Effect::changesState}},
         [](auto p, auto& a) { return p->C_FindObjectsInit(0, a.nullValueTemplate, 1); }, true},
        {"C_FindObjects", {{"phObject", everywhere(DI)}, {"pulObjectCount", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_FindObjects(0, a.arg(0, a.handles), 4, a.arg(1, &a.count)); }, true},

        {"C_EncryptInit", {{"pMechanism", everywhere(MechInvalid)}},
         [](auto p, auto& a) { return p->C_EncryptInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_Encrypt",
         {{"pData", everywhere(NotInit)}, {"pEncryptedData", everywhere(NotInit)},
          {"pulEncryptedDataLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_Encrypt(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length)); }},
        {"C_EncryptUpdate",
         {{"pPart", everywhere(NotInit)}, {"pEncryptedPart", everywhere(NotInit)},
          {"pulEncryptedPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             // No stage starts an encryption, and the running digest of digestActive does not
             // count as one. The missing operation is therefore reported in each stage that passes
             // the guard, whichever pointer is null.
             return p->C_EncryptUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_EncryptFinal",
         {{"pLastEncryptedPart", everywhere(NotInit)}, {"pulLastEncryptedPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_EncryptFinal(0, a.arg(0, a.bytes), a.arg(1, &a.length)); }},
        {"C_DecryptInit", {{"pMechanism", everywhere(MechInvalid)}},
         [](auto p, auto& a) { return p->C_DecryptInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_Decrypt",
         {{"pEncryptedData", everywhere(NotInit)}, {"pData", everywhere(NotInit)}, {"pulDataLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_Decrypt(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length)); }},
        {"C_DecryptUpdate",
         {{"pEncryptedPart", everywhere(NotInit)}, {"pPart", everywhere(NotInit)}, {"pulPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             return p->C_DecryptUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_DecryptFinal",
         {{"pLastPart", everywhere(NotInit)}, {"pulLastPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_DecryptFinal(0, a.arg(0, a.bytes), a.arg(1, &a.length)); }},

        {"C_DigestInit", {{"pMechanism", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_DigestInit(0, a.arg(0, &a.md5)); }},
        {"C_Digest",
         {{"pData", with_digest(DI)}, {"pDigest", with_digest(CKR_OK), Effect::length16},
          {"pulDigestLen", with_digest(DI)}},
         [](auto p, auto& a) { return p->C_Digest(0, a.arg(0, a.data), 3, a.arg(1, a.bytes), a.arg(2, &a.length)); }},
        {"C_DigestUpdate", {{"pPart", with_digest(DI)}},
         [](auto p, auto& a) { return p->C_DigestUpdate(0, a.arg(0, a.data), 3); }},
        {"C_DigestFinal",
         {{"pDigest", with_digest(CKR_OK), Effect::length16}, {"pulDigestLen", with_digest(DI)}},
         [](auto p, auto& a) { return p->C_DigestFinal(0, a.arg(0, a.bytes), a.arg(1, &a.length)); }},

        {"C_SignInit", {{"pMechanism", everywhere(MechInvalid)}},
         [](auto p, auto& a) { return p->C_SignInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_Sign",
         {{"pData", everywhere(NotInit)}, {"pSignature", everywhere(NotInit)}, {"pulSignatureLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_Sign(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length)); }},
        {"C_SignUpdate", {{"pPart", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_SignUpdate(0, a.arg(0, a.data), 8); }},
        {"C_SignFinal",
         {{"pSignature", everywhere(NotInit)}, {"pulSignatureLen", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_SignFinal(0, a.arg(0, a.bytes), a.arg(1, &a.length)); }},
        {"C_SignRecoverInit", {{"pMechanism", everywhere(NotSupported)}},
         [](auto p, auto& a) { return p->C_SignRecoverInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_SignRecover",
         {{"pData", everywhere(NotInit)}, {"pSignature", everywhere(NotInit)}, {"pulSignatureLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             // The init call answers that the function is not supported, while this one answers
             // that no operation was started. The two codes are expected to differ and should not
             // be made alike.
             return p->C_SignRecover(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_VerifyInit", {{"pMechanism", everywhere(NotSupported)}},
         [](auto p, auto& a) { return p->C_VerifyInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_Verify", {{"pData", everywhere(NotInit)}, {"pSignature", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_Verify(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), 8); }},
        {"C_VerifyUpdate", {{"pPart", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_VerifyUpdate(0, a.arg(0, a.data), 8); }},
        {"C_VerifyFinal", {{"pSignature", everywhere(NotInit)}},
         [](auto p, auto& a) { return p->C_VerifyFinal(0, a.arg(0, a.bytes), 8); }},
        {"C_VerifyRecoverInit", {{"pMechanism", everywhere(NotSupported)}},
         [](auto p, auto& a) { return p->C_VerifyRecoverInit(0, a.arg(0, &a.rsa), 1); }},
        {"C_VerifyRecover",
         {{"pSignature", everywhere(NotInit)}, {"pData", everywhere(NotInit)}, {"pulDataLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             // Unlike in C_SignRecover, the signature is the input here and the data the output,
             // so the names in the row are swapped while the fields passed stay the same.
             return p->C_VerifyRecover(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},

        {"C_DigestEncryptUpdate",
         {{"pPart", everywhere(NotInit)}, {"pEncryptedPart", everywhere(NotInit)},
          {"pulEncryptedPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             // This call needs a digest and an encryption at once. In digestActive the first of
             // them exists, yet the answer stays CKR_OPERATION_NOT_INITIALIZED because the
             // encryption is missing; the call must also leave the running digest as it was.
             return p->C_DigestEncryptUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_DecryptDigestUpdate",
         {{"pEncryptedPart", everywhere(NotInit)}, {"pPart", everywhere(NotInit)}, {"pulPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             return p->C_DecryptDigestUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_SignEncryptUpdate",
         {{"pPart", everywhere(NotInit)}, {"pEncryptedPart", everywhere(NotInit)},
          {"pulEncryptedPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             return p->C_SignEncryptUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_DecryptVerifyUpdate",
         {{"pEncryptedPart", everywhere(NotInit)}, {"pPart", everywhere(NotInit)}, {"pulPartLen", everywhere(NotInit)}},
         [](auto p, auto& a) {
             return p->C_DecryptVerifyUpdate(0, a.arg(0, a.data), 8, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},

        {"C_GenerateKey",
         {{"pMechanism", everywhere(MechInvalid)}, {"pTemplate", everywhere(MechInvalid)},
          {"phKey", everywhere(MechInvalid)}},
         [](auto p, auto& a) {
             // The mechanism is refused first, whether it is null or the valid CKM_RSA_PKCS
             // record, so a null template or handle pointer gets the same CKR_MECHANISM_INVALID.
             // The key calls that follow expect this order too.
             return p->C_GenerateKey(0, a.arg(0, &a.rsa), a.arg(1, a.findTemplate), 1, a.arg(2, &a.handle2));
         }},
        {"C_GenerateKeyPair",
         {{"pMechanism", everywhere(MechInvalid)}, {"pPublicKeyTemplate", everywhere(MechInvalid)},
          {"pPrivateKeyTemplate", everywhere(MechInvalid)}, {"phPublicKey", everywhere(MechInvalid)},
          {"phPrivateKey", everywhere(MechInvalid)}},
         [](auto p, auto& a) {
             // Five pointers lead to five different fields: the two templates are findTemplate and
             // readTemplate, and the two key handles go to handle2 and handles. A stray write then
             // shows at a byte that tells which argument it came through.
             return p->C_GenerateKeyPair(0, a.arg(0, &a.rsa), a.arg(1, a.findTemplate), 1, a.arg(2, a.readTemplate), 1,
                                         a.arg(3, &a.handle2), a.arg(4, a.handles));
         }},
        {"C_WrapKey",
         {{"pMechanism", everywhere(MechInvalid)}, {"pWrappedKey", everywhere(MechInvalid)},
          {"pulWrappedKeyLen", everywhere(MechInvalid)}},
         [](auto p, auto& a) {
             return p->C_WrapKey(0, a.arg(0, &a.rsa), 1, 2, a.arg(1, a.bytes), a.arg(2, &a.length));
         }},
        {"C_UnwrapKey",
         {{"pMechanism", everywhere(MechInvalid)}, {"pWrappedKey", everywhere(MechInvalid)},
          {"pTemplate", everywhere(MechInvalid)}, {"phKey", everywhere(MechInvalid)}},
         [](auto p, auto& a) {
             // The wrapped key is input in this call, so it comes from data, whereas C_WrapKey
             // writes it to bytes.
             return p->C_UnwrapKey(0, a.arg(0, &a.rsa), 1, a.arg(1, a.data), 8, a.arg(2, a.findTemplate), 1,
                                   a.arg(3, &a.handle2));
         }},
        {"C_DeriveKey",
         {{"pMechanism", everywhere(MechInvalid)}, {"pTemplate", everywhere(MechInvalid)},
          {"phKey", everywhere(MechInvalid)}},
         [](auto p, auto& a) {
             return p->C_DeriveKey(0, a.arg(0, &a.rsa), 1, a.arg(1, a.findTemplate), 1, a.arg(2, &a.handle2));
         }},

        {"C_SeedRandom", {{"pSeed", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_SeedRandom(0, a.arg(0, a.data), 8); }},
        {"C_GenerateRandom", {{"RandomData", everywhere(DI)}},
         [](auto p, auto& a) { return p->C_GenerateRandom(0, a.arg(0, a.bytes), 16); }},
        {"C_WaitForSlotEvent",
         {{"pSlot", everywhere(CKR_NO_EVENT)}, {"pReserved", everywhere(CKR_NO_EVENT)}},
         [](auto p, auto& a) { return p->C_WaitForSlotEvent(CKF_DONT_BLOCK, a.arg(0, a.slots), a.arg(1, a.bytes)); }},
    };
    return rows;
}

struct NullCase {
    const SweepRow* row;
    int index;
    // The index stays in range because null_cases() makes one case for each entry of the row's
    // pointers and no more.
    const Pointer& pointer() const { return row->pointers[static_cast<size_t>(index)]; }
};

// A failing case is shown as, for example, C_Login(pPin null) instead of the raw bytes of the
// struct.
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.row->name << "(" << c.pointer().name << " null)"; }

std::vector<NullCase> null_cases() {
    std::vector<NullCase> cases;
    for (const SweepRow& row : sweep_rows()) {
        // The index is both the place in the row's list and the number that arg() compares. A
        // row's pointers must therefore be listed in the order of the numbers in its lambda, or
        // the test would null one pointer and expect the answer of another.
        for (size_t i = 0; i < row.pointers.size(); ++i) cases.push_back({&row, static_cast<int>(i)});
    }
    return cases;
}

// The guard's answer in a state, or CKR_OK where it passes.
CK_RV guard_answer(Guard guard, Stage stage) {
    // An unguarded function answers for itself even in the loaded stage, so its table row needs a
    // true value in all six columns, as C_Initialize has.
    if (guard == Guard::none) return CKR_OK;
    if (stage == Stage::loaded) return CKR_CRYPTOKI_NOT_INITIALIZED;
    // The stages after initialized all have a session open, so this is the only other one a
    // session guard refuses. The loaded stage was dealt with above, since a missing initialisation
    // is reported before a missing session.
    if (guard == Guard::session && stage == Stage::initialized) return CKR_SESSION_CLOSED;
    return CKR_OK;
}

class NullSweepTest : public LoadedTest, public ::testing::WithParamInterface<std::tuple<NullCase, Stage>> {};

// The field a documented answer writes, and the value it must hold.
struct Written {
    // A place is kept as an offset and not as a pointer, so that it can be applied to the byte
    // copies taken before and after the call.
    size_t offset;
    size_t size;
    CK_ULONG value;
};

// Returns false, with field left as it was, for effects that name no field. For changesState this
// means that the call may alter the module but not one byte of its arguments.
bool written_field(Effect effect, const Arguments& a, Written& field) {
    const auto offset = [&a](const void* member) {
        return static_cast<size_t>(static_cast<const CK_BYTE*>(member) - reinterpret_cast<const CK_BYTE*>(&a));
    };
    switch (effect) {
        case Effect::count1: field = {offset(&a.count), sizeof a.count, 1}; return true;
        case Effect::count2: field = {offset(&a.count), sizeof a.count, 2}; return true;
        case Effect::length120: field = {offset(&a.length), sizeof a.length, 120}; return true;
        case Effect::length16: field = {offset(&a.length), sizeof a.length, 16}; return true;
        case Effect::templateLength8:
            field = {offset(&a.lengthTemplate[0].ulValueLen), sizeof(CK_ULONG), 8};
            return true;
        // The expected handle is 0, while the field still holds the 0xA5 pattern before the call,
        // so a handle that was never written cannot pass for the right one.
        case Effect::opensSession: field = {offset(&a.session), sizeof a.session, 0}; return true;
        case Effect::none:
        case Effect::changesState: return false;
    }
    return false;
}

TEST_P(NullSweepTest, AnswersAndWritesNothing) {
    const auto& [nullCase, stage] = GetParam();
    const SweepRow& row = *nullCase.row;
    const Pointer& pointer = nullCase.pointer();
    // A case that cannot reach its stage ends here; the answers below would otherwise be compared
    // for the wrong state.
    ASSERT_EQ(reach(p11, stage), "");

    // The session guard's answer is used here as a test for an open session: in the loaded and
    // initialized stages the search is left out, as it could not succeed there.
    if (row.searchFirst && guard_answer(Guard::session, stage) == CKR_OK) {
        // The count of 0 asks for a search without conditions, which matches every object the
        // session can see. The array is there only to give a pointer that is not null, so this
        // preparation does not itself become a null case.
        CK_ATTRIBUTE none[1] = {};
        ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(0, none, 0));
    }

    Arguments args(nullCase.index);
    std::vector<CK_BYTE> before(sizeof args);
    std::memcpy(before.data(), &args, sizeof args);
    // Both snapshots are taken after the stage and the search are set up, so that none of the
    // preparation is counted as a change made by the call.
    const ObservableState stateBefore = observe(p11);

    const CK_RV rv = row.call(p11, args);

    // The guard's refusal outranks the table: a session-guarded row in the initialized stage
    // expects CKR_SESSION_CLOSED whatever its column says. Only where the guard passes does the
    // stage's column count, so for digestActive a null pData of C_Digest expects CKR_DATA_INVALID.
    CK_RV expected = guard_answer(all_calls()[call_index(row.name)].guard, stage);
    if (expected == CKR_OK) expected = pointer.answers.in[static_cast<int>(stage)];
    EXPECT_RV(expected, rv);

    // A refused call has no effect to allow for. A null pOperationState in sessionOpen gets
    // CKR_OPERATION_NOT_INITIALIZED, so length has to remain 256; only in digestActive, where the
    // answer is CKR_OK, may it become 120.
    const Effect effect = rv == CKR_OK ? pointer.effect : Effect::none;
    std::vector<CK_BYTE> after(sizeof args);
    std::memcpy(after.data(), &args, sizeof args);
    Written field{};
    if (written_field(effect, args, field)) {
        CK_ULONG value = 0;
        std::memcpy(&value, after.data() + field.offset, field.size);
        EXPECT_EQ(value, field.value) << "the length or count the answer reports";
        // After its value is checked, the one permitted field gets its old bytes back in the copy.
        // The loop below can then demand that the whole block is equal, without knowing about
        // exceptions. The arguments themselves are not touched.
        std::memcpy(after.data() + field.offset, before.data() + field.offset, field.size);
    }
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i]) {
            ADD_FAILURE() << "the call wrote byte " << i << " of its arguments";
            // One report per case is enough; a call that overwrote a whole buffer would otherwise
            // add a failure for each byte.
            break;
        }
    }
    // These two effects move the module on purpose, as C_Finalize with a null does, so equality
    // with the earlier state cannot be asked of them. All other answers, errors included, must
    // leave it unchanged.
    if (effect != Effect::changesState && effect != Effect::opensSession) {
        EXPECT_EQ(stateBefore, observe(p11)) << "the module's state changed";
    }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<NullCase, Stage>>& info) {
    const auto& [nullCase, stage] = info.param;
    // GoogleTest wants names that are unique within the suite and made of letters, digits and
    // underscores. The pointer's name keeps the two C_GetAttributeValue rows apart, since both
    // have index 0: one says pTemplate, the other templateValue.
    std::string name = std::string(nullCase.row->name) + "_" + nullCase.pointer().name + "_" + stage_name(stage);
    return name;
}

// Each null is combined with each of the six stages, so a pointer added to the table gets its six
// cases without further work.
INSTANTIATE_TEST_SUITE_P(EveryPointer, NullSweepTest,
                         ::testing::Combine(::testing::ValuesIn(null_cases()), ::testing::ValuesIn(Stages)),
                         case_name);

// The table covers every pointer parameter of every function, as the
// Cryptoki header declares them, in their order, and names no other.
TEST(NullSweepTable, CoversEveryPointerParameter) {
    for (const CallRow& call : all_calls()) {
        std::vector<std::string> swept;
        for (const SweepRow& row : sweep_rows()) {
            // A function may have more than one row, as C_FindObjectsInit does; the pointers of
            // all its rows are gathered in table order before the comparison.
            if (std::string(row.name) != call.name) continue;
            for (const Pointer& pointer : row.pointers) {
                if (std::string(pointer.name) != TemplateValue) swept.push_back(pointer.name);
            }
        }
        // Comparing whole vectors catches a missing, surplus, repeated or misplaced name. A
        // function without pointer parameters has no row and must give an empty list on both
        // sides.
        EXPECT_EQ(swept, pointer_parameters(call)) << call.name;
    }
    // The loop above starts from the known functions and would pass over a row with a misspelled
    // name. This check finds such a row, whose index would also be unfit for the lookup of the
    // guard in the sweep.
    for (const SweepRow& row : sweep_rows()) EXPECT_LT(call_index(row.name), CALL_COUNT) << row.name;
}

}  // namespace
