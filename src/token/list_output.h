// The length protocol shared by the calls that hand out a list.
#pragma once

#include <cstddef>

#include "cryptoki.h"

// copy_list answers a list call: a null pulCount is refused with
// CKR_DATA_INVALID and nothing is written; otherwise *pulCount becomes N and
// a null out asks only for that count (CKR_OK), a capacity below N answers
// CKR_BUFFER_TOO_SMALL with out untouched, and a large enough out receives
// the N items in their first N elements (CKR_OK). Elements after the N-th
// are never written.
template <typename T, size_t N>
[[nodiscard]] CK_RV copy_list(const T (&items)[N], T* out, CK_ULONG_PTR pulCount) {
    if (pulCount == nullptr) return CKR_DATA_INVALID;
    const CK_ULONG capacity = *pulCount;
    *pulCount = N;
    if (out == nullptr) return CKR_OK;
    if (capacity < N) return CKR_BUFFER_TOO_SMALL;
    for (size_t i = 0; i < N; ++i) out[i] = items[i];
    return CKR_OK;
}
