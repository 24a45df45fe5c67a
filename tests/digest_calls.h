// Digest calls made the way an application makes them, for the tests that
// drive the module through its function list. Failures are reported as test
// failures with the return code by name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "cryptoki.h"
#include "digest_support.h"
#include "support/rv_names.h"

constexpr CK_ULONG SAVED_STATE_SIZE = 120;

// data_of gives a pointer the module accepts for any message: an empty
// vector's data() may be null, which the digest calls refuse.
inline CK_BYTE_PTR data_of(const Bytes& bytes) {
    static CK_BYTE none = 0;
    return bytes.empty() ? &none : const_cast<CK_BYTE_PTR>(bytes.data());
}

inline CK_RV start_digest(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    return p11->C_DigestInit(session, &mechanism);
}

inline CK_RV feed_digest(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const Bytes& data, size_t from = 0,
                         size_t size = SIZE_MAX) {
    size = std::min(size, data.size() - from);
    return p11->C_DigestUpdate(session, data_of(data) + from, static_cast<CK_ULONG>(size));
}

// finish_digest returns the digest that C_DigestFinal delivers, or nothing
// after reporting a failure.
inline Bytes finish_digest(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    Bytes digest(64, 0);
    CK_ULONG length = digest.size();
    CK_RV rv = p11->C_DigestFinal(session, digest.data(), &length);
    EXPECT_RV(CKR_OK, rv);
    if (rv != CKR_OK) return {};
    digest.resize(length);
    return digest;
}

// save_state returns the block of C_GetOperationState.
inline Bytes save_state(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    Bytes block(SAVED_STATE_SIZE, 0);
    CK_ULONG length = block.size();
    EXPECT_RV(CKR_OK, p11->C_GetOperationState(session, block.data(), &length));
    EXPECT_EQ(length, SAVED_STATE_SIZE);
    return block;
}

inline CK_RV restore_state(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, const Bytes& block,
                           CK_OBJECT_HANDLE encryptionKey = 0, CK_OBJECT_HANDLE authenticationKey = 0) {
    return p11->C_SetOperationState(session, const_cast<CK_BYTE_PTR>(block.data()), static_cast<CK_ULONG>(block.size()),
                                    encryptionKey, authenticationKey);
}
