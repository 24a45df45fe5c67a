/* Load-to-first-call time of a PKCS #11 module, in a fresh process that links
 * only the C library: dlopen, C_GetFunctionList, C_Initialize.
 *   load-time MODULE     prints the seconds taken, or "error TEXT" */
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

#include "cryptoki.h"

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: load-time MODULE\n");
        return 2;
    }
    double start = now_seconds();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("error cannot load: %s\n", dlerror());
        return 1;
    }
    CK_C_GetFunctionList getFunctionList;
    /* POSIX's way to take a function from dlsym in ISO C. */
    *(void**)&getFunctionList = dlsym(library, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR list = NULL;
    if (getFunctionList == NULL || getFunctionList(&list) != CKR_OK) {
        printf("error no function list\n");
        return 1;
    }
    CK_RV rv = list->C_Initialize(NULL);
    double elapsed = now_seconds() - start;
    if (rv != CKR_OK) {
        printf("error C_Initialize returned 0x%lx\n", (unsigned long)rv);
        return 1;
    }
    printf("%.9f\n", elapsed);
    list->C_Finalize(NULL);
    return 0;
}
