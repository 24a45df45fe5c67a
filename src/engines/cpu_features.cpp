#include "engines/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace {

// CPUID bits of the Intel and AMD manuals.
constexpr unsigned LEAF1_EDX_SSE2 = 1u << 26;
constexpr unsigned LEAF1_ECX_SSSE3 = 1u << 9;
constexpr unsigned LEAF1_ECX_SSE41 = 1u << 19;
constexpr unsigned LEAF1_ECX_OSXSAVE = 1u << 27;
constexpr unsigned LEAF1_ECX_AVX = 1u << 28;
constexpr unsigned LEAF7_EBX_BMI1 = 1u << 3;
constexpr unsigned LEAF7_EBX_AVX2 = 1u << 5;
constexpr unsigned LEAF7_EBX_BMI2 = 1u << 8;
constexpr unsigned LEAF7_EBX_SHA = 1u << 29;
// XCR0: the operating system saves the SSE and the AVX registers.
constexpr unsigned XCR0_SSE_AND_AVX_STATE = 0x6;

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

}  // namespace

bool cpu_has_avx2() {
    const FeatureWords words = read_features();
    if ((words.leaf1Ecx & LEAF1_ECX_OSXSAVE) == 0 || (words.leaf1Ecx & LEAF1_ECX_AVX) == 0) return false;
    unsigned xcrLow, xcrHigh;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    return (xcrLow & XCR0_SSE_AND_AVX_STATE) == XCR0_SSE_AND_AVX_STATE && (words.leaf7Ebx & LEAF7_EBX_AVX2) != 0;
}

bool cpu_has_sse2() {
#if defined(__x86_64__)
    return true;
#else
    return (read_features().leaf1Edx & LEAF1_EDX_SSE2) != 0;
#endif
}

bool cpu_has_bmi() {
    const unsigned both = LEAF7_EBX_BMI1 | LEAF7_EBX_BMI2;
    return (read_features().leaf7Ebx & both) == both;
}

bool cpu_has_sha_extensions() {
    const FeatureWords words = read_features();
    return (words.leaf1Edx & LEAF1_EDX_SSE2) != 0 && (words.leaf1Ecx & LEAF1_ECX_SSSE3) != 0 &&
           (words.leaf1Ecx & LEAF1_ECX_SSE41) != 0 && (words.leaf7Ebx & LEAF7_EBX_SHA) != 0;
}

#else

bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_bmi() { return false; }
bool cpu_has_sha_extensions() { return false; }

#endif

// The arm64 compressor reads the block as little-endian lanes, as Linux runs
// arm64.
#if defined(__aarch64__) && defined(__linux__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <sys/auxv.h>

bool cpu_has_armv8_sha1() {
    constexpr unsigned long both = HWCAP_ASIMD | HWCAP_SHA1;
    return (getauxval(AT_HWCAP) & both) == both;
}

#else

bool cpu_has_armv8_sha1() { return false; }

#endif
