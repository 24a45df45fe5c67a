// C_SeedRandom and C_GenerateRandom: the exact byte sequences, seeding, and
// one generator per thread.
#include <thread>

#include "digest_calls.h"
#include "support/fixtures.h"

namespace {

const char* const FIRST_BYTES = "2923be84e16cd6ae";  // a thread that never seeded

// The generator's state belongs to the thread and outlives sessions, so a test that compares its
// own draws with FIRST_BYTES needs a thread that has neither drawn nor seeded before.
class RandomTest : public SessionTest {
protected:
    // The buffer starts as zeros and is returned even when the call fails; the failure is recorded
    // and the test goes on.
    Bytes draw(size_t size) {
        Bytes out(size, 0);
        EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, data_of(out), out.size()));
        return out;
    }

    CK_RV seed(const Bytes& seed) { return p11->C_SeedRandom(session, data_of(seed), seed.size()); }

    // draw_in_thread draws in a new thread, which starts from its own state.
    Bytes draw_in_thread(size_t size, const Bytes* seedFirst = nullptr) {
        Bytes out;
        // Seeding and drawing share one lambda because a seed only affects the thread that sets
        // it. The join comes before the return, so the captured references stay valid and out is
        // complete when it is read.
        std::thread([&] {
            if (seedFirst != nullptr) {
                EXPECT_RV(CKR_OK, seed(*seedFirst));
            }
            out = draw(size);
        }).join();
        return out;
    }
};

TEST_F(RandomTest, UnseededThreadStartsFromOne) {
    EXPECT_EQ(to_hex(draw(8)), FIRST_BYTES);
}

TEST_F(RandomTest, SeedsFromTheFirstWordOfTheSha1Digest) {
    const struct {
        const char* seed;
        const char* bytes;
    } cases[] = {
        {"abc", "83f8ae3cb45219d2"},  // SHA-1 word A9993E36
        {"", "ce0ffe0e7200d9b4"},     // SHA-1 word DA39A3EE, the empty message
    };
    for (const auto& c : cases) {
        // The second round seeds again after eight bytes were drawn; getting the same bytes shows
        // that a seed replaces the state and does not mix with it.
        for (int twice = 0; twice < 2; ++twice) {
            ASSERT_RV(CKR_OK, seed(text_bytes(c.seed)));
            EXPECT_EQ(to_hex(draw(8)), c.bytes) << '"' << c.seed << '"';
        }
    }
}

TEST_F(RandomTest, PiecesDeliverTheSameBytesAsOneCall) {
    // Drawn before the loop seeds anything, so its first eight bytes can be held against
    // FIRST_BYTES at the end.
    const Bytes whole = draw(1000);
    for (size_t piece : {1, 2, 3, 4, 5, 7, 9}) {
        ASSERT_RV(CKR_OK, seed(text_bytes("")));
        const Bytes reference = draw(1000);
        ASSERT_RV(CKR_OK, seed(text_bytes("")));
        Bytes pieces;
        while (pieces.size() < reference.size()) {
            // The last piece is cut to what remains: with pieces of 7, 142 draws give 994 bytes
            // and the last one asks for 6.
            Bytes next = draw(std::min(piece, reference.size() - pieces.size()));
            pieces.insert(pieces.end(), next.begin(), next.end());
        }
        EXPECT_EQ(to_hex(pieces), to_hex(reference)) << piece;
    }
    EXPECT_EQ(to_hex(whole.data(), 8), FIRST_BYTES);
}

TEST_F(RandomTest, TwoCallsOfFourGiveTheFirstEight) {
    // Drawn in a statement of its own, because C++ does not fix which operand of + is evaluated
    // first and the halves could swap.
    const std::string first = to_hex(draw(4));
    EXPECT_EQ(first + to_hex(draw(4)), FIRST_BYTES);
}

TEST_F(RandomTest, NullPointersAreRefusedAndTheSequenceGoesOn) {
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GenerateRandom(session, nullptr, 0));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GenerateRandom(session, nullptr, 8));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_SeedRandom(session, nullptr, 0));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_SeedRandom(session, nullptr, 3));
    // Still the first eight bytes, so the refused calls neither advanced nor reseeded the
    // generator.
    EXPECT_EQ(to_hex(draw(8)), FIRST_BYTES);
}

TEST_F(RandomTest, LengthZeroWritesNothingAndTakesNoStep) {
    CK_BYTE byte = 0x5A;
    EXPECT_RV(CKR_OK, p11->C_GenerateRandom(session, &byte, 0));
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(to_hex(draw(8)), FIRST_BYTES);
}

TEST_F(RandomTest, EachThreadKeepsItsOwnSequence) {
    ASSERT_RV(CKR_OK, seed(text_bytes("abc")));
    EXPECT_EQ(to_hex(draw(4)), "83f8ae3c");
    // Another thread starts from 1, and its seed stays its own.
    EXPECT_EQ(to_hex(draw_in_thread(8)), FIRST_BYTES);
    const Bytes empty = text_bytes("");
    EXPECT_EQ(to_hex(draw_in_thread(8, &empty)), "ce0ffe0e7200d9b4");
    // The second half of the "abc" sequence 83f8ae3cb45219d2: the draws and the seed in the other
    // threads did not move this one.
    EXPECT_EQ(to_hex(draw(4)), "b45219d2");
}

TEST_F(RandomTest, SurvivesFinalizeAndSessions) {
    const Bytes first = draw(4);
    ASSERT_RV(CKR_OK, p11->C_Finalize(nullptr));
    ASSERT_RV(CKR_OK, p11->C_Initialize(nullptr));
    // Finalizing ended the old session, and draw uses the fixture's session member, so the new
    // handle must be stored there.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(to_hex(first) + to_hex(draw(4)), FIRST_BYTES);
}

TEST_F(RandomTest, SeedingLeavesADigestInProgressAlone) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_SHA_1));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("ab")));
    const Bytes before = save_state(p11, session);
    // Seeding computes a SHA-1 digest of its own, here over 300 bytes and so several 64-byte
    // blocks, while the session's digest holds "ab". The saved state must not change, and adding
    // "c" must still give the digest of "abc".
    ASSERT_RV(CKR_OK, seed(pattern(300)));
    EXPECT_EQ(save_state(p11, session), before);
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("c")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
