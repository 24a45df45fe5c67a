// Explicit little- and big-endian loads and stores. The saved operation state
// is a byte format, so nothing in the module relies on the host's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// At run time on a little-endian host the four bytes are one plain load or
// store: the compiler does not always see that in the shifts, and the digest
// engines load and store these words at every update. In constant
// evaluation, and on other hosts, the shifts decide.
constexpr bool HOST_IS_LITTLE_ENDIAN = std::endian::native == std::endian::little;

[[nodiscard]] constexpr uint32_t load32_le(const uint8_t* p) {
    if (!std::is_constant_evaluated() && HOST_IS_LITTLE_ENDIAN) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr void store32_le(uint8_t* p, uint32_t v) {
    if (!std::is_constant_evaluated() && HOST_IS_LITTLE_ENDIAN) {
        std::memcpy(p, &v, sizeof v);
        return;
    }
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

[[nodiscard]] constexpr uint32_t load32_be(const uint8_t* p) {
    if (!std::is_constant_evaluated() && HOST_IS_LITTLE_ENDIAN) return __builtin_bswap32(load32_le(p));
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

constexpr void store32_be(uint8_t* p, uint32_t v) {
    if (!std::is_constant_evaluated() && HOST_IS_LITTLE_ENDIAN) {
        store32_le(p, __builtin_bswap32(v));
        return;
    }
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// LeWord is a 32-bit word kept as four little-endian bytes. It has alignment 1,
// so records built from it have the byte layout of the saved state on every
// platform without any packing pragma.
struct LeWord {
    uint8_t bytes[4];

    [[nodiscard]] constexpr uint32_t get() const { return load32_le(bytes); }
    constexpr void set(uint32_t v) { store32_le(bytes, v); }
};
static_assert(sizeof(LeWord) == 4 && alignof(LeWord) == 1);
