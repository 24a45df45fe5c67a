#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace {

// CPUID bits of the Intel and AMD manuals.
constexpr unsigned Leaf1EdxSse2 = 1u << 26;
constexpr unsigned Leaf1EcxSsse3 = 1u << 9;
constexpr unsigned Leaf1EcxSse41 = 1u << 19;
constexpr unsigned Leaf7EbxSha = 1u << 29;

}  // namespace

bool cpu_has_sse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & Leaf1EdxSse2) != 0;
#endif
}

bool cpu_has_sha_extensions() {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool vectors = (ecx & Leaf1EcxSsse3) != 0 && (ecx & Leaf1EcxSse41) != 0 && (edx & Leaf1EdxSse2) != 0;
    // __get_cpuid_count answers 0 when the CPU has no leaf 7.
    if (!vectors || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & Leaf7EbxSha) != 0;
}

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_sha_extensions() { return false; }

#endif
