// The SHA-1 compressors behind sha1_compress: one for every CPU, on x86 three
// that use its vector registers and its SHA instructions, on arm64 one that
// uses its SHA-1 instructions. All compute the same function; they differ in
// speed only.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Sha1Compressor {
    portable,    // plain C, with a circular schedule of sixteen words
    vector,      // x86 with SSE2: the message schedule four words at a time
    avx2,        // x86 with AVX2, BMI1 and BMI2: the schedule of two blocks at once
    extensions,  // the CPU's SHA-1 instructions: x86's SHA extensions with SSSE3 and
                 // SSE4.1, or arm64's SHA-1 instructions with Advanced SIMD
};

// sha1_compressor_available tells whether this build holds `kind` and the CPU
// can run it. The portable compressor is always available. A build may leave
// out the faster ones (the CMake setting QUORBELLANE_SHA1_COMPRESSOR), to
// measure the module as it runs on CPUs without them.
[[nodiscard]] bool sha1_compressor_available(Sha1Compressor kind);

// sha1_fastest_compressor is the available compressor that sha1_compress
// picks at its first call.
[[nodiscard]] Sha1Compressor sha1_fastest_compressor();

// sha1_use_compressor makes sha1_compress run `kind` from now on, if it is
// available, and tells whether it is. The module itself never calls it; the
// tests do, to run every compressor against the same vectors.
bool sha1_use_compressor(Sha1Compressor kind);

// The compressors themselves, with the contract of sha1_compress. The x86
// ones exist only in x86 builds, the arm64 one only in arm64 builds, and each
// may run only where available.
void sha1_compress_portable(uint32_t state[5], const uint8_t* blocks, size_t count);
void sha1_compress_vector(uint32_t state[5], const uint8_t* blocks, size_t count);
void sha1_compress_avx2(uint32_t state[5], const uint8_t* blocks, size_t count);
void sha1_compress_extensions(uint32_t state[5], const uint8_t* blocks, size_t count);
void sha1_compress_armv8(uint32_t state[5], const uint8_t* blocks, size_t count);
