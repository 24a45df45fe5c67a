// feed_in_pieces: how a Cryptoki length reaches the engines' 32-bit lengths.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <utility>
#include <vector>

#include "base/long_lengths.h"
#include "support/wide_lengths.h"

namespace {

using Pieces = std::vector<std::pair<uint64_t, uint32_t>>;  // offset, length

// Records each callback of feed_in_pieces as an offset from base and a size. The lambda never
// reads through the pointer, so the tests can pass lengths far beyond the memory they own.
Pieces pieces_of(const uint8_t* base, CK_ULONG length) {
    Pieces out;
    feed_in_pieces(base, length, [&](const uint8_t* piece, uint32_t size) {
        out.emplace_back(static_cast<uint64_t>(piece - base), size);
    });
    return out;
}

TEST(FeedInPieces, LengthThatFitsGoesWhole) {
    const uint8_t data[1] = {};
    // Length zero still gives one call, with a piece of size zero, not no call at all.
    EXPECT_EQ(pieces_of(data, 0), (Pieces{{0, 0}}));
    EXPECT_EQ(pieces_of(data, 1), (Pieces{{0, 1}}));
    EXPECT_EQ(pieces_of(data, 0xFFFFFFFF), (Pieces{{0, 0xFFFFFFFF}}));
}

// The pieces only name addresses; an inaccessible reservation gives them a
// range to point into without a byte of memory behind it.
TEST(FeedInPieces, LongerLengthGoesInWholeBlocksAndTheRest) {
    SKIP_UNLESS_WIDE_LENGTHS_EXIST();
#if defined(_WIN32)
    GTEST_SKIP() << "no reservation without memory here";
#else
    // Nine GiB covers the longest length below that starts a third piece, 8 GiB and 1 byte.
    const auto span = static_cast<size_t>(uint64_t{9} << 30);
    void* reserved = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const auto* base = static_cast<const uint8_t*>(reserved);

    const uint64_t two32 = uint64_t{1} << 32;
    // 0xFFFFFFC0 is the largest multiple of 64 that fits in 32 bits, so a cut there falls between
    // blocks. 0x100000000 - 0xFFFFFFC0 leaves 0x40.
    EXPECT_EQ(pieces_of(base, wide_length(two32)), (Pieces{{0, 0xFFFFFFC0}, {0xFFFFFFC0, 0x40}}));
    EXPECT_EQ(pieces_of(base, wide_length(two32 + 5)), (Pieces{{0, 0xFFFFFFC0}, {0xFFFFFFC0, 0x45}}));
    EXPECT_EQ(pieces_of(base, wide_length(2 * two32 + 1)),
              (Pieces{{0, 0xFFFFFFC0}, {0xFFFFFFC0, 0xFFFFFFC0}, {0x1FFFFFF80, 0x81}}));
    // The rest is exactly 0xFFFFFFFF, which still fits in 32 bits, so it goes as one piece
    // although it is no multiple of 64.
    EXPECT_EQ(pieces_of(base, wide_length(two32 + 0xFFFFFFBF)),
              (Pieces{{0, 0xFFFFFFC0}, {0xFFFFFFC0, 0xFFFFFFFF}}));
    munmap(reserved, span);
#endif
}

}  // namespace
