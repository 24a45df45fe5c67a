#include "support/p11_module.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void* library = nullptr;

}  // namespace

std::string module_path() {
    if (const char* path = std::getenv("QUORBELLANE_MODULE")) return path;
    return QUORBELLANE_MODULE_PATH;
}

CK_FUNCTION_LIST_PTR load_module() {
    if (library == nullptr) {
#if defined(_WIN32)
        library = reinterpret_cast<void*>(LoadLibraryA(module_path().c_str()));
#else
        library = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (library == nullptr) {
            ADD_FAILURE() << "cannot load " << module_path();
            return nullptr;
        }
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(module_symbol("C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        ADD_FAILURE() << module_path() << " exports no C_GetFunctionList";
        return nullptr;
    }
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (getFunctionList(&list) != CKR_OK) {
        ADD_FAILURE() << "C_GetFunctionList failed";
        return nullptr;
    }
    return list;
}

void* module_symbol(const char* name) {
    if (library == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

std::string user_pin() {
    if (const char* pin = std::getenv("QUORBELLANE_USER_PIN")) return pin;
    return "lanterns";
}

void set_env(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}
