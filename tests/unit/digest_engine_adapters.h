// The MD5 and SHA-1 engines behind one shape, so that a test can be written
// once for both: init, update and final over Bytes, and what the last block
// of each looks like.
#pragma once

#include <cstdint>

#include "base/byte_order.h"
#include "engines/md5.h"
#include "engines/sha1.h"
#include "digest_support.h"

struct Md5 {
    using Context = Md5Context;
    static constexpr const char* name = "Md5";
    static constexpr const char* abcDigest = "900150983cd24fb0d6963f7d28e17f72";  // RFC 1321 A.5
    // MD5 pads beside the count; its final adds only the message to it.
    static constexpr bool countsPadding = false;

    static void init(Context& ctx) { md5_init(ctx); }
    static void update(Context& ctx, const uint8_t* data, uint32_t length) { md5_update(ctx, data, length); }
    static void update(Context& ctx, const Bytes& data) {
        md5_update(ctx, data.data(), static_cast<uint32_t>(data.size()));
    }
    static Bytes final(Context& ctx) {
        Bytes digest(MD5_DIGEST_SIZE);
        md5_final(digest.data(), ctx);
        return digest;
    }
    // MD5's last block ends with the bit count, little-endian, low word first.
    static Bytes length_field(uint32_t low, uint32_t high) {
        Bytes out(8);
        store32_le(out.data(), low);
        store32_le(out.data() + 4, high);
        return out;
    }
};

struct Sha1 {
    using Context = Sha1Context;
    static constexpr const char* name = "Sha1";
    static constexpr const char* abcDigest = "a9993e364706816aba3e25717850c26c9cd0d89d";  // FIPS 180-1 A
    // SHA-1 feeds its padding through its update, which counts it as message.
    static constexpr bool countsPadding = true;

    static void init(Context& ctx) { sha1_init(ctx); }
    static void update(Context& ctx, const uint8_t* data, uint32_t length) { sha1_update(ctx, data, length); }
    static void update(Context& ctx, const Bytes& data) {
        sha1_update(ctx, data.data(), static_cast<uint32_t>(data.size()));
    }
    static Bytes final(Context& ctx) {
        Bytes digest(SHA1_DIGEST_SIZE);
        sha1_final(digest.data(), ctx);
        return digest;
    }
    // SHA-1's last block ends with the bit count, big-endian, high word first.
    static Bytes length_field(uint32_t low, uint32_t high) {
        Bytes out(8);
        store32_be(out.data(), high);
        store32_be(out.data() + 4, low);
        return out;
    }
};
