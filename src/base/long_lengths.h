// Feeding a Cryptoki length to the engines, whose lengths are 32-bit.
#pragma once

#include <cstdint>

#include "cryptoki.h"
#include "base/narrow.h"

// The longest piece that feed_in_pieces hands over: a whole number of
// 64-byte blocks, so that no block of a long input straddles two pieces.
constexpr uint32_t LARGEST_PIECE = 0xFFFFFFC0;

// feed_in_pieces calls absorb(piece, pieceLength) over the length bytes at
// data, in order, so that every byte is absorbed exactly once. A length that
// fits in 32 bits is handed over whole, in one call (a length of 0 too);
// with a 64-bit CK_ULONG a longer one goes in pieces of LARGEST_PIECE bytes
// followed by the rest.
template <typename Absorb>
void feed_in_pieces(const uint8_t* data, CK_ULONG length, Absorb&& absorb) {
    uint32_t piece = 0;
    while (!narrow_u32(length, piece)) {
        absorb(data, LARGEST_PIECE);
        data += LARGEST_PIECE;
        length -= LARGEST_PIECE;
    }
    absorb(data, piece);
}
