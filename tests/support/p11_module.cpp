#include "support/p11_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void* library = nullptr;

#if defined(_WIN32)
// The C runtime's _putenv removes a variable whose value is empty, although a
// process may well start with one ("NAME=" in its environment block), and the
// module must see it as set. Variables set to an empty value are therefore
// shown to getenv through a table of our own, the runtime's entries followed
// by "NAME=" entries. The runtime's table goes back in place before every
// change, because the runtime reallocates and rebuilds the table it owns.
class EmptyVariables {
public:
    void set(const char* name, const char* value) {
        restore();
        forget(name);
        if (*value == '\0') {
            _putenv_s(name, "");
            entries.push_back(std::string(name) + "=");
        } else {
            _putenv_s(name, value);
        }
        install();
    }

    void unset(const char* name) {
        restore();
        forget(name);
        _putenv_s(name, "");
        install();
    }

private:
    void forget(const char* name) {
        const std::string entry = std::string(name) + "=";
        std::erase(entries, entry);
    }

    void restore() {
        if (runtimeTable != nullptr) _environ = runtimeTable;
        runtimeTable = nullptr;
    }

    void install() {
        if (entries.empty()) return;
        table.clear();
        for (char** entry = _environ; *entry != nullptr; ++entry) table.push_back(*entry);
        for (std::string& entry : entries) table.push_back(entry.data());
        table.push_back(nullptr);
        runtimeTable = _environ;
        _environ = table.data();
    }

    std::vector<std::string> entries;
    std::vector<char*> table;
    char** runtimeTable = nullptr;
};

EmptyVariables emptyVariables;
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

void set_env(const char* name, const char* value) {
#if defined(_WIN32)
    emptyVariables.set(name, value);
#else
    setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#if defined(_WIN32)
    emptyVariables.unset(name);
#else
    unsetenv(name);
#endif
}
