/*
 * Turns a function index into one call on the module, with arguments drawn from an ArgumentSource.
 * run_call builds a Step and looks up the generator for the index; the generator draws its
 * arguments through the Step, makes the call through the function list and, for some functions,
 * checks answers whose value is fixed. Sequence carries the last saved state block and the record
 * of a search's results from one call to the next, while Buffers holds the memory of one call. The
 * order of the draws decides which input bytes become which argument, so changing it gives stored
 * inputs another meaning.
 */
#include "call_table.h"

#include <cstring>
#include <iterator>

namespace {

// With no return statement, the function depends on fuzz_fail not coming back; the same holds for
// the lock function below.
CK_RV CK_CALL never_called_mutex(CK_VOID_PTR_PTR) { fuzz_fail("C_Initialize", "the module called a mutex function", 0); }
CK_RV CK_CALL never_called_lock(CK_VOID_PTR) { fuzz_fail("C_Initialize", "the module called a mutex function", 0); }
CK_RV CK_CALL never_called_notify(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) {
    fuzz_fail("C_OpenSession", "the module called the notification callback", 0);
}

// The arguments of one call as it is made. Pointer arguments are numbered
// from 0 in the order of the parameter list; null(i) makes the i-th null.
struct Step {
    // The null mask is drawn here, before any argument, so a generator can ask null(i) from its
    // first line.
    Step(CK_FUNCTION_LIST_PTR list, ArgumentSource& from, Sequence& steps, Buffers& memory)
        : p11(list), source(from), sequence(steps), buffers(memory), nullMask(from.null_mask()) {}

    CK_FUNCTION_LIST_PTR p11;
    ArgumentSource& source;
    Sequence& sequence;
    Buffers& buffers;
    uint8_t nullMask;

    // A mask of 0x05 makes pointers 0 and 2 null. The mask has eight bits, so a pointer numbered 8
    // or higher would never be null; the highest number in use is 4, in C_GenerateKeyPair.
    bool null(int i) const { return (nullMask >> i) & 1; }
    CK_ULONG session() { return number(Kind::session); }
    CK_ULONG slot() { return number(Kind::slot); }
    CK_ULONG object() { return number(Kind::object); }
    CK_ULONG number(Kind kind) { return static_cast<CK_ULONG>(source.number(kind)); }

    // The length is drawn even when the pointer is null, and keeps its value, so the module also
    // meets a null pointer with a length above 0.
    uint8_t* input(int i, CK_ULONG& length, Kind kind = Kind::data) {
        return buffers.sized(source, kind, null(i), Role::input, length);
    }

    // An output buffer and the in/out length that gives its size.
    uint8_t* output(int i, int lengthIndex, CK_ULONG_PTR& length) {
        // The two pointers are made null independently. A null buffer with a length pointer is the
        // usual Cryptoki question for the size needed, and the length then still starts at the
        // drawn capacity.
        CK_ULONG capacity = 0;
        uint8_t* buffer = buffers.sized(source, Kind::output, null(i), Role::output, capacity);
        length = buffers.add_length(null(lengthIndex), capacity);
        return buffer;
    }

    // Unlike object(), which draws a handle, this overload reads nothing from the source: it gives
    // null or a pattern-filled output block of sizeof(T) bytes.
    template <typename T>
    T* object(int i) {
        return null(i) ? nullptr : buffers.add_object<T>(Role::output);
    }

    // An array for an output list and the in/out count that gives its size.
    template <typename T>
    T* list(int i, int countIndex, CK_ULONG_PTR& count) {
        // capacity counts entries, not bytes. Dividing MAX_BUFFER avoids an overflow in the
        // product: with 8-byte entries the limit is 4096 / 8 = 512, and a capacity of 513 goes
        // with a null array while a non-null count still says 513.
        const CK_ULONG capacity = number(Kind::list);
        T* array = null(i) || capacity > MAX_BUFFER / sizeof(T)
                       ? nullptr
                       : reinterpret_cast<T*>(buffers.add(capacity * sizeof(T), Role::output));
        count = buffers.add_length(null(countIndex), capacity);
        return array;
    }

    // A template; a count beyond 16 goes with a null pointer.
    CK_ATTRIBUTE_PTR attribute_template(int i, CK_ULONG& count, Role valueRole) {
        // FuzzSource gives 0 to 8 for a tag byte below 0xF0, so a tag of 100 means 100 % 9 = 1
        // entry; only a tag from 0xF0 on can exceed the limit tested next. count keeps the drawn
        // number when the pointer is null.
        count = static_cast<CK_ULONG>(source.template_count());
        if (null(i) || count > 16) return nullptr;
        return buffers.attribute_template(source, count, valueRole);
    }

    CK_MECHANISM_PTR mechanism(int i) { return null(i) ? nullptr : buffers.mechanism(source); }

    CK_VOID_PTR initialize_args(int i) {
        if (null(i)) return nullptr;
        CK_C_INITIALIZE_ARGS args{};
        // Bits 0 to 3 each set one callback on its own, so 0x0F gives the full set and 0x03 only
        // two of the four, which Cryptoki has C_Initialize refuse. Bit 4 makes pReserved non-null.
        const uint8_t choice = source.choice();
        if (choice & 0x01) args.CreateMutex = never_called_mutex;
        if (choice & 0x02) args.DestroyMutex = never_called_lock;
        if (choice & 0x04) args.LockMutex = never_called_lock;
        if (choice & 0x08) args.UnlockMutex = never_called_lock;
        args.flags = number(Kind::initializeFlags);
        if (choice & 0x10) args.pReserved = buffers.add(8, Role::input, &source, Kind::reserved);
        // args is a local, so the module gets a copy that lives as long as buffers, and a write to
        // it shows up as a changed input.
        return buffers.add_copy(&args, sizeof args, Role::input);
    }

    // The block for C_SetOperationState: from the source, or the last block
    // saved in this sequence with one byte changed.
    uint8_t* saved_state(int i, CK_ULONG& length) {
        const uint8_t choice = source.choice();
        if ((choice & 0x01) && !sequence.lastSaved.empty() && !null(i)) {
            std::vector<uint8_t> block = sequence.lastSaved;
            // The position has a statement of its own so that its byte is read before the mask's.
            // With a 120-byte block, a position byte of 130 changes byte 130 % 120 = 10; a mask of
            // 0 leaves the copy as it was saved, so an exact restore is possible too.
            const uint8_t at = source.choice();
            block[at % block.size()] ^= source.choice();
            length = static_cast<CK_ULONG>(block.size());
            return buffers.add_copy(block.data(), block.size(), Role::input);
        }
        return input(i, length);
    }

    // The shapes that many functions share, for a member of the function list.
    template <typename Member>
    CK_RV data_to_output(Member member) {
        // member points to a field of CK_FUNCTION_LIST that is itself a function pointer, so
        // p11->*member picks the function. The draws are separate statements because C++ leaves
        // open the order in which call arguments are evaluated; two draws in one argument list
        // could swap their bytes between compilers.
        const CK_SESSION_HANDLE h = session();
        CK_ULONG length = 0;
        CK_BYTE_PTR data = input(0, length);
        CK_ULONG_PTR outLength = nullptr;
        CK_BYTE_PTR out = output(1, 2, outLength);
        return (p11->*member)(h, data, length, out, outLength);
    }

    template <typename Member>
    CK_RV to_output(Member member) {
        const CK_SESSION_HANDLE h = session();
        CK_ULONG_PTR outLength = nullptr;
        CK_BYTE_PTR out = output(0, 1, outLength);
        return (p11->*member)(h, out, outLength);
    }

    template <typename Member>
    CK_RV data_in(Member member) {
        const CK_SESSION_HANDLE h = session();
        CK_ULONG length = 0;
        CK_BYTE_PTR data = input(0, length);
        return (p11->*member)(h, data, length);
    }

    template <typename Member>
    CK_RV mechanism_and_key(Member member) {
        const CK_SESSION_HANDLE h = session();
        CK_MECHANISM_PTR mech = mechanism(0);
        return (p11->*member)(h, mech, object());
    }
};

// The generated call of each function, named after it.
namespace generate {

CK_RV C_Initialize(Step& s) { return s.p11->C_Initialize(s.initialize_args(0)); }

CK_RV C_Finalize(Step& s) {
    // Cryptoki reserves this argument and asks for null; the other case hands over 8 readable
    // bytes.
    return s.p11->C_Finalize(s.null(0) ? nullptr : s.buffers.add(8, Role::input, &s.source, Kind::reserved));
}

CK_RV C_GetInfo(Step& s) { return s.p11->C_GetInfo(s.object<CK_INFO>(0)); }

CK_RV C_GetFunctionList(Step& s) {
    CK_FUNCTION_LIST_PTR_PTR list = s.object<CK_FUNCTION_LIST_PTR>(0);
    CK_RV rv = s.p11->C_GetFunctionList(list);
    // *list is read only after CKR_OK, which relies on the module refusing a null pointer. The
    // checks on *count below rely on the same.
    if (rv == CKR_OK && *list != s.p11) fuzz_fail("C_GetFunctionList", "another list", rv);
    return rv;
}

CK_RV C_GetSlotList(Step& s) {
    // Any byte goes in, not just CK_TRUE and CK_FALSE, and a successful answer must be one slot
    // either way.
    const CK_BBOOL present = s.source.choice();
    CK_ULONG_PTR count = nullptr;
    CK_SLOT_ID_PTR slots = s.list<CK_SLOT_ID>(0, 1, count);
    CK_RV rv = s.p11->C_GetSlotList(present, slots, count);
    if (rv == CKR_OK && *count != 1) fuzz_fail("C_GetSlotList", "a count other than 1", rv);
    if (rv == CKR_OK && slots != nullptr && slots[0] != 0) fuzz_fail("C_GetSlotList", "a slot other than 0", rv);
    return rv;
}

CK_RV C_GetSlotInfo(Step& s) { return s.p11->C_GetSlotInfo(s.slot(), s.object<CK_SLOT_INFO>(0)); }

CK_RV C_GetTokenInfo(Step& s) { return s.p11->C_GetTokenInfo(s.slot(), s.object<CK_TOKEN_INFO>(0)); }

CK_RV C_GetMechanismList(Step& s) {
    const CK_SLOT_ID slot = s.slot();
    CK_ULONG_PTR count = nullptr;
    CK_MECHANISM_TYPE_PTR types = s.list<CK_MECHANISM_TYPE>(0, 1, count);
    CK_RV rv = s.p11->C_GetMechanismList(slot, types, count);
    if (rv == CKR_OK && *count != 2) fuzz_fail("C_GetMechanismList", "a count other than 2", rv);
    return rv;
}

CK_RV C_GetMechanismInfo(Step& s) {
    const CK_SLOT_ID slot = s.slot();
    const CK_MECHANISM_TYPE type = s.number(Kind::mechanism);
    return s.p11->C_GetMechanismInfo(slot, type, s.object<CK_MECHANISM_INFO>(0));
}

CK_RV C_InitToken(Step& s) {
    const CK_SLOT_ID slot = s.slot();
    CK_ULONG length = 0;
    CK_BYTE_PTR pin = s.input(0, length, Kind::pin);
    // The label has no length parameter: Cryptoki fixes it at 32 bytes, padded with blanks and not
    // null-terminated, so the block is exactly that long.
    CK_UTF8CHAR_PTR label = s.null(1) ? nullptr : s.buffers.add(32, Role::input, &s.source, Kind::data);
    return s.p11->C_InitToken(slot, pin, length, label);
}

CK_RV C_InitPIN(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_InitPIN); }

CK_RV C_SetPIN(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG oldLength = 0;
    CK_ULONG newLength = 0;
    CK_BYTE_PTR oldPin = s.input(0, oldLength, Kind::pin);
    CK_BYTE_PTR newPin = s.input(1, newLength, Kind::pin);
    return s.p11->C_SetPIN(h, oldPin, oldLength, newPin, newLength);
}

CK_RV C_OpenSession(Step& s) {
    const CK_SLOT_ID slot = s.slot();
    const CK_FLAGS flags = s.number(Kind::sessionFlags);
    CK_VOID_PTR application = s.null(0) ? nullptr : s.buffers.add(8, Role::input, &s.source, Kind::reserved);
    CK_NOTIFY notify = s.null(1) ? nullptr : never_called_notify;
    CK_SESSION_HANDLE_PTR session = s.object<CK_SESSION_HANDLE>(2);
    CK_RV rv = s.p11->C_OpenSession(slot, flags, application, notify, session);
    // The module's session handle is 0, the same value as Cryptoki's CK_INVALID_HANDLE, so the
    // code in rv and not the handle tells success.
    if (rv == CKR_OK && *session != 0) fuzz_fail("C_OpenSession", "a handle other than 0", rv);
    // A new session starts without a search, so handles returned in an earlier one no longer
    // count.
    if (rv == CKR_OK) s.sequence.searchReturned.clear();
    return rv;
}

CK_RV C_CloseSession(Step& s) { return s.p11->C_CloseSession(s.session()); }

CK_RV C_CloseAllSessions(Step& s) { return s.p11->C_CloseAllSessions(s.slot()); }

CK_RV C_GetSessionInfo(Step& s) { return s.p11->C_GetSessionInfo(s.session(), s.object<CK_SESSION_INFO>(0)); }

CK_RV C_GetOperationState(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG_PTR length = nullptr;
    CK_BYTE_PTR block = s.output(0, 1, length);
    CK_RV rv = s.p11->C_GetOperationState(h, block, length);
    // 120 is required for a size query too, but only a filled block can be kept. It is copied into
    // sequence because buffers belongs to this call alone, while C_SetOperationState may use the
    // block many steps later.
    if (rv == CKR_OK && *length != 120) fuzz_fail("C_GetOperationState", "a length other than 120", rv);
    if (rv == CKR_OK && block != nullptr) s.sequence.lastSaved.assign(block, block + 120);
    return rv;
}

CK_RV C_SetOperationState(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG length = 0;
    CK_BYTE_PTR block = s.saved_state(0, length);
    // Bit 0 of a choice byte decides whether a key handle is drawn at all; 0 stands for no key, as
    // in the restore of a plain digest.
    const CK_OBJECT_HANDLE encryptionKey = s.source.choice() & 0x01 ? s.object() : 0;
    const CK_OBJECT_HANDLE authenticationKey = s.source.choice() & 0x01 ? s.object() : 0;
    CK_RV rv = s.p11->C_SetOperationState(h, block, length, encryptionKey, authenticationKey);
    if (rv == CKR_OK) s.sequence.searchReturned.clear();
    return rv;
}

CK_RV C_Login(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    const CK_USER_TYPE user = s.number(Kind::userType);
    CK_ULONG length = 0;
    CK_BYTE_PTR pin = s.input(0, length, Kind::pin);
    return s.p11->C_Login(h, user, pin, length);
}

CK_RV C_Logout(Step& s) { return s.p11->C_Logout(s.session()); }

CK_RV C_CreateObject(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
    return s.p11->C_CreateObject(h, attributes, count, s.object<CK_OBJECT_HANDLE>(1));
}

CK_RV C_CopyObject(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    const CK_OBJECT_HANDLE object = s.object();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
    return s.p11->C_CopyObject(h, object, attributes, count, s.object<CK_OBJECT_HANDLE>(1));
}

CK_RV C_DestroyObject(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    return s.p11->C_DestroyObject(h, s.object());
}

CK_RV C_GetObjectSize(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    const CK_OBJECT_HANDLE object = s.object();
    return s.p11->C_GetObjectSize(h, object, s.object<CK_ULONG>(0));
}

CK_RV C_GetAttributeValue(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    const CK_OBJECT_HANDLE object = s.object();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::output);
    return s.p11->C_GetAttributeValue(h, object, attributes, count);
}

CK_RV C_SetAttributeValue(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    const CK_OBJECT_HANDLE object = s.object();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
    return s.p11->C_SetAttributeValue(h, object, attributes, count);
}

CK_RV C_FindObjectsInit(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(0, count, Role::input);
    CK_RV rv = s.p11->C_FindObjectsInit(h, attributes, count);
    if (rv == CKR_OK) s.sequence.searchReturned.clear();
    return rv;
}

CK_RV C_FindObjects(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG_PTR count = nullptr;
    CK_OBJECT_HANDLE_PTR handles = s.list<CK_OBJECT_HANDLE>(0, 1, count);
    // The capacity is known here only through the in/out count that list made, and must be read
    // before the call overwrites it. With a null count, max is 0 even if handles has room.
    const CK_ULONG max = count != nullptr ? *count : 0;
    CK_RV rv = s.p11->C_FindObjects(h, handles, max, count);
    if (rv == CKR_OK) check_search_results(handles, *count, max, s.sequence.searchReturned);
    return rv;
}

CK_RV C_FindObjectsFinal(Step& s) {
    CK_RV rv = s.p11->C_FindObjectsFinal(s.session());
    if (rv == CKR_OK) s.sequence.searchReturned.clear();
    return rv;
}

CK_RV C_EncryptInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_EncryptInit); }

CK_RV C_Encrypt(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Encrypt); }

CK_RV C_EncryptUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_EncryptUpdate); }

CK_RV C_EncryptFinal(Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_EncryptFinal); }

CK_RV C_DecryptInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_DecryptInit); }

CK_RV C_Decrypt(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Decrypt); }

CK_RV C_DecryptUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptUpdate); }

CK_RV C_DecryptFinal(Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_DecryptFinal); }

CK_RV C_DigestInit(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    return s.p11->C_DigestInit(h, s.mechanism(0));
}

CK_RV C_Digest(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG length = 0;
    CK_BYTE_PTR data = s.input(0, length);
    CK_ULONG_PTR digestLength = nullptr;
    CK_BYTE_PTR digest = s.output(1, 2, digestLength);
    CK_RV rv = s.p11->C_Digest(h, data, length, digest, digestLength);
    // 16 bytes is an MD5 digest and 20 a SHA-1 digest. A size query must name one of the two as
    // well.
    if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) fuzz_fail("C_Digest", "a digest length", rv);
    return rv;
}

CK_RV C_DigestUpdate(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_DigestUpdate); }

CK_RV C_DigestKey(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    return s.p11->C_DigestKey(h, s.object());
}

CK_RV C_DigestFinal(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG_PTR digestLength = nullptr;
    CK_BYTE_PTR digest = s.output(0, 1, digestLength);
    CK_RV rv = s.p11->C_DigestFinal(h, digest, digestLength);
    if (rv == CKR_OK && *digestLength != 16 && *digestLength != 20) {
        fuzz_fail("C_DigestFinal", "a digest length", rv);
    }
    return rv;
}

CK_RV C_SignInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_SignInit); }

CK_RV C_Sign(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_Sign); }

CK_RV C_SignUpdate(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_SignUpdate); }

CK_RV C_SignFinal(Step& s) { return s.to_output(&CK_FUNCTION_LIST::C_SignFinal); }

CK_RV C_SignRecoverInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_SignRecoverInit); }

CK_RV C_SignRecover(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_SignRecover); }

CK_RV C_VerifyInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_VerifyInit); }

CK_RV C_Verify(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG length = 0;
    CK_BYTE_PTR data = s.input(0, length);
    CK_ULONG signatureLength = 0;
    // The signature is read, not written, and its length goes by value, so data_to_output does not
    // fit; C_VerifyFinal uses data_in for the same reason.
    CK_BYTE_PTR signature = s.input(1, signatureLength);
    return s.p11->C_Verify(h, data, length, signature, signatureLength);
}

CK_RV C_VerifyUpdate(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_VerifyUpdate); }

CK_RV C_VerifyFinal(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_VerifyFinal); }

CK_RV C_VerifyRecoverInit(Step& s) { return s.mechanism_and_key(&CK_FUNCTION_LIST::C_VerifyRecoverInit); }

CK_RV C_VerifyRecover(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_VerifyRecover); }

CK_RV C_DigestEncryptUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DigestEncryptUpdate); }

CK_RV C_DecryptDigestUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptDigestUpdate); }

CK_RV C_SignEncryptUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_SignEncryptUpdate); }

CK_RV C_DecryptVerifyUpdate(Step& s) { return s.data_to_output(&CK_FUNCTION_LIST::C_DecryptVerifyUpdate); }

CK_RV C_GenerateKey(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_MECHANISM_PTR mechanism = s.mechanism(0);
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(1, count, Role::input);
    return s.p11->C_GenerateKey(h, mechanism, attributes, count, s.object<CK_OBJECT_HANDLE>(2));
}

CK_RV C_GenerateKeyPair(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_MECHANISM_PTR mechanism = s.mechanism(0);
    CK_ULONG publicCount = 0;
    CK_ULONG privateCount = 0;
    CK_ATTRIBUTE_PTR publicTemplate = s.attribute_template(1, publicCount, Role::input);
    CK_ATTRIBUTE_PTR privateTemplate = s.attribute_template(2, privateCount, Role::input);
    return s.p11->C_GenerateKeyPair(h, mechanism, publicTemplate, publicCount, privateTemplate, privateCount,
                                    s.object<CK_OBJECT_HANDLE>(3), s.object<CK_OBJECT_HANDLE>(4));
}

CK_RV C_WrapKey(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_MECHANISM_PTR mechanism = s.mechanism(0);
    const CK_OBJECT_HANDLE wrappingKey = s.object();
    const CK_OBJECT_HANDLE key = s.object();
    CK_ULONG_PTR outLength = nullptr;
    // Handles take no pointer number: after mechanism 0 come the output buffer, 1, and its length,
    // 2.
    CK_BYTE_PTR out = s.output(1, 2, outLength);
    return s.p11->C_WrapKey(h, mechanism, wrappingKey, key, out, outLength);
}

CK_RV C_UnwrapKey(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_MECHANISM_PTR mechanism = s.mechanism(0);
    const CK_OBJECT_HANDLE unwrappingKey = s.object();
    CK_ULONG length = 0;
    CK_BYTE_PTR wrapped = s.input(1, length);
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(2, count, Role::input);
    return s.p11->C_UnwrapKey(h, mechanism, unwrappingKey, wrapped, length, attributes, count,
                              s.object<CK_OBJECT_HANDLE>(3));
}

CK_RV C_DeriveKey(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_MECHANISM_PTR mechanism = s.mechanism(0);
    const CK_OBJECT_HANDLE baseKey = s.object();
    CK_ULONG count = 0;
    CK_ATTRIBUTE_PTR attributes = s.attribute_template(1, count, Role::input);
    return s.p11->C_DeriveKey(h, mechanism, baseKey, attributes, count, s.object<CK_OBJECT_HANDLE>(2));
}

CK_RV C_SeedRandom(Step& s) { return s.data_in(&CK_FUNCTION_LIST::C_SeedRandom); }

CK_RV C_GenerateRandom(Step& s) {
    const CK_SESSION_HANDLE h = s.session();
    CK_ULONG length = 0;
    // The length goes by value and there is no in/out pointer, so sized is used in place of
    // output. A drawn length of 5000 is above MAX_BUFFER and goes with a null pointer.
    CK_BYTE_PTR out = s.buffers.sized(s.source, Kind::output, s.null(0), Role::output, length);
    return s.p11->C_GenerateRandom(h, out, length);
}

CK_RV C_GetFunctionStatus(Step& s) { return s.p11->C_GetFunctionStatus(s.session()); }

CK_RV C_CancelFunction(Step& s) { return s.p11->C_CancelFunction(s.session()); }

// Without CKF_DONT_BLOCK the call waits for ever, by design.
CK_RV C_WaitForSlotEvent(Step& s) {
    const CK_FLAGS flags = s.number(Kind::eventFlags) | CKF_DONT_BLOCK;
    CK_SLOT_ID_PTR slot = s.object<CK_SLOT_ID>(0);
    CK_VOID_PTR reserved = s.null(1) ? nullptr : s.buffers.add(8, Role::input, &s.source, Kind::reserved);
    return s.p11->C_WaitForSlotEvent(flags, slot, reserved);
}

}  // namespace generate

using CallFunction = CK_RV (*)(Step& s);

struct Generator {
    const char* name;
    CallFunction call;
};

// One generator for every function the Cryptoki header declares.
constexpr Generator Generators[] = {
#define CK_FUNCTION(name, parameters, arguments) {#name, &generate::name},
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};
// Each CK_FUNCTION line becomes an entry, for example {"C_Login", &generate::C_Login}, so a
// declared function without a generator does not compile. The assertion keeps this table the same
// length as the tests' table of calls.
static_assert(std::size(Generators) == CALL_COUNT);

// The generator of the function at each index of the tests' table of calls.
const CallFunction* generators_by_index() {
    static CallFunction byIndex[CALL_COUNT] = {};
    // The table is filled on the first call and kept. byIndex[0] marks it as filled, so one of the
    // names must map to index 0. Looking up by name lets the header and the table of calls list
    // the functions in different orders.
    if (byIndex[0] == nullptr) {
        for (const Generator& generator : Generators) byIndex[call_index(generator.name)] = generator.call;
    }
    return byIndex;
}

}  // namespace

// index must be below CALL_COUNT, as nothing here checks it; FuzzSource ensures this with % 68.
// The Step lives for this one call, while buffers stays with the caller, who inspects it
// afterwards.
CK_RV run_call(size_t index, CK_FUNCTION_LIST_PTR p11, ArgumentSource& source, Sequence& sequence, Buffers& buffers) {
    Step step(p11, source, sequence, buffers);
    return generators_by_index()[index](step);
}

// Names the errors after which a call may still have left a trace. C_GetAttributeValue goes on
// through the template when one attribute is sensitive or unknown, so other entries may have been
// written. C_Login with a wrong PIN uses up a try, which the token's state shows. Any other pair
// of index and code gives a Leeway with both flags false.
Leeway leeway_of(size_t index, CK_RV rv) {
    static const size_t login = call_index("C_Login");
    static const size_t getAttributeValue = call_index("C_GetAttributeValue");
    Leeway leeway;
    leeway.writesOutputs =
        index == getAttributeValue && (rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID);
    leeway.changesState = index == login && rv == CKR_PIN_INCORRECT;
    return leeway;
}
