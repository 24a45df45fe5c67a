// The SHA-1 compression function, apart from the streaming engine so that
// the engine's buffering and the block arithmetic can change independently.
#pragma once

#include <cstddef>
#include <cstdint>

// sha1_compress runs the compression of FIPS 180-1 over count consecutive
// 64-byte blocks, each read as sixteen big-endian words, and leaves the
// result in the five chaining words H0 to H4 of state. It only reads the
// blocks; a count of 0 changes nothing. It runs the fastest compressor that
// the CPU supports (see sha1_compressors.h), all of which give the same
// words. Every compressor keeps its message schedule on its own stack, so
// computations in several threads at once share nothing.
void sha1_compress(uint32_t state[5], const uint8_t* blocks, size_t count);
