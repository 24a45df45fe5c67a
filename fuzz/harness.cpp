#include "harness.h"

#include <cstdlib>

#include "frame/module_state.h"
#include "random/random.h"

namespace {

ModuleState loadValues;

}  // namespace

CK_FUNCTION_LIST_PTR module_functions() {
    static CK_FUNCTION_LIST_PTR list = nullptr;
    if (list == nullptr) {
        unsetenv("DEBUG");
        if (C_GetFunctionList(&list) != CKR_OK || list == nullptr) fuzz_fail("C_GetFunctionList", "no list", 0);
        // One C_Initialize reads the PIN setting, as the first one after a
        // load does; C_Finalize then leaves every other field at its load value.
        if (list->C_Initialize(nullptr) != CKR_OK || list->C_Finalize(nullptr) != CKR_OK) {
            fuzz_fail("C_Initialize", "the module does not start", 0);
        }
        loadValues = moduleState;
    }
    return list;
}

void reset_module() {
    module_functions();
    moduleState = loadValues;
    // The fuzzing thread's generator starts from 1, as a new thread's does.
    rng_seed(1);
}
