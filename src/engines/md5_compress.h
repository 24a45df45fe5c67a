// The MD5 compression function, apart from the streaming engine so that the
// engine's buffering and the block arithmetic can change independently.
#pragma once

#include <cstddef>
#include <cstdint>

// md5_compress runs the compression of RFC 1321, section 3.4, over count
// consecutive 64-byte blocks, each read as sixteen little-endian words, and
// leaves the result in the four chaining words A, B, C, D of state. It only
// reads the blocks; a count of 0 changes nothing.
void md5_compress(uint32_t state[4], const uint8_t* blocks, size_t count);
