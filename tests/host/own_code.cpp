#include "host/own_code.h"

#include <dlfcn.h>

#include <map>

#include "support/all_calls.h"
#include "support/rv_names.h"

const TestLibrary Module = {"module", QUORBELLANE_MODULE_PATH};
const TestLibrary Bridge = {"bridge", QUORBELLANE_BRIDGE_PATH};
const TestLibrary Foreign = {"foreign", QUORBELLANE_FOREIGN_PATH};

namespace {

// The image that holds code, or nullptr when the loader knows of none.
const void* image_of(const void* code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0) return nullptr;
    return info.dli_fbase;
}

// The library's own C_GetFunctionList: dlsym on a handle looks in that
// library before its dependencies, never in the global scope first.
void* own_get_function_list(void* handle) { return dlsym(handle, "C_GetFunctionList"); }

}  // namespace

void* open_library(const TestLibrary& library, int scope, std::string& faults) {
    void* handle = dlopen(library.path, RTLD_NOW | scope);
    if (handle == nullptr) faults += std::string("cannot load the ") + library.name + ": " + dlerror() + "\n";
    return handle;
}

CK_FUNCTION_LIST_PTR function_list(void* handle, std::string& faults) {
    auto get = reinterpret_cast<CK_C_GetFunctionList>(own_get_function_list(handle));
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (get == nullptr || get(&list) != CKR_OK || list == nullptr) {
        faults += "no function list\n";
        return nullptr;
    }
    return list;
}

std::string entries_outside(const CK_FUNCTION_LIST& list, void* handle) {
    const void* own = image_of(own_get_function_list(handle));
    // The names of the stray entries by the library they lead into.
    std::map<std::string, std::string> stray;
#define CK_FUNCTION(name, parameters, arguments)                                              \
    if (Dl_info info{}; dladdr(reinterpret_cast<const void*>(list.name), &info) == 0)          \
        stray["no library"] += " " #name;                                                     \
    else if (info.dli_fbase != own)                                                           \
        stray[info.dli_fname != nullptr ? info.dli_fname : "an unnamed image"] += " " #name;
#include "cryptoki_functions.h"
#undef CK_FUNCTION
    std::string faults;
    for (const auto& [library, names] : stray) faults += "entries that lead into " + library + ":" + names + "\n";
    return faults;
}

std::string unexpected_answers(CK_FUNCTION_LIST_PTR list) {
    // The calls without a guard, as all_calls makes them.
    const std::map<std::string, CK_RV> unguarded = {
        {"C_Initialize", CKR_OK}, {"C_GetFunctionList", CKR_DATA_INVALID}, {"C_WaitForSlotEvent", CKR_NO_EVENT}};
    // The names of the calls that answered wrongly, by what they answered.
    std::map<std::string, std::string> wrong;
    auto check = [&](const CallRow& row) {
        const CK_RV expected = row.guard == Guard::none ? unguarded.at(row.name) : CKR_CRYPTOKI_NOT_INITIALIZED;
        const CK_RV answer = row.call(list, 0);
        if (answer != expected) wrong[rv_name(answer) + " instead of " + rv_name(expected)] += std::string(" ") + row.name;
    };
    const CallRow* initialize = nullptr;
    for (const CallRow& row : all_calls()) {
        if (std::string(row.name) == "C_Initialize")
            initialize = &row;
        else
            check(row);
    }
    if (initialize != nullptr) check(*initialize);
    std::string faults;
    for (const auto& [answers, names] : wrong) faults += "calls that answer " + answers + ":" + names + "\n";
    return faults;
}

bool served_elsewhere(void* handle) {
    const void* global = dlsym(RTLD_DEFAULT, "C_GetInfo");
    return global != nullptr && image_of(global) != image_of(own_get_function_list(handle));
}
