// Return codes printed by name in test failures. The checks EXPECT_RV and
// ASSERT_RV are GoogleTest's, for the files that include it.
#pragma once

#include <ostream>
#include <string>

#include "cryptoki.h"

std::string rv_name(CK_RV rv);

struct Rv {
    CK_RV value;
    bool operator==(const Rv& other) const { return value == other.value; }
};

inline void PrintTo(const Rv& rv, std::ostream* os) { *os << rv_name(rv.value); }

#define EXPECT_RV(expected, call) EXPECT_EQ(Rv{expected}, Rv{call})
#define ASSERT_RV(expected, call) ASSERT_EQ(Rv{expected}, Rv{call})
