// Blank-padded text fields of the Cryptoki information records.
#pragma once

#include <cstddef>

#include "cryptoki.h"

// pad_copy fills an N-byte field from a string literal of at most N
// characters and pads it with blanks (0x20). No terminating zero is stored.
template <size_t N, size_t M>
constexpr void pad_copy(CK_UTF8CHAR (&field)[N], const char (&text)[M]) {
    static_assert(M - 1 <= N, "text longer than its field");
    for (size_t i = 0; i < N; ++i) field[i] = i < M - 1 ? static_cast<CK_UTF8CHAR>(text[i]) : ' ';
}
