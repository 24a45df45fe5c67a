// The module's digests compared with OpenSSL's over random messages, each
// fed in random pieces, with the state saved at a random split and restored
// after the digest is finished.
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "digest_calls.h"
#include "support/fixtures.h"

namespace {

struct Mechanism {
    const char* name;
    CK_MECHANISM_TYPE type;
    const EVP_MD* (*openssl)();
};

const Mechanism MECHANISMS[] = {{"Md5", CKM_MD5, EVP_md5}, {"Sha1", CKM_SHA_1, EVP_sha1}};

void PrintTo(const Mechanism& m, std::ostream* os) { *os << m.name; }

Bytes openssl_digest(const Mechanism& m, const Bytes& message) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &size, m.openssl(), nullptr), 1);
    out.resize(size);
    return out;
}

class OpenSslComparisonTest : public SessionTest, public ::testing::WithParamInterface<Mechanism> {
protected:
    std::mt19937_64 random{0x5EED0F0Du};

    size_t below(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(random); }

    // Mostly short messages, where the block and padding boundaries are
    // close together, and some of several blocks.
    Bytes random_message() {
        const size_t size = below(4) == 0 ? below(5000) : below(300);
        Bytes message(size);
        for (uint8_t& byte : message) byte = static_cast<uint8_t>(random());
        return message;
    }

    std::vector<size_t> random_splits(size_t size) {
        std::vector<size_t> splits = {0, size};
        for (size_t i = below(6); i > 0; --i) splits.push_back(below(size + 1));
        std::sort(splits.begin(), splits.end());
        return splits;
    }
};

TEST_P(OpenSslComparisonTest, RandomMessagesAndSplits) {
    const Mechanism& m = GetParam();
    for (int round = 0; round < 400; ++round) {
        const Bytes message = random_message();
        const std::vector<size_t> splits = random_splits(message.size());
        const size_t saveAt = below(splits.size() - 1);  // after which piece
        const std::string expected = to_hex(openssl_digest(m, message));
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << message.size() << " bytes");

        ASSERT_RV(CKR_OK, start_digest(p11, session, m.type));
        Bytes saved;
        for (size_t i = 0; i + 1 < splits.size(); ++i) {
            ASSERT_RV(CKR_OK, feed_digest(p11, session, message, splits[i], splits[i + 1] - splits[i]));
            if (i == saveAt) saved = save_state(p11, session);
        }
        EXPECT_EQ(to_hex(finish_digest(p11, session)), expected);

        // The restored state finishes the rest, the last part through C_Digest.
        ASSERT_RV(CKR_OK, restore_state(p11, session, saved));
        const size_t from = splits[saveAt + 1];
        Bytes rest(message.begin() + static_cast<std::ptrdiff_t>(from), message.end());
        Bytes digest(20);
        CK_ULONG length = digest.size();
        ASSERT_RV(CKR_OK, p11->C_Digest(session, data_of(rest), rest.size(), digest.data(), &length));
        digest.resize(length);
        EXPECT_EQ(to_hex(digest), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, OpenSslComparisonTest, ::testing::ValuesIn(MECHANISMS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
