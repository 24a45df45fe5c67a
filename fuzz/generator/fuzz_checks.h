// The checks that every generated call must pass, shared by the fuzz targets
// and the property test. A failed check prints what went wrong and aborts,
// which a fuzzer reports as a crash together with the input that caused it.
#pragma once

#include <string>
#include <vector>

#include "call_buffers.h"
#include "cryptoki.h"
#include "support/module_stages.h"
#include "support/observable_state.h"

[[noreturn]] void fuzz_fail(const char* call, const char* what, CK_RV rv);

// set_failure_note gives fuzz_fail a line of context to print, such as the
// seed and the step of a generated sequence.
void set_failure_note(std::string note);

// is_known_code is true for the return codes the token's calls may give.
bool is_known_code(CK_RV rv);

// check_search_results fails unless the count C_FindObjects reported is at
// most max and every handle it wrote names an object (1 to 4) that no
// earlier call of the same search returned; seen collects them.
void check_search_results(const CK_OBJECT_HANDLE* handles, CK_ULONG count, CK_ULONG max, std::vector<CK_ULONG>& seen);

// What an error may do besides returning its code.
struct Leeway {
    bool writesOutputs = false;  // C_GetAttributeValue serves what it can
    bool changesState = false;   // a failed PIN comparison keeps its try
};

// check_answer: a code the token gives, inputs unchanged, and after an error
// the outputs (but the length that CKR_BUFFER_TOO_SMALL reports) and the
// observable state unchanged, unless leeway allows it. before is the state
// observed just before the call.
void check_answer(CK_FUNCTION_LIST_PTR p11, const char* call, CK_RV rv, const Buffers& buffers,
                  const ObservableState& before, Leeway leeway = {});

// open_session initialises the module and opens the session; with login,
// the user logs in too. Any refusal is a failure.
void open_session(CK_FUNCTION_LIST_PTR p11, bool login);
