// Lengths of 2^32 bytes or more. Only a 64-bit CK_ULONG can carry one; where
// CK_ULONG is 32 bits (Windows, 32-bit Linux) such a length cannot exist, and
// the tests that need one are skipped with that reason instead of passing on
// a smaller length: the run lists them as not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "cryptoki.h"

constexpr bool WideLengthsExist = sizeof(CK_ULONG) >= 8;

#define SKIP_UNLESS_WIDE_LENGTHS_EXIST()                                                           \
    if (!WideLengthsExist)                                                                         \
    GTEST_SKIP() << "a length of 2^32 bytes or more cannot exist: CK_ULONG is " << 8 * sizeof(CK_ULONG) \
                 << " bits here"

// wide_length gives a length of 2^32 or more as a CK_ULONG. Only a test that
// has passed SKIP_UNLESS_WIDE_LENGTHS_EXIST calls it, so nothing is cut.
inline CK_ULONG wide_length(uint64_t length) { return static_cast<CK_ULONG>(length); }
