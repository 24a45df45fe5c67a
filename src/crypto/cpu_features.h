// The x86 instruction set extensions that the fast compressors need, read
// from CPUID. Everywhere else every answer is false.
#pragma once

// cpu_has_sse2: SSE2, which every x86-64 CPU has and some 32-bit ones lack.
[[nodiscard]] bool cpu_has_sse2();

// cpu_has_avx2: AVX2, with the operating system saving the 256-bit
// registers. Asked once; later calls answer from memory.
[[nodiscard]] bool cpu_has_avx2();

// cpu_has_sha_extensions: the SHA extensions together with SSSE3 and SSE4.1,
// which the SHA-1 code around them uses.
[[nodiscard]] bool cpu_has_sha_extensions();
