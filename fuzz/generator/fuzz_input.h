// FuzzInput reads a fuzzer's input as a stream of small decisions. Every read
// succeeds: past the end it yields zeros, so any input, however short, decodes
// into some sequence of calls. Small values cost one byte; the encoding keeps
// the common cases (handle 0, short lengths) cheap for the fuzzer to find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    // n bytes little-endian, n at most 8.
    uint64_t little_endian(int n) {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i) value |= uint64_t{byte()} << (8 * i);
        return value;
    }

    // A word: a byte below 0xF0 stands for itself; 0xF0 to 0xF7 take two more
    // bytes, 0xF8 to 0xFB four, 0xFC to 0xFF eight (little-endian).
    uint64_t word() {
        const uint8_t tag = byte();
        if (tag < 0xF0) return tag;
        if (tag < 0xF8) return little_endian(2);
        if (tag < 0xFC) return little_endian(4);
        return little_endian(8);
    }

    // A handle or slot ID: 0 to 7 from one byte, or any word after 0xF0.
    uint64_t handle() {
        const uint8_t tag = byte();
        if (tag < 0xF0) return tag % 8;
        return word();
    }

    // Copies the next n bytes to out, zeros past the end.
    void bytes(uint8_t* out, size_t n) {
        const size_t available = offset_ < size_ ? size_ - offset_ : 0;
        const size_t taken = n < available ? n : available;
        if (taken > 0) std::memcpy(out, data_ + offset_, taken);
        if (n > taken) std::memset(out + taken, 0, n - taken);
        offset_ += taken;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};
