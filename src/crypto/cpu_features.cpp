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

// The feature words of CPUID leaves 1 and 7; zero where a leaf is missing
// (__get_cpuid and __get_cpuid_count answer 0 then).
struct FeatureWords {
    unsigned leaf1Ecx = 0;
    unsigned leaf1Edx = 0;
    unsigned leaf7Ebx = 0;
};

FeatureWords read_features() {
    FeatureWords words;
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        words.leaf1Ecx = ecx;
        words.leaf1Edx = edx;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) words.leaf7Ebx = ebx;
    return words;
}

bool ask_avx2() {
    const FeatureWords words = read_features();
    if ((words.leaf1Ecx & Leaf1EcxOsxsave) == 0 || (words.leaf1Ecx & Leaf1EcxAvx) == 0) return false;
    unsigned xcrLow, xcrHigh;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    return (xcrLow & XcrSseAndAvxState) == XcrSseAndAvxState && (words.leaf7Ebx & Leaf7EbxAvx2) != 0;
}

// 0 not asked yet, 1 no, 2 yes. Threads may race to store the same answer.
constinit std::atomic<int> avx2Answer{0};

}  // namespace

bool cpu_has_sse2() {
#if defined(__x86_64__)
    return true;
#else
    return (read_features().leaf1Edx & Leaf1EdxSse2) != 0;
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
    const FeatureWords words = read_features();
    return (words.leaf1Edx & Leaf1EdxSse2) != 0 && (words.leaf1Ecx & Leaf1EcxSsse3) != 0 &&
           (words.leaf1Ecx & Leaf1EcxSse41) != 0 && (words.leaf7Ebx & Leaf7EbxSha) != 0;
}

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_sha_extensions() { return false; }

#endif
