// The published digests of the MD5 and SHA-1 test suites, and digests around
// the padding boundaries, through the module's digest calls: each message
// hashed whole, in pieces of several sizes, and split at every point with
// its state saved and restored at the split.
#include <string>
#include <tuple>
#include <vector>

#include "digest_calls.h"
#include "digest_vector_file.h"
#include "support/fixtures.h"

namespace {

// How the message reaches the module: one C_Digest, one C_DigestUpdate,
// pieces of a fixed size, or two parts with a save and restore between.
enum class Feed { digest, update, pieces1, pieces7, pieces63, pieces64, pieces65, splitRestored };

size_t piece_size(Feed feed) {
    switch (feed) {
        case Feed::pieces1: return 1;
        case Feed::pieces7: return 7;
        case Feed::pieces63: return 63;
        case Feed::pieces64: return 64;
        case Feed::pieces65: return 65;
        default: return 0;
    }
}

const char* feed_name(Feed feed) {
    static const char* const names[] = {"Digest", "Update", "Pieces1", "Pieces7", "Pieces63", "Pieces64", "Pieces65",
                                        "SplitRestored"};
    return names[static_cast<int>(feed)];
}

class DigestVectorTest : public SessionTest, public ::testing::WithParamInterface<std::tuple<DigestVector, Feed>> {
protected:
    const DigestVector& vector() const { return std::get<0>(GetParam()); }

    Bytes digest_whole() {
        const Bytes& m = vector().message;
        EXPECT_RV(CKR_OK, start_digest(p11, session, vector().mechanism));
        Bytes digest(20, 0xAA);
        CK_ULONG length = digest.size();
        EXPECT_RV(CKR_OK, p11->C_Digest(session, data_of(m), m.size(), digest.data(), &length));
        digest.resize(length);
        return digest;
    }

    Bytes digest_in_pieces(size_t size) {
        const Bytes& m = vector().message;
        EXPECT_RV(CKR_OK, start_digest(p11, session, vector().mechanism));
        // An empty message still gets one update, of length 0.
        size_t at = 0;
        do {
            EXPECT_RV(CKR_OK, feed_digest(p11, session, m, at, size));
            at += size;
        } while (at < m.size());
        return finish_digest(p11, session);
    }

    // The first part is absorbed, the state saved, another digest started
    // over it, and the state restored before the second part.
    Bytes digest_split_at(size_t split) {
        const Bytes& m = vector().message;
        EXPECT_RV(CKR_OK, start_digest(p11, session, vector().mechanism));
        EXPECT_RV(CKR_OK, feed_digest(p11, session, m, 0, split));
        const Bytes block = save_state(p11, session);
        EXPECT_RV(CKR_OK, start_digest(p11, session, vector().mechanism == CKM_MD5 ? CKM_SHA_1 : CKM_MD5));
        EXPECT_RV(CKR_OK, feed_digest(p11, session, pattern(200)));
        EXPECT_RV(CKR_OK, restore_state(p11, session, block));
        EXPECT_RV(CKR_OK, feed_digest(p11, session, m, split));
        return finish_digest(p11, session);
    }
};

TEST_P(DigestVectorTest, GivesThePublishedDigest) {
    const Feed feed = std::get<1>(GetParam());
    const size_t n = vector().message.size();
    switch (feed) {
        case Feed::digest:
            EXPECT_EQ(to_hex(digest_whole()), vector().digest);
            break;
        case Feed::update:
            EXPECT_EQ(to_hex(digest_in_pieces(std::max<size_t>(n, 1))), vector().digest);
            break;
        case Feed::splitRestored: {
            // Every split point of the short messages; for the long ones the
            // block boundaries and the middle.
            std::vector<size_t> splits;
            if (n <= 256) {
                for (size_t s = 0; s <= n; ++s) splits.push_back(s);
            } else {
                splits = {0, 1, 55, 56, 63, 64, 65, n / 2, n - 1, n};
            }
            for (size_t s : splits) EXPECT_EQ(to_hex(digest_split_at(s)), vector().digest) << "split at " << s;
            break;
        }
        default:
            EXPECT_EQ(to_hex(digest_in_pieces(piece_size(feed))), vector().digest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, DigestVectorTest,
    ::testing::Combine(::testing::ValuesIn(all_vectors()),
                       ::testing::Values(Feed::digest, Feed::update, Feed::pieces1, Feed::pieces7, Feed::pieces63,
                                         Feed::pieces64, Feed::pieces65, Feed::splitRestored)),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + feed_name(std::get<1>(info.param));
    });

}  // namespace
