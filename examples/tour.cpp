// A walk through the Quorbellane token as an application sees it: load the
// module, take its function list, and visit the library, the slot and token,
// the objects, the digests and the random generator, and last lock the PIN.
//
//   tour [path-to-module]
#include <dlfcn.h>

#include <cstdio>

#include "tour.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "libquorbellane.so";
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tour: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    if (getFunctionList == nullptr) {
        std::fprintf(stderr, "tour: %s exports no C_GetFunctionList\n", path);
        return 1;
    }

    CK_FUNCTION_LIST_PTR p11 = nullptr;
    show("C_GetFunctionList", getFunctionList(&p11));
    std::printf("  function list version %u.%u\n", p11->version.major, p11->version.minor);
    if (show("C_Initialize", p11->C_Initialize(nullptr)) != CKR_OK) return 1;

    tour_library(p11);
    tour_token(p11);
    tour_objects(p11);
    tour_digests(p11);
    tour_lock(p11);

    std::printf("\n");
    show("C_Finalize", p11->C_Finalize(nullptr));
    return 0;
}
