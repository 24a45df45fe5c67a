// Checks that a function list leads to the code of the library that handed
// it out, whatever else the process has loaded. The checks return "" when
// all is well, otherwise one line per fault.
#pragma once

#include <ostream>
#include <string>

#include "cryptoki.h"

// A library the tests load, by path.
struct TestLibrary {
    const char* name;  // "module", "bridge", "foreign"
    const char* path;
};

inline void PrintTo(const TestLibrary& library, std::ostream* os) { *os << "the " << library.name; }

extern const TestLibrary Module;
extern const TestLibrary Bridge;
extern const TestLibrary Foreign;

// open_library loads library with dlopen, RTLD_NOW and the given scope
// (RTLD_GLOBAL or RTLD_LOCAL); function_list reads its list through its own
// C_GetFunctionList. Each returns nullptr and adds to faults when it cannot.
void* open_library(const TestLibrary& library, int scope, std::string& faults);
CK_FUNCTION_LIST_PTR function_list(void* handle, std::string& faults);

// entries_outside names every entry of list whose code is not in the image
// of the library behind handle, as the loader's dladdr sees it.
std::string entries_outside(const CK_FUNCTION_LIST& list, void* handle);

// unexpected_answers calls all 68 entries on a token that is not yet
// initialised, C_Initialize last, and names every one that does not answer
// as the token does: CKR_CRYPTOKI_NOT_INITIALIZED from its guard, or the
// answer of a call that has none. It leaves the token initialised.
std::string unexpected_answers(CK_FUNCTION_LIST_PTR list);

// served_elsewhere tells whether the process's global scope serves
// C_GetInfo from another image than the library behind handle: the hazard
// that the tests set up, checked so that no test passes for want of it.
bool served_elsewhere(void* handle);
