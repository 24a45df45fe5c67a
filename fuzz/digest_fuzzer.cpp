// Digests in pieces of any size, with the state saved and restored at any
// point and the SHA-1 compressor switched between pieces, compared with
// OpenSSL's digest of the message the module absorbed: after a restore, the
// message is the one of the moment the block was saved.
//
// Input: a byte choosing the mechanism and the first compressor, then
// operations (0 update, 1 save, 2 restore, 3 final, 4 one-part digest,
// 5 switch compressor), each with its data.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "engines/sha1_compressors.h"
#include "harness.h"

namespace {

constexpr CK_ULONG BlockSize = 120;
constexpr int MaxSteps = 64;

Sha1Compressor compressor_of(uint8_t choice) {
    const Sha1Compressor wanted = static_cast<Sha1Compressor>(choice % 3);
    return sha1_compressor_available(wanted) ? wanted : Sha1Compressor::portable;
}

std::vector<uint8_t> reference(CK_MECHANISM_TYPE mechanism, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    const EVP_MD* type = mechanism == CKM_MD5 ? EVP_md5() : EVP_sha1();
    if (EVP_Digest(message.data(), message.size(), digest.data(), &length, type, nullptr) != 1) {
        fuzz_fail("EVP_Digest", "the reference failed", 0);
    }
    digest.resize(length);
    return digest;
}

class DigestDriver {
public:
    DigestDriver(CK_FUNCTION_LIST_PTR p11, FuzzInput& in) : p11_(p11), in_(in) {}

    void run() {
        const uint8_t choice = in_.byte();
        mechanism_ = choice & 0x01 ? CKM_SHA_1 : CKM_MD5;
        sha1_use_compressor(compressor_of(choice >> 1));
        open_session(p11_, false);
        start();
        for (int steps = 0; steps < MaxSteps && !in_.empty(); ++steps) step();
        finish();
    }

private:
    void start() {
        CK_MECHANISM mechanism{mechanism_, nullptr, 0};
        expect(p11_->C_DigestInit(0, &mechanism), "C_DigestInit");
        message_.clear();
    }

    std::vector<uint8_t> data() {
        std::vector<uint8_t> bytes(in_.word() % (MAX_BUFFER + 1));
        in_.bytes(bytes.data(), bytes.size());
        return bytes;
    }

    void step() {
        switch (in_.byte() % 6) {
            case 0: {
                std::vector<uint8_t> part = data();
                expect(p11_->C_DigestUpdate(0, pointer(part), static_cast<CK_ULONG>(part.size())), "C_DigestUpdate");
                message_.insert(message_.end(), part.begin(), part.end());
                break;
            }
            case 1: {
                savedBlock_.assign(BlockSize, 0);
                CK_ULONG length = BlockSize;
                expect(p11_->C_GetOperationState(0, savedBlock_.data(), &length), "C_GetOperationState");
                savedMessage_ = message_;
                break;
            }
            case 2:
                if (savedBlock_.empty()) break;
                expect(p11_->C_SetOperationState(0, savedBlock_.data(), BlockSize, 0, 0), "C_SetOperationState");
                message_ = savedMessage_;
                break;
            case 3: finish(); start(); break;
            case 4: {
                std::vector<uint8_t> last = data();
                message_.insert(message_.end(), last.begin(), last.end());
                std::vector<uint8_t> digest(20);
                CK_ULONG length = static_cast<CK_ULONG>(digest.size());
                expect(p11_->C_Digest(0, pointer(last), static_cast<CK_ULONG>(last.size()), digest.data(), &length),
                       "C_Digest");
                compare(digest, length, "C_Digest");
                start();
                break;
            }
            case 5: sha1_use_compressor(compressor_of(in_.byte())); break;
        }
    }

    void finish() {
        std::vector<uint8_t> digest(20);
        CK_ULONG length = static_cast<CK_ULONG>(digest.size());
        expect(p11_->C_DigestFinal(0, digest.data(), &length), "C_DigestFinal");
        compare(digest, length, "C_DigestFinal");
    }

    void compare(std::vector<uint8_t>& digest, CK_ULONG length, const char* call) {
        digest.resize(length);
        if (digest != reference(mechanism_, message_)) fuzz_fail(call, "a digest that differs from OpenSSL's", 0);
    }

    // A pointer the module accepts for any part: an empty vector's may be
    // null, which the digest calls refuse.
    static CK_BYTE_PTR pointer(std::vector<uint8_t>& bytes) {
        static CK_BYTE none = 0;
        return bytes.empty() ? &none : bytes.data();
    }

    static void expect(CK_RV rv, const char* call) {
        if (rv != CKR_OK) fuzz_fail(call, "refused", rv);
    }

    CK_FUNCTION_LIST_PTR p11_;
    FuzzInput& in_;
    CK_MECHANISM_TYPE mechanism_ = CKM_MD5;
    std::vector<uint8_t> message_;
    std::vector<uint8_t> savedBlock_;
    std::vector<uint8_t> savedMessage_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_module();
    FuzzInput in(data, size);
    DigestDriver(module_functions(), in).run();
    return 0;
}
