// Byte helpers shared by the digest, saved-state and random tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// from_hex reads pairs of hex digits; spaces between them are ignored.
inline Bytes from_hex(std::string_view hex) {
    Bytes out;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i < hex.size(); ++i) {
        if (hex[i] == ' ') continue;
        out.push_back(static_cast<uint8_t>(value(hex[i]) << 4 | value(hex[i + 1])));
        ++i;
    }
    return out;
}

inline std::string to_hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The bytes of a record, for comparing a context or a state block with its
// expected image.
template <typename Record>
Bytes bytes_of(const Record& record) {
    Bytes out(sizeof record);
    std::memcpy(out.data(), &record, sizeof record);
    return out;
}

// pattern gives size bytes that differ from block to block, so that a test
// can tell which part of a message ended up where.
inline Bytes pattern(size_t size, uint8_t start = 0) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(start + i * 7 + i / 64);
    return out;
}
