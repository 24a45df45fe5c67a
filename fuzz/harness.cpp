#include "harness.h"

#include <cstdlib>
#include <cstring>

#include "entry/module_records.h"
#include "random/random.h"

namespace {

// The module's records as the first C_Initialize and C_Finalize leave them:
// the PIN setting read, every other field at its load value. The shared
// state holds atomics, so it is kept field by field.
struct LoadValues {
    bool initialized;
    bool userLoggedIn;
    PinRecord userPin;
    CK_ULONG sessionCount;
    CK_ULONG rwSessionCount;
    SessionRecord session;
};

LoadValues loadValues;

}  // namespace

CK_FUNCTION_LIST_PTR module_functions() {
    static CK_FUNCTION_LIST_PTR list = nullptr;
    if (list == nullptr) {
        unsetenv("DEBUG");
        if (C_GetFunctionList(&list) != CKR_OK || list == nullptr) fuzz_fail("C_GetFunctionList", "no list", 0);
        if (list->C_Initialize(nullptr) != CKR_OK || list->C_Finalize(nullptr) != CKR_OK) {
            fuzz_fail("C_Initialize", "the module does not start", 0);
        }
        loadValues = {moduleToken.initialized.load(), moduleToken.userLoggedIn.load(), moduleToken.userPin,
                      moduleToken.sessionCount.load(), moduleToken.rwSessionCount.load(), moduleSession};
    }
    return list;
}

void reset_module() {
    module_functions();
    moduleToken.initialized = loadValues.initialized;
    moduleToken.userLoggedIn = loadValues.userLoggedIn;
    moduleToken.userPin = loadValues.userPin;
    moduleToken.sessionCount = loadValues.sessionCount;
    moduleToken.rwSessionCount = loadValues.rwSessionCount;
    moduleSession = loadValues.session;
    // The fuzzing thread's generator starts from 1, as a new thread's does.
    rng_seed(1);
}
