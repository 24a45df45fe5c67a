/*
 * Answers mechanism queries from the constant MechanismTable: the list and the lookup read the
 * same types array, and a row found there indexes info.
 */
#include "token/mechanism_table.h"

#include "token/list_output.h"

CK_RV find_mechanism(CK_MECHANISM_TYPE type, size_t& row) {
    for (size_t i = 0; i < MECHANISM_COUNT; ++i) {
        if (MechanismTable.types[i] == type) {
            row = i;
            return CKR_OK;
        }
    }
    return CKR_MECHANISM_INVALID;
}

CK_RV get_mechanism_list(CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    return copy_list(MechanismTable.types, pMechanismList, pulCount);
}

CK_RV get_mechanism_info(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    size_t row = 0;
    // The type is judged before pInfo, so an unknown type with a null pInfo gives
    // CKR_MECHANISM_INVALID.
    if (CK_RV rv = find_mechanism(type, row); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_DATA_INVALID;
    *pInfo = MechanismTable.info[row];
    return CKR_OK;
}
