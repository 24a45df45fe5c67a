// ArgumentSource: where the arguments of generated calls come from. The fuzz
// targets read them from the fuzzer's input (FuzzSource); the property test
// draws them at random, favouring valid ones. Each request says what the
// number or the bytes are for, so that a random source can favour the values
// that take the module into its deeper states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

enum class Kind : uint8_t {
    // handles
    session,
    slot,
    object,
    // values
    sessionFlags,
    initializeFlags,
    eventFlags,
    userType,
    mechanism,
    attributeType,
    // lengths, and the contents of input buffers
    data,
    pin,
    output,
    list,
    value,
    reserved,
};

class ArgumentSource {
public:
    virtual ~ArgumentSource() = default;
    virtual bool exhausted() = 0;
    // Which of the 68 functions, by its index in the function list.
    virtual size_t call_index() = 0;
    // Bit i set: the call's pointer argument i is null.
    virtual uint8_t null_mask() = 0;
    // A byte of minor choices, each call deciding what its bits mean.
    virtual uint8_t choice() = 0;
    // A handle, a value or a length of the given kind.
    virtual uint64_t number(Kind kind) = 0;
    virtual uint64_t template_count() = 0;
    // The contents of an input buffer of n bytes.
    virtual void fill(Kind kind, uint8_t* out, size_t n) = 0;
};

// FuzzSource reads every decision from the fuzzer's input.
class FuzzSource : public ArgumentSource {
public:
    explicit FuzzSource(FuzzInput& in) : in_(in) {}

    bool exhausted() override { return in_.empty(); }
    size_t call_index() override { return in_.byte() % 68; }
    uint8_t null_mask() override { return in_.byte(); }
    uint8_t choice() override { return in_.byte(); }
    uint64_t number(Kind kind) override {
        return kind == Kind::session || kind == Kind::slot || kind == Kind::object ? in_.handle() : in_.word();
    }
    // Up to 8 entries from one byte; a byte from 0xF0 on is followed by any word.
    uint64_t template_count() override {
        const uint8_t tag = in_.byte();
        return tag < 0xF0 ? tag % 9 : in_.word();
    }
    void fill(Kind, uint8_t* out, size_t n) override { in_.bytes(out, n); }

private:
    FuzzInput& in_;
};
