// The published digests of the MD5 and SHA-1 test suites, and digests around
// the padding boundaries, through the module's digest calls: each message
// hashed whole, in pieces of several sizes, and split at every point with
// its state saved and restored at the split.
#include <algorithm>
#include <cstring>
#include <sstream>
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

void PrintTo(Feed feed, std::ostream* os) { *os << feed_name(feed); }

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
    ASSERT_EQ(vector().problem, "");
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

// The reader keeps every block it cannot use, with the reason, so that a
// misspelt key fails the vector's tests instead of dropping it unseen.
struct FileCase {
    const char* name;
    const char* text;
    const char* problem;  // the start of the first block's problem; empty: none
};

const FileCase FileCases[] = {
    {"WellFormed", "# a source\nMechanism = MD5\nMessage = \"abc\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n", ""},
    {"Repeated", "Mechanism = SHA-1\nMessage = \"a\"\nRepeat = 3\nDigest = 7e240de74fb1ed08fa08d38063f6a6a91462a815\n",
     ""},
    {"MisspeltDigest", "Mechanism = MD5\nMessage = \"abc\"\nDigets = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 3: unknown key Digets"},
    {"MisspeltMessage", "Mechanism = MD5\nMesage = \"abc\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 2: unknown key Mesage"},
    {"KeyInLowerCase", "mechanism = MD5\nMessage = \"abc\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 1: unknown key mechanism"},
    {"UnknownMechanism", "Mechanism = SHA-256\nMessage = \"abc\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 1: unknown mechanism SHA-256"},
    {"UnquotedMessage", "Mechanism = MD5\nMessage = abc\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 2: the message is not quoted"},
    {"RepeatNotANumber", "Mechanism = MD5\nMessage = \"a\"\nRepeat = ten\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 3: the repeat count is not a number"},
    {"KeyTwice", "Mechanism = MD5\nMessage = \"a\"\nMessage = \"b\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 3: Message given twice"},
    {"NoDigest", "Mechanism = MD5\nMessage = \"abc\"\n", "vectors line 1: no Digest"},
    {"ShortDigest", "Mechanism = SHA-1\nMessage = \"abc\"\nDigest = 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 1: the digest is not 40"},
    {"NotAKeyValueLine", "Mechanism = MD5\nMessage = \"abc\"\nDigest: 900150983cd24fb0d6963f7d28e17f72\n",
     "vectors line 3: not a \"Key = Value\" line"},
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class DigestVectorFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(DigestVectorFileTest, KeepsEveryBlockWithWhatIsWrongWithIt) {
    // The case's block between two good ones, which stay usable.
    const std::string good = "Mechanism = MD5\nMessage = \"\"\nDigest = d41d8cd98f00b204e9800998ecf8427e\n";
    std::istringstream in(std::string(GetParam().text) + "\n" + good);
    std::vector<DigestVector> vectors = parse_vectors(in, "vectors");
    ASSERT_EQ(vectors.size(), 2u);
    // The good block is named for its line, after every line of the case's.
    const auto caseLines = std::count(GetParam().text, GetParam().text + std::strlen(GetParam().text), '\n');
    EXPECT_EQ(vectors[1].name, "vectors_line" + std::to_string(caseLines + 2));
    EXPECT_EQ(vectors[0].problem.substr(0, std::string(GetParam().problem).size()), GetParam().problem)
        << vectors[0].problem;
    if (*GetParam().problem == '\0') {
        EXPECT_EQ(vectors[0].problem, "");
    }
    EXPECT_EQ(vectors[1].problem, "");
    EXPECT_EQ(vectors[1].mechanism, CKM_MD5);
    EXPECT_EQ(vectors[1].digest, "d41d8cd98f00b204e9800998ecf8427e");
}

INSTANTIATE_TEST_SUITE_P(Cases, DigestVectorFileTest, ::testing::ValuesIn(FileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DigestVectorFile, NamesEachBlockForItsFileAndTheLineItStartsOn) {
    std::istringstream in("# a source\n\nMechanism = MD5\nMessage = \"\"\nDigest = d41d8cd98f00b204e9800998ecf8427e\n"
                          "\n\n# another\nMechanism = MD5\nMessage = \"a\"\nDigest = 0cc175b9c0f1b6a831c399e269772661\n");
    const std::vector<DigestVector> vectors = parse_vectors(in, "vectors");
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0].name, "vectors_line3");
    EXPECT_EQ(vectors[1].name, "vectors_line9");
}

// A failure names the vector by its block: the mechanism, the message as the
// file gives it and the digest, or what is wrong with the block.
TEST(DigestVectorFile, PrintsAVectorAsItsBlockReads) {
    std::istringstream in("Mechanism = SHA-1\nMessage = \"ab\"\nRepeat = 3\nDigest = "
                          "6ea58f03c636bbefd101b15009bd3a0e36fb5565\n\nMechanism = MD5\nMessage = \"abc\"\n"
                          "Digest = 900150983cd24fb0d6963f7d28e17f72\n\nMechanism = MD5\n");
    const std::vector<DigestVector> vectors = parse_vectors(in, "vectors");
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_EQ(::testing::PrintToString(vectors[0]),
              "vectors_line1 (SHA-1 of \"ab\" x 3 is 6ea58f03c636bbefd101b15009bd3a0e36fb5565)");
    EXPECT_EQ(::testing::PrintToString(vectors[1]), "vectors_line6 (MD5 of \"abc\" is 900150983cd24fb0d6963f7d28e17f72)");
    EXPECT_EQ(::testing::PrintToString(vectors[2]), "vectors_line10 (vectors line 10: no Message)");
}

TEST(DigestVectorFile, ReadsTheMessageRepeated) {
    std::istringstream in("Mechanism = SHA-1\nMessage = \"ab\"\nRepeat = 3\nDigest = "
                          "6ea58f03c636bbefd101b15009bd3a0e36fb5565\n");
    const std::vector<DigestVector> vectors = parse_vectors(in, "vectors");
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0].mechanism, CKM_SHA_1);
    EXPECT_EQ(vectors[0].message, text_bytes("ababab"));
}

TEST(DigestVectorFile, AFileThatCannotBeReadIsAProblem) {
    const std::vector<DigestVector> vectors = read_vectors("no-such-file");
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_NE(vectors[0].problem.find("cannot read"), std::string::npos);
}

}  // namespace
