// Decodes its input into a sequence of calls across all 68 functions, with
// handles, flags, lengths, templates and buffers from the input and any
// pointer argument null at the input's choice, C_Finalize and C_Initialize
// among them. After each call: the code is one the token gives, no input
// argument was written, an error wrote no output and changed nothing that a
// caller can observe (a failed PIN comparison keeps the try it used), and
// the answers that have a fixed shape have it.
//
// Each step: one byte for the function (its index in the function list),
// one byte whose bits make pointer arguments null, then the arguments.
#include <cstdio>
#include <cstdlib>

#include "call_table.h"
#include "harness.h"

namespace {

constexpr int MaxSteps = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // FUZZ_VERBOSE in the environment lists each call and its code, to read
    // what an input does.
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    reset_module();
    CK_FUNCTION_LIST_PTR p11 = module_functions();
    FuzzInput in(data, size);
    FuzzSource source(in);
    Sequence sequence;
    for (int steps = 0; steps < MaxSteps && !source.exhausted(); ++steps) {
        const size_t index = source.call_index();
        const ObservableState before = observe(p11);
        Buffers buffers;
        const CK_RV rv = run_call(index, p11, source, sequence, buffers);
        const char* name = all_calls()[index].name;
        if (verbose) std::fprintf(stderr, "%s -> 0x%lX\n", name, static_cast<unsigned long>(rv));
        check_answer(p11, name, rv, buffers, before, leeway_of(index, rv));
    }
    return 0;
}
