// What the bridge's timed load tests share: how long a case runs, and the
// messages they digest with OpenSSL's digests of them, computed before any
// thread starts.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "cryptoki.h"

// load_duration is how long each case runs: QUORBELLANE_LOAD_SECONDS, or 2
// seconds.
inline std::chrono::milliseconds load_duration() {
    const char* seconds = std::getenv("QUORBELLANE_LOAD_SECONDS");
    const double value = seconds == nullptr ? 2.0 : std::atof(seconds);
    return std::chrono::milliseconds(static_cast<long>(value * 1000));
}

struct Message {
    std::vector<CK_BYTE> data;
    std::vector<CK_BYTE> md5;
    std::vector<CK_BYTE> sha1;
};

// openssl_digest is OpenSSL's digest of data, or nothing if OpenSSL fails.
inline std::vector<CK_BYTE> openssl_digest(const std::vector<CK_BYTE>& data, const EVP_MD* md) {
    std::vector<CK_BYTE> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) return {};
    out.resize(size);
    return out;
}

// load_messages gives messages of the lengths around the block boundaries,
// of random bytes, with their digests.
inline std::vector<Message> load_messages() {
    std::mt19937 random(20240601);
    std::vector<Message> messages;
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 4095, 4096}) {
        Message m;
        for (size_t i = 0; i < length; ++i) m.data.push_back(static_cast<CK_BYTE>(random()));
        m.md5 = openssl_digest(m.data, EVP_md5());
        m.sha1 = openssl_digest(m.data, EVP_sha1());
        messages.push_back(m);
    }
    return messages;
}
