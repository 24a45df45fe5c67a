#pragma once

#include <cstddef>

#include "cryptoki.h"

constexpr size_t MECHANISM_COUNT = 2;

// MechanismTable: the token's mechanisms as two parallel arrays, the types in
// the order C_GetMechanismList hands them out and their information in the
// same order. Both are digests performed in software.
struct MechanismTableData {
    CK_MECHANISM_TYPE types[MECHANISM_COUNT];
    CK_MECHANISM_INFO info[MECHANISM_COUNT];
};

inline constexpr MechanismTableData MechanismTable = {
    .types = {CKM_MD5, CKM_SHA_1},
    .info = {{0, 0, CKF_DIGEST}, {0, 0, CKF_DIGEST}},
};

// find_mechanism looks type up in MechanismTable, first row first: CKR_OK
// with its row in row, or CKR_MECHANISM_INVALID with row left alone. The
// whole CK_MECHANISM_TYPE is compared, high bits included.
[[nodiscard]] CK_RV find_mechanism(CK_MECHANISM_TYPE type, size_t& row);

// get_mechanism_list is C_GetMechanismList after its slot guard: CKM_MD5 and
// then CKM_SHA_1, by the length protocol of copy_list.
[[nodiscard]] CK_RV get_mechanism_list(CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount);

// get_mechanism_info is C_GetMechanismInfo after its slot guard: the
// information of type from MechanismTable, or CKR_MECHANISM_INVALID with
// pInfo untouched for a type not in it. A null pInfo for a known type is
// refused with CKR_DATA_INVALID.
[[nodiscard]] CK_RV get_mechanism_info(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo);
