// Loads the built module the way an application does and hands out its
// function list.
#pragma once

#include <string>

#include "cryptoki.h"

// module_path is the module under test: QUORBELLANE_MODULE from the
// environment when set, otherwise the library built next to the tests.
std::string module_path();

// load_module loads the module (once per process) and returns its function
// list, or nullptr after reporting a test failure.
CK_FUNCTION_LIST_PTR load_module();

// module_symbol looks up an exported symbol of the loaded module.
void* module_symbol(const char* name);

// set_env / unset_env change this process's environment portably.
void set_env(const char* name, const char* value);
void unset_env(const char* name);
