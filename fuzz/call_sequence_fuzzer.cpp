// Decodes its input into a sequence of calls across all 68 functions, with
// handles, flags, lengths, templates and buffers from the input and any
// pointer argument null at the input's choice, C_Finalize and C_Initialize
// among them. After each call: the code is one the token gives, no input
// argument was written, an error wrote no output and changed nothing that a
// caller can observe (a failed PIN comparison keeps the try it used), and
// the answers that have a fixed shape have it.
//
// Each step: one byte for the function (its index in the function list),
// one byte whose bits make pointer arguments null, then the arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "harness.h"

namespace {

CK_RV CK_CALL never_called_mutex(CK_VOID_PTR_PTR) { fuzz_fail("C_Initialize", "the module called a mutex function", 0); }
CK_RV CK_CALL never_called_lock(CK_VOID_PTR) { fuzz_fail("C_Initialize", "the module called a mutex function", 0); }
CK_RV CK_CALL never_called_notify(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) {
    fuzz_fail("C_OpenSession", "the module called the notification callback", 0);
}

// Carried from step to step within one input.
struct Sequence {
    std::vector<uint8_t> lastSaved;          // the last block C_GetOperationState gave
    std::vector<CK_ULONG> searchReturned;    // handles the current search returned
};

struct Step {
    Step(CK_FUNCTION_LIST_PTR list, FuzzInput& input, Sequence& steps) : p11(list), in(input), sequence(steps) {}

    CK_FUNCTION_LIST_PTR p11;
    FuzzInput& in;
    Sequence& sequence;
    uint8_t nullMask = 0;
    Buffers buffers;

    bool null(int i) const { return (nullMask >> i) & 1; }
    CK_ULONG handle() { return static_cast<CK_ULONG>(in.handle()); }
    CK_ULONG word() { return static_cast<CK_ULONG>(in.word()); }

    uint8_t* input(int i, CK_ULONG& length) { return buffers.sized(in, null(i), Role::input, length, true); }

    // An output buffer and the in/out length that gives its size.
    uint8_t* output(int i, int lengthIndex, CK_ULONG_PTR& length) {
        CK_ULONG capacity = 0;
        uint8_t* buffer = buffers.sized(in, null(i), Role::output, capacity, false);
        length = buffers.add_length(null(lengthIndex), capacity);
        return buffer;
    }

    template <typename T>
    T* object(int i) {
        return null(i) ? nullptr : buffers.add_object<T>(Role::output);
    }

    // An array of count elements for an output list, count from the input.
    template <typename T>
    T* list(int i, int countIndex, CK_ULONG_PTR& count) {
        const CK_ULONG capacity = word();
        T* array = null(i) || capacity > MAX_BUFFER / sizeof(T)
                       ? nullptr
                       : reinterpret_cast<T*>(buffers.add(capacity * sizeof(T), Role::output));
        count = buffers.add_length(null(countIndex), capacity);
        return array;
    }

    // A template: its count is from the input; a count beyond 16 goes with a
    // null pointer.
    CK_ATTRIBUTE_PTR attribute_template(int i, CK_ULONG& count, Role valueRole) {
        const uint8_t tag = in.byte();
        count = tag < 0xF0 ? tag % 9 : word();
        if (null(i) || count > 16) return nullptr;
        return buffers.attribute_template(in, count, valueRole);
    }

    CK_MECHANISM_PTR mechanism(int i) { return null(i) ? nullptr : buffers.mechanism(in); }

    CK_VOID_PTR initialize_args(int i) {
        if (null(i)) return nullptr;
        CK_C_INITIALIZE_ARGS args{};
        const uint8_t choice = in.byte();
        if (choice & 0x01) args.CreateMutex = never_called_mutex;
        if (choice & 0x02) args.DestroyMutex = never_called_lock;
        if (choice & 0x04) args.LockMutex = never_called_lock;
        if (choice & 0x08) args.UnlockMutex = never_called_lock;
        args.flags = word();
        if (choice & 0x10) args.pReserved = buffers.add(8, Role::input, &in);
        return buffers.add_copy(&args, sizeof args, Role::input);
    }

    // The shapes that many functions share, for a member of the function list.
    template <typename Member>
    CK_RV data_to_output(Member member) {
        const CK_SESSION_HANDLE h = handle();
        CK_ULONG length = 0;
        CK_BYTE_PTR data = input(0, length);
        CK_ULONG_PTR outLength = nullptr;
        CK_BYTE_PTR out = output(1, 2, outLength);
        return (p11->*member)(h, data, length, out, outLength);
    }

    template <typename Member>
    CK_RV to_output(Member member) {
        const CK_SESSION_HANDLE h = handle();
        CK_ULONG_PTR outLength = nullptr;
        CK_BYTE_PTR out = output(0, 1, outLength);
        return (p11->*member)(h, out, outLength);
    }

    template <typename Member>
    CK_RV data_in(Member member) {
        const CK_SESSION_HANDLE h = handle();
        CK_ULONG length = 0;
        CK_BYTE_PTR data = input(0, length);
        return (p11->*member)(h, data, length);
    }

    template <typename Member>
    CK_RV mechanism_and_key(Member member) {
        const CK_SESSION_HANDLE h = handle();
        CK_MECHANISM_PTR mech = mechanism(0);
        return (p11->*member)(h, mech, handle());
    }

    // The block for C_SetOperationState: from the input, or the last block
    // saved in this sequence with one byte changed.
    uint8_t* saved_state(int i, CK_ULONG& length) {
        const uint8_t choice = in.byte();
        if ((choice & 0x01) && !sequence.lastSaved.empty() && !null(i)) {
            std::vector<uint8_t> block = sequence.lastSaved;
            block[in.byte() % block.size()] ^= in.byte();
            length = static_cast<CK_ULONG>(block.size());
            return buffers.add_copy(block.data(), block.size(), Role::input);
        }
        return input(i, length);
    }
};

using CallFunction = CK_RV (*)(Step& s);

struct Call {
    const char* name;
    CallFunction call;
};

// The 68 functions in the order of the function list.
constexpr Call Calls[] = {
    {"C_Initialize", [](Step& s) { return s.p11->C_Initialize(s.initialize_args(0)); }},
    {"C_Finalize", [](Step& s) { return s.p11->C_Finalize(s.null(0) ? nullptr : s.buffers.add(8, Role::input, &s.in)); }},
    {"C_GetInfo", [](Step& s) { return s.p11->C_GetInfo(s.object<CK_INFO>(0)); }},
    {"C_GetFunctionList",
     [](Step& s) {
         CK_FUNCTION_LIST_PTR_PTR list = s.object<CK_FUNCTION_LIST_PTR>(0);
         CK_RV rv = s.p11->C_GetFunctionList(list);
         if (rv == CKR_OK && *list != s.p11) fuzz_fail("C_GetFunctionList", "another list", rv);
         return rv;
     }},
    {"C_GetSlotList",
     [](Step& s) {
         const CK_BBOOL present = s.in.byte();
         CK_ULONG_PTR count = nullptr;
         CK_SLOT_ID_PTR slots = s.list<CK_SLOT_ID>(0, 1, count);
         CK_RV rv = s.p11->C_GetSlotList(present, slots, count);
         if (rv == CKR_OK && *count != 1) fuzz_fail("C_GetSlotList", "a count other than 1", rv);
         if (rv == CKR_OK && slots != nullptr && slots[0] != 0) fuzz_fail("C_GetSlotList", "a slot other than 0", rv);
         return rv;
     }},
    {"C_GetSlotInfo", [](Step& s) { return s.p11->C_GetSlotInfo(s.handle(), s.object<CK_SLOT_INFO>(0)); }},
    {"C_GetTokenInfo", [](Step& s) { return s.p11->C_GetTokenInfo(s.handle(), s.object<CK_TOKEN_INFO>(0)); }},
    {"C_GetMechanismList",
     [](Step& s) {
         const CK_SLOT_ID slot = s.handle();
         CK_ULONG_PTR count = nullptr;
         CK_MECHANISM_TYPE_PTR types = s.list<CK_MECHANISM_TYPE>(0, 1, count);
         CK_RV rv = s.p11->C_GetMechanismList(slot, types, count);
         if (rv == CKR_OK && *count != 2) fuzz_fail("C_GetMechanismList", "a count other than 2", rv);
         return rv;
     }},
    {"C_GetMechanismInfo",
     [](Step& s) {
         const CK_SLOT_ID slot = s.handle();
         const CK_MECHANISM_TYPE type = s.word();
         return s.p11->C_GetMechanismInfo(slot, type, s.object<CK_MECHANISM_INFO>(0));
     }},
    {"C_InitToken",
     [](Step& s) {
         const CK_SLOT_ID slot = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR pin = s.input(0, length);
         CK_UTF8CHAR_PTR label = s.null(1) ? nullptr : s.buffers.add(32, Role::input, &s.in);
         return s.p11->C_InitToken(slot, pin, length, label);
     }},
    {"C_InitPIN", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_InitPIN); }},
    {"C_SetPIN",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG oldLength = 0;
         CK_ULONG newLength = 0;
         CK_BYTE_PTR oldPin = s.input(0, oldLength);
         CK_BYTE_PTR newPin = s.input(1, newLength);
         return s.p11->C_SetPIN(h, oldPin, oldLength, newPin, newLength);
     }},
    {"C_OpenSession",
     [](Step& s) {
         const CK_SLOT_ID slot = s.handle();
         const CK_FLAGS flags = s.word();
         CK_VOID_PTR application = s.null(0) ? nullptr : s.buffers.add(8, Role::input, &s.in);
         CK_NOTIFY notify = s.null(1) ? nullptr : never_called_notify;
         CK_SESSION_HANDLE_PTR session = s.object<CK_SESSION_HANDLE>(2);
         CK_RV rv = s.p11->C_OpenSession(slot, flags, application, notify, session);
         if (rv == CKR_OK && *session != 0) fuzz_fail("C_OpenSession", "a handle other than 0", rv);
         if (rv == CKR_OK) s.sequence.searchReturned.clear();
         return rv;
     }},
    {"C_CloseSession", [](Step& s) { return s.p11->C_CloseSession(s.handle()); }},
    {"C_CloseAllSessions", [](Step& s) { return s.p11->C_CloseAllSessions(s.handle()); }},
    {"C_GetSessionInfo", [](Step& s) { return s.p11->C_GetSessionInfo(s.handle(), s.object<CK_SESSION_INFO>(0)); }},
    {"C_GetOperationState",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG_PTR length = nullptr;
         CK_BYTE_PTR block = s.output(0, 1, length);
         CK_RV rv = s.p11->C_GetOperationState(h, block, length);
         if (rv == CKR_OK && *length != 120) fuzz_fail("C_GetOperationState", "a length other than 120", rv);
         if (rv == CKR_OK && block != nullptr) s.sequence.lastSaved.assign(block, block + 120);
         return rv;
     }},
    {"C_SetOperationState",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR block = s.saved_state(0, length);
         const CK_OBJECT_HANDLE encryptionKey = s.in.byte() & 0x01 ? s.handle() : 0;
         const CK_OBJECT_HANDLE authenticationKey = s.in.byte() & 0x01 ? s.handle() : 0;
         CK_RV rv = s.p11->C_SetOperationState(h, block, length, encryptionKey, authenticationKey);
         if (rv == CKR_OK) s.sequence.searchReturned.clear();
         return rv;
     }},
    {"C_Login",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         const CK_USER_TYPE user = s.word();
         CK_ULONG length = 0;
         CK_BYTE_PTR pin = s.input(0, length);
         return s.p11->C_Login(h, user, pin, length);
     }},
    {"C_Logout", [](Step& s) { return s.p11->C_Logout(s.handle()); }},
    {"C_CreateObject",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
         return s.p11->C_CreateObject(h, attributes, count, s.object<CK_OBJECT_HANDLE>(1));
     }},
    {"C_CopyObject",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         const CK_OBJECT_HANDLE object = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
         return s.p11->C_CopyObject(h, object, attributes, count, s.object<CK_OBJECT_HANDLE>(1));
     }},
    {"C_DestroyObject",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         return s.p11->C_DestroyObject(h, s.handle());
     }},
    {"C_GetObjectSize",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         const CK_OBJECT_HANDLE object = s.handle();
         return s.p11->C_GetObjectSize(h, object, s.object<CK_ULONG>(0));
     }},
    {"C_GetAttributeValue",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         const CK_OBJECT_HANDLE object = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::output);
         return s.p11->C_GetAttributeValue(h, object, attributes, count);
     }},
    {"C_SetAttributeValue",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         const CK_OBJECT_HANDLE object = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
         return s.p11->C_SetAttributeValue(h, object, attributes, count);
     }},
    {"C_FindObjectsInit",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
         CK_RV rv = s.p11->C_FindObjectsInit(h, attributes, count);
         if (rv == CKR_OK) s.sequence.searchReturned.clear();
         return rv;
     }},
    {"C_FindObjects",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG_PTR count = nullptr;
         CK_OBJECT_HANDLE_PTR handles = s.list<CK_OBJECT_HANDLE>(0, 1, count);
         const CK_ULONG max = count != nullptr ? *count : 0;
         CK_RV rv = s.p11->C_FindObjects(h, handles, max, count);
         if (rv == CKR_OK) check_search_results(handles, *count, max, s.sequence.searchReturned);
         return rv;
     }},
    {"C_FindObjectsFinal",
     [](Step& s) {
         CK_RV rv = s.p11->C_FindObjectsFinal(s.handle());
         if (rv == CKR_OK) s.sequence.searchReturned.clear();
         return rv;
     }},
    {"C_EncryptInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_EncryptInit); }},
    {"C_Encrypt", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Encrypt); }},
    {"C_EncryptUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_EncryptUpdate); }},
    {"C_EncryptFinal", [](Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_EncryptFinal); }},
    {"C_DecryptInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_DecryptInit); }},
    {"C_Decrypt", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Decrypt); }},
    {"C_DecryptUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptUpdate); }},
    {"C_DecryptFinal", [](Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_DecryptFinal); }},
    {"C_DigestInit",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         return s.p11->C_DigestInit(h, s.mechanism(0));
     }},
    {"C_Digest",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR data = s.input(0, length);
         CK_ULONG_PTR digestLength = nullptr;
         CK_BYTE_PTR digest = s.output(1, 2, digestLength);
         CK_RV rv = s.p11->C_Digest(h, data, length, digest, digestLength);
         if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) fuzz_fail("C_Digest", "a digest length", rv);
         return rv;
     }},
    {"C_DigestUpdate", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_DigestUpdate); }},
    {"C_DigestKey",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         return s.p11->C_DigestKey(h, s.handle());
     }},
    {"C_DigestFinal",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG_PTR digestLength = nullptr;
         CK_BYTE_PTR digest = s.output(0, 1, digestLength);
         CK_RV rv = s.p11->C_DigestFinal(h, digest, digestLength);
         if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) {
             fuzz_fail("C_DigestFinal", "a digest length", rv);
         }
         return rv;
     }},
    {"C_SignInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_SignInit); }},
    {"C_Sign", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Sign); }},
    {"C_SignUpdate", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_SignUpdate); }},
    {"C_SignFinal", [](Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_SignFinal); }},
    {"C_SignRecoverInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_SignRecoverInit); }},
    {"C_SignRecover", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_SignRecover); }},
    {"C_VerifyInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_VerifyInit); }},
    {"C_Verify",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR data = s.input(0, length);
         CK_ULONG signatureLength = 0;
         CK_BYTE_PTR signature = s.input(1, signatureLength);
         return s.p11->C_Verify(h, data, length, signature, signatureLength);
     }},
    {"C_VerifyUpdate", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_VerifyUpdate); }},
    {"C_VerifyFinal", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_VerifyFinal); }},
    {"C_VerifyRecoverInit", [](Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_VerifyRecoverInit); }},
    {"C_VerifyRecover", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_VerifyRecover); }},
    {"C_DigestEncryptUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DigestEncryptUpdate); }},
    {"C_DecryptDigestUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptDigestUpdate); }},
    {"C_SignEncryptUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_SignEncryptUpdate); }},
    {"C_DecryptVerifyUpdate", [](Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptVerifyUpdate); }},
    {"C_GenerateKey",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_MECHANISM_PTR mechanism = s.mechanism(0);
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(1, count, Role::input);
         return s.p11->C_GenerateKey(h, mechanism, attributes, count, s.object<CK_OBJECT_HANDLE>(2));
     }},
    {"C_GenerateKeyPair",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_MECHANISM_PTR mechanism = s.mechanism(0);
         CK_ULONG publicCount = 0;
         CK_ULONG privateCount = 0;
         CK_ATTRIBUTE_PTR publicTemplate = s.attribute_template(1, publicCount, Role::input);
         CK_ATTRIBUTE_PTR privateTemplate = s.attribute_template(2, privateCount, Role::input);
         return s.p11->C_GenerateKeyPair(h, mechanism, publicTemplate, publicCount, privateTemplate, privateCount,
                                         s.object<CK_OBJECT_HANDLE>(3), s.object<CK_OBJECT_HANDLE>(4));
     }},
    {"C_WrapKey",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_MECHANISM_PTR mechanism = s.mechanism(0);
         const CK_OBJECT_HANDLE wrappingKey = s.handle();
         const CK_OBJECT_HANDLE key = s.handle();
         CK_ULONG_PTR outLength = nullptr;
         CK_BYTE_PTR out = s.output(1, 2, outLength);
         return s.p11->C_WrapKey(h, mechanism, wrappingKey, key, out, outLength);
     }},
    {"C_UnwrapKey",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_MECHANISM_PTR mechanism = s.mechanism(0);
         const CK_OBJECT_HANDLE unwrappingKey = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR wrapped = s.input(1, length);
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(2, count, Role::input);
         return s.p11->C_UnwrapKey(h, mechanism, unwrappingKey, wrapped, length, attributes, count,
                                   s.object<CK_OBJECT_HANDLE>(3));
     }},
    {"C_DeriveKey",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_MECHANISM_PTR mechanism = s.mechanism(0);
         const CK_OBJECT_HANDLE baseKey = s.handle();
         CK_ULONG count = 0;
         CK_ATTRIBUTE_PTR attributes = s.attribute_template(1, count, Role::input);
         return s.p11->C_DeriveKey(h, mechanism, baseKey, attributes, count, s.object<CK_OBJECT_HANDLE>(2));
     }},
    {"C_SeedRandom", [](Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_SeedRandom); }},
    {"C_GenerateRandom",
     [](Step& s) {
         const CK_SESSION_HANDLE h = s.handle();
         CK_ULONG length = 0;
         CK_BYTE_PTR out = s.buffers.sized(s.in, s.null(0), Role::output, length, false);
         return s.p11->C_GenerateRandom(h, out, length);
     }},
    {"C_GetFunctionStatus", [](Step& s) { return s.p11->C_GetFunctionStatus(s.handle()); }},
    {"C_CancelFunction", [](Step& s) { return s.p11->C_CancelFunction(s.handle()); }},
    // Without CKF_DONT_BLOCK the call waits for ever, by design.
    {"C_WaitForSlotEvent",
     [](Step& s) {
         const CK_FLAGS flags = s.word() | CKF_DONT_BLOCK;
         CK_SLOT_ID_PTR slot = s.object<CK_SLOT_ID>(0);
         CK_VOID_PTR reserved = s.null(1) ? nullptr : s.buffers.add(8, Role::input, &s.in);
         return s.p11->C_WaitForSlotEvent(flags, slot, reserved);
     }},
};

static_assert(sizeof Calls / sizeof Calls[0] == 68);
constexpr size_t LoginIndex = 18;
constexpr size_t GetAttributeValueIndex = 24;
static_assert(std::string_view(Calls[LoginIndex].name) == "C_Login");
static_assert(std::string_view(Calls[GetAttributeValueIndex].name) == "C_GetAttributeValue");

constexpr int MaxSteps = 256;

// What an error of the call may do: C_GetAttributeValue serves the entries
// it can while it reports the others, and a failed PIN comparison keeps the
// try it used.
Leeway leeway_of(size_t index, CK_RV rv) {
    Leeway leeway;
    leeway.writesOutputs =
        index == GetAttributeValueIndex && (rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID);
    leeway.changesState = index == LoginIndex && rv == CKR_PIN_INCORRECT;
    return leeway;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // FUZZ_VERBOSE in the environment lists each call and its code, to read
    // what an input does.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    reset_module();
    CK_FUNCTION_LIST_PTR p11 = module_functions();
    FuzzInput in(data, size);
    Sequence sequence;
    for (int steps = 0; steps < MaxSteps && !in.empty(); ++steps) {
        const size_t index = in.byte() % 68;
        const Call& call = Calls[index];
        Step step(p11, in, sequence);
        step.nullMask = in.byte();
        const ObservableState before = observe(p11);
        const CK_RV rv = call.call(step);
        if (verbose) std::fprintf(stderr, "%s -> 0x%lX\n", call.name, static_cast<unsigned long>(rv));
        check_answer(p11, call.name, rv, step.buffers, before, leeway_of(index, rv));
    }
    return 0;
}
