// Narrowing a CK_ULONG to 32 bits only where no bit is lost.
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
