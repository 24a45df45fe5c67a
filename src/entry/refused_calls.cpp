// The 32 calls the token refuses: every encryption, decryption, signature,
// verification and key-management call, C_DigestKey and the two calls of the
// parallel-function interface. Once its session guard has passed each gives
// its fixed answer; no argument is read, nothing is written and no record is
// touched.
#include "state/served_calls.h"

// Row: name, answer after the session guard, the call's full parameter list
// (the session handle first, which the guard has used), all unnamed.
#define REFUSED_CALLS(X)                                                                              \
    X(C_EncryptInit, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_Encrypt, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_EncryptUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_EncryptFinal, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR)) \
                                                                                                      \
    X(C_DecryptInit, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_Decrypt, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_DecryptUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_DecryptFinal, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR)) \
                                                                                                      \
    X(C_DigestKey, CKR_FUNCTION_NOT_SUPPORTED, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))        \
                                                                                                      \
    X(C_SignInit, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_Sign, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_SignUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG)) \
    X(C_SignFinal, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_SignRecoverInit, CKR_FUNCTION_NOT_SUPPORTED, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_SignRecover, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
                                                                                                      \
    X(C_VerifyInit, CKR_FUNCTION_NOT_SUPPORTED, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_Verify, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG)) \
    X(C_VerifyUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG)) \
    X(C_VerifyFinal, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG)) \
    X(C_VerifyRecoverInit, CKR_FUNCTION_NOT_SUPPORTED, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE)) \
    X(C_VerifyRecover, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
                                                                                                      \
    X(C_DigestEncryptUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_DecryptDigestUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_SignEncryptUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_DecryptVerifyUpdate, CKR_OPERATION_NOT_INITIALIZED, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR)) \
                                                                                                      \
    X(C_GenerateKey, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR)) \
    X(C_GenerateKeyPair, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR)) \
    X(C_WrapKey, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR)) \
    X(C_UnwrapKey, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR)) \
    X(C_DeriveKey, CKR_MECHANISM_INVALID, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR)) \
                                                                                                      \
    X(C_GetFunctionStatus, CKR_FUNCTION_NOT_PARALLEL, (CK_SESSION_HANDLE))                   \
    X(C_CancelFunction, CKR_FUNCTION_NOT_PARALLEL, (CK_SESSION_HANDLE))

#define COUNT_ROW(name, answer, parameters) +1
static_assert(0 REFUSED_CALLS(COUNT_ROW) == 32);
#undef COUNT_ROW

#define DEFINE_REFUSAL(name, answer, parameters) \
    CK_RV served::name(TokenState&, SessionRecord& WITH_REST parameters) { return answer; }
REFUSED_CALLS(DEFINE_REFUSAL)
#undef DEFINE_REFUSAL
