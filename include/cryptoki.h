/* Cryptoki (PKCS #11) version 2.10 declarations of the Quorbellane token.
 *
 * The layout follows the platform's Cryptoki ABI:
 *  - Windows: structures packed to 1 byte, CK_ULONG 32 bits, __cdecl.
 *  - Linux and other Unix systems: natural alignment, CK_ULONG is
 *    unsigned long (64 bits on LP64 targets).
 * Include this header alone; it pulls in the constants and the function
 * list. */
#ifndef QUORBELLANE_CRYPTOKI_H
#define QUORBELLANE_CRYPTOKI_H

#if defined(_WIN32)
#define CK_CALL __cdecl
#define CK_EXPORT
#else
#define CK_CALL
/* Keeps the functions visible to the dynamic loader even when the library is built with hidden
   visibility as its default. */
#define CK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#pragma pack(push, 1)
#endif

typedef unsigned char CK_BYTE;
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
/* One byte wide, so a boolean attribute value has length 1, unlike the CK_ULONG-sized ones. */
typedef CK_BYTE CK_BBOOL;
/* Stays 4 bytes on 64-bit Windows but takes 8 on LP64, so every length check on a CK_ULONG value,
   such as CKA_CLASS, has to use sizeof rather than a fixed number. */
typedef unsigned long CK_ULONG;
typedef long CK_LONG;
typedef CK_ULONG CK_FLAGS;

typedef CK_BYTE *CK_BYTE_PTR;
typedef CK_CHAR *CK_CHAR_PTR;
typedef CK_UTF8CHAR *CK_UTF8CHAR_PTR;
typedef CK_ULONG *CK_ULONG_PTR;
typedef void *CK_VOID_PTR;
typedef CK_VOID_PTR *CK_VOID_PTR_PTR;

#define NULL_PTR 0
#define CK_TRUE 1
#define CK_FALSE 0

typedef struct CK_VERSION {
    CK_BYTE major;
    CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION *CK_VERSION_PTR;

/* Packing moves the fields: flags follows 2 + 32 bytes, so it sits at offset 34 on Windows, but at
   40 on LP64, where it is aligned to 8. */
typedef struct CK_INFO {
    CK_VERSION cryptokiVersion;
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_UTF8CHAR libraryDescription[32];
    CK_VERSION libraryVersion;
} CK_INFO;
typedef CK_INFO *CK_INFO_PTR;

typedef CK_ULONG CK_NOTIFICATION;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_SLOT_ID *CK_SLOT_ID_PTR;

typedef struct CK_SLOT_INFO {
    CK_UTF8CHAR slotDescription[64];
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO *CK_SLOT_INFO_PTR;

/* The text fields are fixed-width and blank-padded with no terminating null, so they must be read
   by their array size and never as C strings. */
typedef struct CK_TOKEN_INFO {
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturerID[32];
    CK_UTF8CHAR model[16];
    CK_CHAR serialNumber[16];
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    CK_CHAR utcTime[16];
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO *CK_TOKEN_INFO_PTR;

typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_SESSION_HANDLE *CK_SESSION_HANDLE_PTR;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;

typedef struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    CK_STATE state;
    CK_FLAGS flags;
    CK_ULONG ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO *CK_SESSION_INFO_PTR;

typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_OBJECT_HANDLE *CK_OBJECT_HANDLE_PTR;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_OBJECT_CLASS *CK_OBJECT_CLASS_PTR;
typedef CK_ULONG CK_HW_FEATURE_TYPE;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_CERTIFICATE_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;

/* In C_GetAttributeValue ulValueLen works both ways: the caller passes the room at pValue and gets
   back the value's length, or the unavailable marker. Templates are arrays of this structure, so
   both sides must agree on its size: 4 + 8 + 4 = 16 bytes packed on 64-bit Windows, 24 on LP64. */
typedef struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    CK_VOID_PTR pValue;
    CK_ULONG ulValueLen;
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE *CK_ATTRIBUTE_PTR;

/* Consists of byte arrays only, so it is 8 bytes with or without packing; the digits are
   characters and carry no terminator. */
typedef struct CK_DATE {
    CK_CHAR year[4];
    CK_CHAR month[2];
    CK_CHAR day[2];
} CK_DATE;

typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_MECHANISM_TYPE *CK_MECHANISM_TYPE_PTR;

typedef struct CK_MECHANISM {
    CK_MECHANISM_TYPE mechanism;
    CK_VOID_PTR pParameter;
    CK_ULONG ulParameterLen;
} CK_MECHANISM;
typedef CK_MECHANISM *CK_MECHANISM_PTR;

typedef struct CK_MECHANISM_INFO {
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO *CK_MECHANISM_INFO_PTR;

typedef CK_ULONG CK_RV;

typedef CK_RV(CK_CALL *CK_NOTIFY)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event,
                                  CK_VOID_PTR pApplication);

typedef CK_RV(CK_CALL *CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
typedef CK_RV(CK_CALL *CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL *CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL *CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

/* The four callbacks belong together: Cryptoki expects either all of them or none. */
typedef struct CK_C_INITIALIZE_ARGS {
    CK_CREATEMUTEX CreateMutex;
    CK_DESTROYMUTEX DestroyMutex;
    CK_LOCKMUTEX LockMutex;
    CK_UNLOCKMUTEX UnlockMutex;
    CK_FLAGS flags;
    CK_VOID_PTR pReserved;
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS *CK_C_INITIALIZE_ARGS_PTR;

/* Declared ahead of its body to break a cycle: the prototype of C_GetFunctionList needs a pointer
   to this structure, while the structure's members need the pointer types that the first expansion
   of the list creates. */
typedef struct CK_FUNCTION_LIST CK_FUNCTION_LIST;
typedef CK_FUNCTION_LIST *CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR *CK_FUNCTION_LIST_PTR_PTR;

/* One prototype and one pointer type (CK_C_Initialize, ...) per function. */
#define CK_FUNCTION(name, parameters, arguments) \
    CK_EXPORT CK_RV CK_CALL name parameters;     \
    typedef CK_RV(CK_CALL *CK_##name) parameters;
#include "cryptoki_functions.h"
#undef CK_FUNCTION

/* Holds one pointer per row, in row order, so moving, adding or removing a row shifts the members
   after it and breaks callers already built. C_GetFunctionList, the fourth row, lies at 8 + 3 * 8
   = 32 on LP64 and at 2 + 3 * 8 = 26 on 64-bit Windows. */
struct CK_FUNCTION_LIST {
    CK_VERSION version;
#define CK_FUNCTION(name, parameters, arguments) CK_##name name;
#include "cryptoki_functions.h"
#undef CK_FUNCTION
};

#if defined(_WIN32)
#pragma pack(pop)
#endif

#ifdef __cplusplus
}
#endif

#include "cryptoki_constants.h"

#endif
