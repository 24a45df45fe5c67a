// What the three fuzz targets share: the module, linked into the target and
// reached through its function list; a reset to the values of a freshly
// loaded library before each input, so that every finding reproduces from
// its input alone; buffers that are exactly as large as the lengths handed
// to the module, so that the sanitizers see any access beyond them; and the
// checks that turn a wrong answer into a crash the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "fuzz_input.h"
#include "support/observable_state.h"

// The largest buffer a target hands to the module; a longer length goes with
// a null pointer, since no buffer backs it.
constexpr uint64_t MAX_BUFFER = 4096;

// module_functions is the module's function list; the first call also
// unsets DEBUG, since a trace line per call would only slow the fuzzer.
CK_FUNCTION_LIST_PTR module_functions();

// reset_module puts the module back into the state of a freshly loaded
// library whose user PIN setting has been read.
void reset_module();

// fuzz_user_pin is the user PIN: QUORBELLANE_USER_PIN from the environment
// when set, otherwise the token's default.
const std::string& fuzz_user_pin();

// open_session initialises the module and opens the session; with login,
// the user logs in too. Any refusal is a failure.
void open_session(CK_FUNCTION_LIST_PTR p11, bool login);

// login_user logs the user in with fuzz_user_pin and answers the code.
CK_RV login_user(CK_FUNCTION_LIST_PTR p11);

// fuzz_fail prints what went wrong and aborts, which the fuzzer reports as a
// crash with the input that caused it.
[[noreturn]] void fuzz_fail(const char* call, const char* what, CK_RV rv);

// is_known_code is true for the return codes the module may give.
bool is_known_code(CK_RV rv);

// check_search_results fails unless the count FindObjects reported is at
// most max and every handle it wrote names an object (1 to 4) that no
// earlier call of the same search returned; seen collects them.
void check_search_results(const CK_OBJECT_HANDLE* handles, CK_ULONG count, CK_ULONG max, std::vector<CK_ULONG>& seen);

enum class Role { input, output };

// Buffers keeps the memory of one call's arguments. Each buffer is a heap
// block of exactly its size, filled from the input (an input) or with a
// pattern (an output); after the call, the inputs must hold what they held,
// and after an error the outputs too.
class Buffers {
public:
    uint8_t* add(size_t size, Role role, FuzzInput* content = nullptr);

    // A buffer that starts as a copy of size bytes at source.
    uint8_t* add_copy(const void* source, size_t size, Role role);

    // An in/out CK_ULONG that starts with value, or null.
    CK_ULONG_PTR add_length(bool null, CK_ULONG value);

    template <typename T>
    T* add_object(Role role) {
        return reinterpret_cast<T*>(add(sizeof(T), role));
    }

    // A length that claims no more than the buffer holds: the length is taken
    // from the input, and a buffer of that size is made unless null is set
    // or the length is beyond MAX_BUFFER.
    uint8_t* sized(FuzzInput& in, bool null, Role role, CK_ULONG& length, bool fromInput);

    // A template of count entries, each with its type, value and length from
    // the input; values are inputs except for C_GetAttributeValue, whose
    // values and lengths the module writes.
    CK_ATTRIBUTE_PTR attribute_template(FuzzInput& in, CK_ULONG count, Role valueRole);

    // A mechanism with its type and parameter from the input.
    CK_MECHANISM_PTR mechanism(FuzzInput& in);

    // check fails when an input buffer changed, or, with outputsToo, an output.
    void check(const char* call, CK_RV rv, bool outputsToo) const;

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
        std::vector<uint8_t> expected;
        Role role;
    };
    std::vector<Block> blocks_;
};

// What an error may do besides returning its code.
struct Leeway {
    bool writesOutputs = false;  // e.g. the length CKR_BUFFER_TOO_SMALL reports
    bool changesState = false;   // a failed PIN comparison keeps its try
};

// check_answer applies the checks every call must pass: a code the token
// gives, inputs unchanged, and, after an error, outputs and the observable
// state unchanged unless leeway allows it. before is the state observed just
// before the call.
void check_answer(CK_FUNCTION_LIST_PTR p11, const char* call, CK_RV rv, const Buffers& buffers,
                  const ObservableState& before, Leeway leeway = {});
