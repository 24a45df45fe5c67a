// What each engine's buffer holds after a row's updates and after its final.
// The buffer is part of the saved state, so every byte of it counts. MD5
// passes every complete block through its buffer: at each position it holds
// the latest message byte that belongs there. SHA-1 passes only the first
// block that an update completes, pending bytes and all, through its buffer
// and compresses the update's later blocks from the caller's memory, so its
// buffer shows other bytes after the same updates. After a final both hold
// the last padded block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "digest_engine_adapters.h"

namespace {

// Spans [from, to) of the message, in buffer order from position 0; the
// positions after them hold the 0xEE that the context held before its init.
using Spans = std::vector<std::pair<size_t, size_t>>;

struct UpdatesCase {
    std::vector<uint32_t> pieces;  // the update lengths, in order
    Spans md5, sha1;               // the buffer after the updates
};

const UpdatesCase UpdatesCases[] = {
    // Short updates only fill the buffer.
    {{17, 23}, {{0, 40}}, {{0, 40}}},
    // An update that completes the block leaves nothing pending.
    {{10, 54}, {{0, 64}}, {{0, 64}}},
    {{64}, {{0, 64}}, {{0, 64}}},
    {{64, 64}, {{64, 128}}, {{64, 128}}},
    // One long update: MD5 keeps the last complete block behind the pending
    // bytes, SHA-1 the first.
    {{150}, {{128, 150}, {86, 128}}, {{128, 150}, {22, 64}}},
    // The block that completes pending bytes passes through SHA-1's buffer;
    // the blocks after it in the same update are compressed where they stand.
    {{10, 150}, {{128, 160}, {96, 128}}, {{128, 160}, {32, 64}}},
    {{1, 127, 200}, {{320, 328}, {264, 320}}, {{320, 328}, {136, 192}}},
    {{7, 57, 128, 3}, {{192, 195}, {131, 192}}, {{192, 195}, {67, 128}}},
    // No update holds a second block: both buffers saw every block.
    {{63, 1, 64, 65}, {{192, 193}, {129, 192}}, {{192, 193}, {129, 192}}},
    // Around the padding: with up to 55 bytes pending the padding and the
    // length fit in the last block, from 56 they take another.
    {{67}, {{64, 67}, {3, 64}}, {{64, 67}, {3, 64}}},
    {{119}, {{64, 119}, {55, 64}}, {{64, 119}, {55, 64}}},
    {{120}, {{64, 120}, {56, 64}}, {{64, 120}, {56, 64}}},
    {{127}, {{64, 127}, {63, 64}}, {{64, 127}, {63, 64}}},
};

size_t message_size(const UpdatesCase& c) {
    size_t size = 0;
    for (uint32_t piece : c.pieces) size += piece;
    return size;
}

// What a context shows after the updates and after the final.
struct Outcome {
    Bytes buffer;
    std::vector<uint32_t> chainingValue;
    uint32_t bitCount[2];
    Bytes digest;
    Bytes finalBuffer;
    uint32_t finalBitCount[2];
};

template <typename Engine>
Outcome feed(const Bytes& message, const std::vector<uint32_t>& pieces) {
    typename Engine::Context ctx;
    std::memset(&ctx, 0xEE, sizeof ctx);
    Engine::init(ctx);
    size_t at = 0;
    for (uint32_t piece : pieces) {
        Engine::update(ctx, message.data() + at, piece);
        at += piece;
    }
    Outcome out;
    out.buffer.assign(ctx.buffer, ctx.buffer + 64);
    out.chainingValue.assign(std::begin(ctx.chainingValue), std::end(ctx.chainingValue));
    std::memcpy(out.bitCount, ctx.bitCount, sizeof out.bitCount);
    out.digest = Engine::final(ctx);
    out.finalBuffer.assign(ctx.buffer, ctx.buffer + 64);
    std::memcpy(out.finalBitCount, ctx.bitCount, sizeof out.finalBitCount);
    return out;
}

// One engine as a column of the table.
struct EngineColumn {
    const char* name;
    Outcome (*feed)(const Bytes& message, const std::vector<uint32_t>& pieces);
    Bytes (*length_field)(uint32_t low, uint32_t high);
    bool countsPadding;
    Spans UpdatesCase::*spans;  // its column of the table
};

template <typename Engine>
constexpr EngineColumn column_of(Spans UpdatesCase::*spans) {
    return {Engine::name, feed<Engine>, Engine::length_field, Engine::countsPadding, spans};
}

constexpr EngineColumn Engines[] = {column_of<Md5>(&UpdatesCase::md5), column_of<Sha1>(&UpdatesCase::sha1)};

std::string pieces_label(const UpdatesCase& c, const char* separator) {
    std::string label;
    for (uint32_t piece : c.pieces) label += (label.empty() ? "" : separator) + std::to_string(piece);
    return label;
}

void PrintTo(const UpdatesCase& c, std::ostream* os) { *os << "updates of " << pieces_label(c, ", "); }
void PrintTo(const EngineColumn& engine, std::ostream* os) { *os << engine.name; }

class DigestBufferTest : public ::testing::TestWithParam<std::tuple<UpdatesCase, EngineColumn>> {
protected:
    const UpdatesCase& updates() const { return std::get<0>(GetParam()); }
    const EngineColumn& engine() const { return std::get<1>(GetParam()); }
    const Bytes message = pattern(message_size(updates()));
};

TEST_P(DigestBufferTest, HoldsTheBytesOfTheRowAfterTheUpdates) {
    const Outcome got = engine().feed(message, updates().pieces);
    Bytes expected;
    for (const auto& [from, to] : updates().*engine().spans) {
        expected.insert(expected.end(), message.begin() + static_cast<std::ptrdiff_t>(from),
                        message.begin() + static_cast<std::ptrdiff_t>(to));
    }
    ASSERT_LE(expected.size(), 64u) << "a row names more than a buffer";
    expected.resize(64, 0xEE);
    EXPECT_EQ(to_hex(got.buffer), to_hex(expected));
    const uint64_t bits = uint64_t{8} * message.size();
    EXPECT_EQ(got.bitCount[0], static_cast<uint32_t>(bits));
    EXPECT_EQ(got.bitCount[1], static_cast<uint32_t>(bits >> 32));
}

// The row's updates give the same chaining value and digest as the message
// fed one byte at a time, which goes through the buffer only.
TEST_P(DigestBufferTest, AgreesWithTheMessageFedByteByByte) {
    const Outcome got = engine().feed(message, updates().pieces);
    const Outcome bytewise = engine().feed(message, std::vector<uint32_t>(message.size(), 1));
    EXPECT_EQ(got.chainingValue, bytewise.chainingValue);
    EXPECT_EQ(to_hex(got.digest), to_hex(bytewise.digest));
    if (message.size() < 64) {
        // No block is complete: the chaining value is still the initial one.
        const uint32_t initial[] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        for (size_t i = 0; i < got.chainingValue.size(); ++i)
            EXPECT_EQ(got.chainingValue[i], initial[i]) << "word " << i;
    }
}

TEST_P(DigestBufferTest, FinalLeavesTheLastPaddedBlock) {
    const Outcome got = engine().feed(message, updates().pieces);
    const size_t pending = message.size() % 64;
    const size_t blocks = pending <= 55 ? 1 : 2;  // compressions the final needs
    const auto bits = static_cast<uint32_t>(message.size() * 8);

    Bytes last;
    if (blocks == 1) {
        last.assign(message.end() - static_cast<std::ptrdiff_t>(pending), message.end());
        last.push_back(0x80);
    }
    last.resize(56, 0);
    const Bytes length = engine().length_field(bits, 0);
    last.insert(last.end(), length.begin(), length.end());
    EXPECT_EQ(to_hex(got.finalBuffer), to_hex(last));

    const auto counted = static_cast<uint32_t>(message.size() - pending + 64 * blocks) * 8;
    EXPECT_EQ(got.finalBitCount[0], engine().countsPadding ? counted : bits);
    EXPECT_EQ(got.finalBitCount[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Updates, DigestBufferTest,
                         ::testing::Combine(::testing::ValuesIn(UpdatesCases), ::testing::ValuesIn(Engines)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) + "_" +
                                    pieces_label(std::get<0>(info.param), "_");
                         });

}  // namespace
