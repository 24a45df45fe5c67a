// The one table of the 68 functions for the tests, the null sweep and the
// fuzz targets: their names in the order of the standard's function list,
// the guard each opens with, the parameter list the Cryptoki header declares
// and a call with the given slot ID or session handle and every other
// argument zero or null (C_WaitForSlotEvent with CKF_DONT_BLOCK, so that it
// returns), which is safe in any state in which the call's guard fails.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cryptoki.h"

constexpr size_t CALL_COUNT = 68;

// How a function opens, as the tests expect it.
enum class Guard { none, module, slot, session };

struct CallRow {
    const char* name;
    Guard guard;
    const char* parameters;  // as declared: "(CK_SESSION_HANDLE hSession, ...)"
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_ULONG id);
};

// The 68 rows in the order of the standard's function list.
const std::vector<CallRow>& all_calls();

// call_index is the position of the named function in the function list,
// or CALL_COUNT for a name that is none of the 68.
size_t call_index(std::string_view name);

// The rows with the given guard.
std::vector<CallRow> calls_with(Guard guard);

// pointer_parameters names the row's pointer parameters in the order of its
// parameter list: those of a *_PTR type and the notification callback.
std::vector<std::string> pointer_parameters(const CallRow& row);

// Prints a row by its function name in test output.
void PrintTo(const CallRow& row, std::ostream* os);

// A test-name-safe label for a row, its function name.
std::string call_label(const CallRow& row);
