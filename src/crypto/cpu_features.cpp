#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <atomic>

namespace {

// CPUID bits of the Intel and AMD manuals.
constexpr unsigned Leaf1EdxSse2 = 1u << 26;
constexpr unsigned Leaf1EcxSsse3 = 1u << 9;
constexpr unsigned Leaf1EcxSse41 = 1u << 19;
constexpr unsigned Leaf1EcxOsxsave = 1u << 27;
constexpr unsigned Leaf1EcxAvx = 1u << 28;
constexpr unsigned Leaf7EbxAvx2 = 1u << 5;
constexpr unsigned Leaf7EbxSha = 1u << 29;
// XCR0: the operating system saves the SSE and the AVX registers.
constexpr unsigned XcrSseAndAvxState = 0x6;

bool ask_avx2() {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & Leaf1EcxOsxsave) == 0 || (ecx & Leaf1EcxAvx) == 0) return false;
    unsigned xcrLow, xcrHigh;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & XcrSseAndAvxState) != XcrSseAndAvxState) return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & Leaf7EbxAvx2) != 0;
}

// 0 not asked yet, 1 no, 2 yes. Threads may race to store the same answer.
constinit std::atomic<int> avx2Answer{0};

}  // namespace

bool cpu_has_sse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & Leaf1EdxSse2) != 0;
#endif
}

bool cpu_has_avx2() {
    int answer = avx2Answer.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = ask_avx2() ? 2 : 1;
        avx2Answer.store(answer, std::memory_order_relaxed);
    }
    return answer == 2;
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
bool cpu_has_avx2() { return false; }
bool cpu_has_avx2() {
    int answer = avx2Answer.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = ask_avx2() ? 2 : 1;
        avx2Answer.store(answer, std::memory_order_relaxed);
    }
    return answer == 2;
}

bool cpu_has_sha_extensions() { return false; }

#endif
