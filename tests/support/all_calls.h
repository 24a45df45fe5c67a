// Every one of the 68 functions, each called through the function list with
// the given slot ID or session handle, zero lengths and null pointers
// (C_WaitForSlotEvent with CKF_DONT_BLOCK, so that it returns). Safe in any
// state in which the call's guard fails.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cryptoki.h"

// How a function opens, as the tests expect it.
enum class Guard { none, module, slot, session };

struct CallRow {
    const char* name;
    Guard guard;
    CK_RV (*call)(CK_FUNCTION_LIST_PTR p11, CK_ULONG id);
};

// The 68 rows in the order of the standard's function list.
const std::vector<CallRow>& all_calls();

// The rows with the given guard.
std::vector<CallRow> calls_with(Guard guard);

// Prints a row by its function name in test output.
void PrintTo(const CallRow& row, std::ostream* os);

// A test-name-safe label for a row, its function name.
std::string call_label(const CallRow& row);
