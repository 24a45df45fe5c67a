// The digest calls on a digest whose restored state names a mechanism the
// token does not know (a sound saved block but for its word at offset 4),
// with their answers in the order the checks come: a null data pointer is
// refused first, then the mechanism, before a null length or buffer is looked
// at. The module's and the bridge's tests share the table.
#pragma once

#include <ostream>

#include "cryptoki.h"
#include "digest_support.h"

// with_unknown_mechanism gives a saved block with 0x250, no mechanism of
// the token's, as its mechanism word.
inline Bytes with_unknown_mechanism(Bytes block) {
    constexpr size_t mechanismWord = 4;
    const uint8_t unknown[4] = {0x50, 0x02, 0x00, 0x00};
    std::memcpy(block.data() + mechanismWord, unknown, sizeof unknown);
    return block;
}

struct UnknownMechanismCase {
    const char* name;
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session);
    CK_RV expected;
};

inline void PrintTo(const UnknownMechanismCase& c, std::ostream* os) { *os << c.name; }

inline CK_BYTE unknownMechanismData[1] = {'d'};
inline CK_BYTE unknownMechanismOut[20] = {};
inline CK_ULONG unknownMechanismLength = sizeof unknownMechanismOut;

inline const UnknownMechanismCase UnknownMechanismCases[] = {
    {"DigestNullData",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) {
         return p11->C_Digest(s, nullptr, 1, unknownMechanismOut, &unknownMechanismLength);
     },
     CKR_DATA_INVALID},
    {"DigestNullLength",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) {
         return p11->C_Digest(s, unknownMechanismData, 1, unknownMechanismOut, nullptr);
     },
     CKR_MECHANISM_INVALID},
    {"DigestNullBufferAndLength",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) {
         return p11->C_Digest(s, unknownMechanismData, 1, nullptr, nullptr);
     },
     CKR_MECHANISM_INVALID},
    {"DigestFinalNullLength",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) { return p11->C_DigestFinal(s, unknownMechanismOut, nullptr); },
     CKR_MECHANISM_INVALID},
    {"DigestFinalNullBufferAndLength",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) { return p11->C_DigestFinal(s, nullptr, nullptr); },
     CKR_MECHANISM_INVALID},
    {"DigestUpdateNullData",
     [](CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE s) { return p11->C_DigestUpdate(s, nullptr, 1); },
     CKR_DATA_INVALID},
};
