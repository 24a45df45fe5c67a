// The module as the fuzz targets reach it: linked into the target, called
// through its function list, and put back before each input into the state
// of a freshly loaded library, so that every finding reproduces from its
// input alone.
#pragma once

#include "cryptoki.h"
#include "fuzz_checks.h"

// module_functions is the module's function list; the first call also
// unsets DEBUG, since a trace line per call would only slow the fuzzer.
CK_FUNCTION_LIST_PTR module_functions();

// reset_module puts the module back into the state of a freshly loaded
// library whose user PIN setting has been read: the module record and the
// calling thread's random generator. The clock object's value is not part of
// it, since every call that reads the clock refreshes it first.
void reset_module();
