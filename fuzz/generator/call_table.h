// The 68 functions as generated calls: each row makes its call's arguments
// from an ArgumentSource (handles, flags, lengths, templates, buffers, any
// pointer null at the source's choice) and checks the answers that have a
// fixed shape. The call-sequence fuzzer and the property test run it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "argument_source.h"
#include "call_buffers.h"
#include "cryptoki.h"
#include "fuzz_checks.h"
#include "support/all_calls.h"

// Carried from call to call within one sequence.
struct Sequence {
    std::vector<uint8_t> lastSaved;        // the last block C_GetOperationState gave
    std::vector<CK_ULONG> searchReturned;  // the handles the current search returned
};

// run_call makes the arguments of the call at index of all_calls() from
// source, keeps them in buffers, and calls it through p11.
CK_RV run_call(size_t index, CK_FUNCTION_LIST_PTR p11, ArgumentSource& source, Sequence& sequence, Buffers& buffers);

// leeway_of: what an error of the call may do besides returning its code.
Leeway leeway_of(size_t index, CK_RV rv);
