// The program that the system-call test runs under strace: it loads the
// library named by its argument and makes all 68 calls through its list
// twice, once to warm up and once between two marker writes, so that the
// trace between the markers shows exactly what the calls ask of the system.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "support/all_calls.h"

namespace {

void mark(const char* text) {
    // A write to no file: harmless, and plain to see in strace's output.
    const ssize_t ignored = write(-1, text, std::strlen(text));
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&p11) != CKR_OK) return 4;
    for (const CallRow& row : all_calls()) (void)row.call(p11, 0);
    mark("trace probe: begin");
    for (const CallRow& row : all_calls()) (void)row.call(p11, 0);
    mark("trace probe: end");
    return 0;
}
