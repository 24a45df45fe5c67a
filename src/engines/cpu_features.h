// The instruction set extensions that the fast engine variants need, read at
// every call (the engines ask once, through dispatch.h): on x86 from CPUID,
// on arm64 Linux from the auxiliary vector. On other CPUs their answers are
// false.
#pragma once

// cpu_has_sse2: SSE2, which every x86-64 CPU has and some 32-bit ones lack.
[[nodiscard]] bool cpu_has_sse2();

// cpu_has_avx2: AVX2, with the operating system saving the 256-bit
// registers.
[[nodiscard]] bool cpu_has_avx2();

// cpu_has_bmi: BMI1 and BMI2, the bit manipulation instructions (and-not,
// rotation without flags).
[[nodiscard]] bool cpu_has_bmi();

// cpu_has_sha_extensions: the SHA extensions together with SSSE3 and SSE4.1,
// which the SHA-1 code around them uses.
[[nodiscard]] bool cpu_has_sha_extensions();

// cpu_has_armv8_sha1: arm64's SHA-1 instructions (the ARMv8 Cryptography
// Extension) with Advanced SIMD, as Linux reports them in AT_HWCAP.
[[nodiscard]] bool cpu_has_armv8_sha1();
