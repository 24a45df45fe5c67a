// Buffers keeps the memory of one generated call's arguments. Each buffer is
// a heap block of exactly its size, so that the sanitizers see any access
// beyond it: a length handed to the module never claims more than its buffer
// holds. Inputs are filled from the argument source, outputs with a pattern;
// check tells afterwards which of them the call wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "argument_source.h"
#include "cryptoki.h"

// The largest buffer handed to the module; a longer length goes with a null
// pointer, since no buffer backs it.
constexpr uint64_t MAX_BUFFER = 4096;

enum class Role { input, output };

class Buffers {
public:
    // A buffer of size bytes: an input filled from source (zeros without
    // one), or an output filled with the pattern.
    uint8_t* add(size_t size, Role role, ArgumentSource* source = nullptr, Kind kind = Kind::data);

    // A buffer that starts as a copy of size bytes at from.
    uint8_t* add_copy(const void* from, size_t size, Role role);

    template <typename T>
    T* add_object(Role role) {
        return reinterpret_cast<T*>(add(sizeof(T), role));
    }

    // An in/out CK_ULONG that starts with value, or null.
    CK_ULONG_PTR add_length(bool null, CK_ULONG value);

    // A length of the kind from source, and a buffer of exactly that size
    // unless null is set or the length is beyond MAX_BUFFER.
    uint8_t* sized(ArgumentSource& source, Kind kind, bool null, Role role, CK_ULONG& length);

    // A template of count entries, each with its type, value and length from
    // source; values are inputs, except for C_GetAttributeValue, which writes
    // the values and the lengths (valueRole output).
    CK_ATTRIBUTE_PTR attribute_template(ArgumentSource& source, CK_ULONG count, Role valueRole);

    // A mechanism with its type and parameter from source.
    CK_MECHANISM_PTR mechanism(ArgumentSource& source);

    // changed_input: an input buffer no longer holds what it held;
    // changed_output: likewise for an output.
    bool changed_input() const { return changed(Role::input); }
    bool changed_output() const { return changed(Role::output); }

private:
    bool changed(Role role) const;

    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
        std::vector<uint8_t> expected;
        Role role;
    };
    std::vector<Block> blocks_;
};
