// The known-answer vectors of tests/vectors, read for the digest tests that
// run through the module and for the unit tests of each compressor.
#pragma once

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "digest_support.h"

struct DigestVector {
    std::string name;  // the file and the line the block starts on: "md5_line3"
    CK_MECHANISM_TYPE mechanism = 0;
    Bytes message;
    std::string text;     // the message as the file gives it, before the repeat
    size_t repeat = 1;
    std::string digest;   // hex
    std::string problem;  // why the block cannot be used; empty when it can
};

// Prints a vector as its block reads: md5_line3 (MD5 of "abc" is 9001...),
// a repeated message as "a" x 1000000.
inline void PrintTo(const DigestVector& v, std::ostream* os) {
    *os << v.name << " (";
    if (!v.problem.empty()) {
        *os << v.problem << ")";
        return;
    }
    *os << (v.mechanism == CKM_MD5 ? "MD5" : "SHA-1") << " of \"" << v.text << "\"";
    if (v.repeat != 1) *os << " x " << v.repeat;
    *os << " is " << v.digest << ")";
}

// parse_vectors reads blocks of "Key = Value" lines separated by blank
// lines; "#" lines name the source. The keys are Mechanism (MD5 or SHA-1),
// Message (quoted text), Repeat (how many times the text is repeated,
// default 1) and Digest (lower-case hex). A block with a key it does not
// know, a value it cannot read, a key given twice or a key missing keeps its
// place in the list with its problem set, so that a typing error fails a
// test instead of dropping the vector unseen.
inline std::vector<DigestVector> parse_vectors(std::istream& in, const std::string& file) {
    std::vector<DigestVector> out;
    DigestVector v;
    std::string text;
    size_t repeat = 1;
    std::vector<std::string> seen;
    int lineNumber = 0;
    int blockStart = 0;
    auto complain_at = [&](int at, const std::string& what) {
        if (v.problem.empty()) v.problem = file + " line " + std::to_string(at) + ": " + what;
    };
    auto complain = [&](const std::string& what) { complain_at(lineNumber, what); };
    auto finish_block = [&] {
        if (seen.empty() && v.problem.empty()) return;
        for (const char* key : {"Mechanism", "Message", "Digest"}) {
            const bool given = std::find(seen.begin(), seen.end(), key) != seen.end();
            if (!given) complain_at(blockStart, std::string("no ") + key);
        }
        const size_t digestLength = v.mechanism == CKM_MD5 ? 32 : 40;
        if (v.problem.empty() && (v.digest.size() != digestLength ||
                                  v.digest.find_first_not_of("0123456789abcdef") != std::string::npos)) {
            complain_at(blockStart, "the digest is not " + std::to_string(digestLength) + " lower-case hex digits");
        }
        for (size_t i = 0; i < repeat; ++i) v.message.insert(v.message.end(), text.begin(), text.end());
        v.text = text;
        v.repeat = repeat;
        v.name = file + "_line" + std::to_string(blockStart);
        out.push_back(v);
        v = DigestVector{};
        text.clear();
        repeat = 1;
        seen.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty()) {
            finish_block();
            continue;
        }
        if (seen.empty() && v.problem.empty()) blockStart = lineNumber;
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            complain("not a \"Key = Value\" line: " + line);
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) complain(key + " given twice");
        seen.push_back(key);
        if (key == "Mechanism") {
            if (value == "MD5") {
                v.mechanism = CKM_MD5;
            } else if (value == "SHA-1") {
                v.mechanism = CKM_SHA_1;
            } else {
                complain("unknown mechanism " + value);
            }
        } else if (key == "Message") {
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') complain("the message is not quoted");
            else text = value.substr(1, value.size() - 2);
        } else if (key == "Repeat") {
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
                complain("the repeat count is not a number: " + value);
            } else {
                repeat = std::stoul(value);
            }
        } else if (key == "Digest") {
            v.digest = value;
        } else {
            complain("unknown key " + key);
        }
    }
    finish_block();
    return out;
}

// read_vectors reads tests/vectors/FILE.txt; a file that cannot be read is
// one vector with its problem set.
inline std::vector<DigestVector> read_vectors(const std::string& file) {
    const std::string path = std::string(QUORBELLANE_TEST_VECTORS) + "/" + file + ".txt";
    std::ifstream in(path);
    if (!in) {
        DigestVector unreadable;
        unreadable.name = file;
        unreadable.problem = "cannot read " + path;
        return {unreadable};
    }
    return parse_vectors(in, file);
}

inline std::vector<DigestVector> all_vectors() {
    std::vector<DigestVector> all;
    for (const char* file : {"md5", "sha1", "padding"}) {
        auto vectors = read_vectors(file);
        all.insert(all.end(), vectors.begin(), vectors.end());
    }
    return all;
}
