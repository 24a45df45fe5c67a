// Random bytes in runs of any length, after seeds of any length, compared
// with the generator of the token's documentation: the seed's SHA-1 digest
// (OpenSSL's) gives the state, every byte is bits 16 to 23 of the state after
// one more step state * 214013 + 2531011 modulo 2^32. The bulk paths (SSE2,
// AVX2) must deliver what the single steps do.
//
// Input: operations (0 seed, 1 generate), each with its data or length.
#include <openssl/sha.h>

#include <vector>

#include "harness.h"

namespace {

constexpr int MaxSteps = 32;

class RandomDriver {
public:
    RandomDriver(CK_FUNCTION_LIST_PTR p11, FuzzInput& in) : p11_(p11), in_(in) {}

    void run() {
        open_session(p11_, false);
        // The state is per thread and outlives the input, so every input
        // seeds first.
        seed();
        for (int steps = 0; steps < MaxSteps && !in_.empty(); ++steps) {
            if (in_.byte() & 0x01) {
                generate();
            } else {
                seed();
            }
        }
    }

private:
    void seed() {
        std::vector<uint8_t> bytes(in_.word() % (MAX_BUFFER + 1) + 1);
        in_.bytes(bytes.data(), bytes.size());
        // Seeds of length 0 too, from a pointer that is not null.
        const CK_ULONG length = static_cast<CK_ULONG>(bytes.size() - 1);
        if (p11_->C_SeedRandom(0, bytes.data(), length) != CKR_OK) fuzz_fail("C_SeedRandom", "refused", 0);
        uint8_t digest[SHA_DIGEST_LENGTH];
        SHA1(bytes.data(), length, digest);
        state_ = uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 | uint32_t{digest[2]} << 8 | digest[3];
    }

    void generate() {
        const size_t length = in_.word() % (MAX_BUFFER + 1);
        std::vector<uint8_t> bytes(length + 1, 0xCB);
        if (p11_->C_GenerateRandom(0, bytes.data(), static_cast<CK_ULONG>(length)) != CKR_OK) {
            fuzz_fail("C_GenerateRandom", "refused", 0);
        }
        for (size_t i = 0; i < length; ++i) {
            state_ = state_ * 214013u + 2531011u;
            if (bytes[i] != static_cast<uint8_t>(state_ >> 16)) fuzz_fail("C_GenerateRandom", "a byte off the sequence", 0);
        }
        if (bytes[length] != 0xCB) fuzz_fail("C_GenerateRandom", "wrote past the length", 0);
    }

    CK_FUNCTION_LIST_PTR p11_;
    FuzzInput& in_;
    uint32_t state_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_module();
    FuzzInput in(data, size);
    RandomDriver(module_functions(), in).run();
    return 0;
}
