/*
 * Routes SHA-1 block compression to one of several interchangeable compressors. The build's limit
 * and the CPU's features decide which are available; the first sha1_compress call settles on the
 * fastest and later calls reuse it, unless sha1_use_compressor sets another.
 */
#include "engines/sha1_compress.h"

#include "engines/cpu_features.h"
#include "engines/dispatch.h"
#include "engines/sha1_compressors.h"

// The fastest compressor the build may use: 0 portable, 1 vector, 2 avx2,
// 3 extensions (CMake's QUORBELLANE_SHA1_COMPRESSOR).
#ifndef QUORBELLANE_SHA1_FASTEST
#define QUORBELLANE_SHA1_FASTEST 3
#endif

namespace {

using Compressor = void (*)(uint32_t[5], const uint8_t*, size_t);

// A kind with no code on this architecture falls through to the portable compressor, so the result
// is always callable.
Compressor function_of(Sha1Compressor kind) {
#if defined(__x86_64__) || defined(__i386__)
    if (kind == Sha1Compressor::extensions) return sha1_compress_extensions;
    if (kind == Sha1Compressor::avx2) return sha1_compress_avx2;
    if (kind == Sha1Compressor::vector) return sha1_compress_vector;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (kind == Sha1Compressor::extensions) return sha1_compress_armv8;
#endif
    (void)kind;
    return sha1_compress_portable;
}

Compressor choose_compressor() { return function_of(sha1_fastest_compressor()); }

using ActiveCompressor = RuntimeChoice<void(uint32_t*, const uint8_t*, size_t), choose_compressor>;

}  // namespace

bool sha1_compressor_available(Sha1Compressor kind) {
    // The comparison relies on the enumerators being numbered as listed above: with a limit of 1,
    // avx2 and extensions are refused even on a CPU that has them.
    if (static_cast<int>(kind) > QUORBELLANE_SHA1_FASTEST) return false;
    switch (kind) {
        case Sha1Compressor::extensions: return cpu_has_sha_extensions() || cpu_has_armv8_sha1();
        case Sha1Compressor::avx2: return cpu_has_avx2() && cpu_has_bmi();
        case Sha1Compressor::vector: return cpu_has_sse2();
        case Sha1Compressor::portable: return true;
    }
    return false;
}

Sha1Compressor sha1_fastest_compressor() {
    // Tested from fastest to slowest, so the first hit wins.
    if (sha1_compressor_available(Sha1Compressor::extensions)) return Sha1Compressor::extensions;
    if (sha1_compressor_available(Sha1Compressor::avx2)) return Sha1Compressor::avx2;
    if (sha1_compressor_available(Sha1Compressor::vector)) return Sha1Compressor::vector;
    return Sha1Compressor::portable;
}

// On refusal the compressor in use stays as it was.
bool sha1_use_compressor(Sha1Compressor kind) {
    if (!sha1_compressor_available(kind)) return false;
    ActiveCompressor::use(function_of(kind));
    return true;
}

void sha1_compress(uint32_t state[5], const uint8_t* blocks, size_t count) {
    ActiveCompressor::call(state, blocks, count);
}
