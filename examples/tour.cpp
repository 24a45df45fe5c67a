// A walk through the Quorbellane token as an application sees it: load the
// module, take its function list and ask it what it is.
//
//   tour [path-to-module]
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "cryptoki.h"

namespace {

const char* rv_name(CK_RV rv) {
    switch (rv) {
        case CKR_OK: return "CKR_OK";
        case CKR_FUNCTION_FAILED: return "CKR_FUNCTION_FAILED";
        case CKR_ARGUMENTS_BAD: return "CKR_ARGUMENTS_BAD";
        case CKR_CANT_LOCK: return "CKR_CANT_LOCK";
        case CKR_DATA_INVALID: return "CKR_DATA_INVALID";
        case CKR_CRYPTOKI_NOT_INITIALIZED: return "CKR_CRYPTOKI_NOT_INITIALIZED";
        case CKR_CRYPTOKI_ALREADY_INITIALIZED: return "CKR_CRYPTOKI_ALREADY_INITIALIZED";
        default: return "CKR_(other)";
    }
}

std::string text(const CK_UTF8CHAR* field, size_t size) {
    return std::string(reinterpret_cast<const char*>(field), size);
}

void show(const char* call, CK_RV rv) { std::printf("%-22s %s\n", call, rv_name(rv)); }

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "libquorbellane.so";
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tour: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        std::fprintf(stderr, "tour: %s exports no C_GetFunctionList\n", path);
        return 1;
    }

    CK_FUNCTION_LIST_PTR p11 = nullptr;
    show("C_GetFunctionList", getFunctionList(&p11));
    std::printf("  function list version %u.%u\n", p11->version.major, p11->version.minor);

    show("C_Initialize", p11->C_Initialize(nullptr));

    CK_INFO info{};
    show("C_GetInfo", p11->C_GetInfo(&info));
    std::printf("  cryptokiVersion     %u.%u\n", info.cryptokiVersion.major,
                info.cryptokiVersion.minor);
    std::printf("  manufacturerID      \"%s\"\n",
                text(info.manufacturerID, sizeof info.manufacturerID).c_str());
    std::printf("  libraryDescription  \"%s\"\n",
                text(info.libraryDescription, sizeof info.libraryDescription).c_str());
    std::printf("  libraryVersion      %u.%u\n", info.libraryVersion.major,
                info.libraryVersion.minor);

    show("C_Finalize", p11->C_Finalize(nullptr));
    return 0;
}
