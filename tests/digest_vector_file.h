// The known-answer vectors of tests/vectors, read for the digest tests that
// run through the module and for the unit tests of each compressor.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "digest_support.h"

struct DigestVector {
    std::string name;  // file and block number
    CK_MECHANISM_TYPE mechanism = 0;
    Bytes message;
    std::string digest;  // hex
};

inline void PrintTo(const DigestVector& v, std::ostream* os) { *os << v.name; }

// Blocks of "Key = Value" lines separated by blank lines; "#" lines name
// the source. Message is quoted text, repeated Repeat times.
inline std::vector<DigestVector> read_vectors(const std::string& file) {
    std::vector<DigestVector> out;
    std::ifstream in(std::string(QUORBELLANE_TEST_VECTORS) + "/" + file + ".txt");
    if (!in) ADD_FAILURE() << "cannot read " << file;
    std::string line, text;
    size_t repeat = 1;
    DigestVector v;
    auto finish_block = [&] {
        if (v.digest.empty()) return;
        for (size_t i = 0; i < repeat; ++i) v.message.insert(v.message.end(), text.begin(), text.end());
        v.name = file + "_" + std::to_string(out.size() + 1);
        out.push_back(v);
        v = DigestVector{};
        text.clear();
        repeat = 1;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            finish_block();
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "Mechanism") v.mechanism = value == "MD5" ? CKM_MD5 : CKM_SHA_1;
        if (key == "Message") text = value.substr(1, value.size() - 2);
        if (key == "Repeat") repeat = std::stoul(value);
        if (key == "Digest") v.digest = value;
    }
    finish_block();
    return out;
}

inline std::vector<DigestVector> all_vectors() {
    std::vector<DigestVector> all;
    for (const char* file : {"md5", "sha1", "padding"}) {
        auto vectors = read_vectors(file);
        all.insert(all.end(), vectors.begin(), vectors.end());
    }
    return all;
}
