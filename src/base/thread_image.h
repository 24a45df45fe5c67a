// Per-thread state in the Windows build without the compiler's emulation.
// GCC for MinGW has no native thread_local: it emulates one through libgcc,
// which allocates every thread's copy with malloc behind a lock. The image's
// own TLS section is what __declspec(thread) uses with other compilers: the
// Windows loader gives every thread, threads that existed before the DLL was
// loaded included, a copy of the section's initial bytes, and the thread's
// copy is found through its thread environment block. Nothing is allocated
// by the module and nothing needs a lock.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <cstdint>

// The image's TLS slot, which the loader fills in, and the C runtime's marker
// at the start of the TLS section, where the image's TLS directory starts the
// thread's copy. (The directory itself, _tls_used, is not named here: a
// partial link with `ld -r` cannot take a reference to it.)
extern "C" ULONG _tls_index;
extern "C" char _tls_start;

// THREAD_IMAGE places a variable's initial value in the image's TLS section,
// between the runtime's start and end markers (the linker sorts .tls$...).
#define THREAD_IMAGE __attribute__((section(".tls$QRB")))

// thread_copy returns the calling thread's copy of a THREAD_IMAGE variable.
// The variable itself holds the initial value only and is never written.
template <typename T>
T& thread_copy(T& image) {
    // The thread environment block's ThreadLocalStoragePointer: the table of
    // the thread's TLS blocks, one per image. (The header's __readfsdword
    // trips GCC's array-bounds warning.) It never changes within a thread.
    char** blocks;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x58, %0" : "=r"(blocks));
#else
    __asm__("movl %%fs:0x2C, %0" : "=r"(blocks));
#endif
    const uintptr_t offset = reinterpret_cast<uintptr_t>(&image) - reinterpret_cast<uintptr_t>(&_tls_start);
    return *reinterpret_cast<T*>(blocks[_tls_index] + offset);
}

#endif
