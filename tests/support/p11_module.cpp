#include "support/p11_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void* library = nullptr;

#if defined(_WIN32)
// The C runtime's _putenv removes a variable whose value is empty, although a
// process may well start with one ("NAME=" in its environment block). Such an
// entry is added to the runtime's own table, which the module reads through
// getenv; table and entry come from the runtime's allocator, so that later
// _putenv calls may replace and free them as they do their own.
void set_empty_env(const char* name) {
    _putenv_s(name, "");
    size_t count = 0;
    while (_environ[count] != nullptr) ++count;
    auto table = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    auto entry = static_cast<char*>(std::malloc(std::strlen(name) + 2));
    if (table == nullptr || entry == nullptr) {
        ADD_FAILURE() << "cannot set " << name << " to an empty value";
        std::free(table);
        std::free(entry);
        return;
    }
    std::memcpy(table, _environ, count * sizeof(char*));
    std::strcpy(entry, name);
    std::strcat(entry, "=");
    table[count] = entry;
    table[count + 1] = nullptr;
    // The runtime's previous table is left alone: it may be its start-up block.
    _environ = table;
}
#endif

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
    if (*value == '\0') {
        set_empty_env(name);
        return;
    }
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
