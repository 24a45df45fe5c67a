// The one place where a CK_ULONG is narrowed to a 32-bit value.
#pragma once

#include <cstdint>

#include "cryptoki.h"

// narrow_u32 stores value in out and returns true when it fits in 32 bits;
// otherwise it returns false and leaves out alone. On platforms with a
// 32-bit CK_ULONG it always succeeds.
[[nodiscard]] constexpr bool narrow_u32(CK_ULONG value, uint32_t& out) {
    if (value > UINT32_MAX) return false;
    out = static_cast<uint32_t>(value);
    return true;
}
