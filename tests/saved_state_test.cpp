// The saved operation state: the exact 120-byte block, restoring it any
// number of times and in a later session, the search stack travelling with
// the digest, and the blocks that C_SetOperationState refuses.
#include <vector>

#include "digest_calls.h"
#include "support/fixtures.h"
#include "unknown_mechanism_cases.h"

namespace {

// The digests of "abc", the text that block_after_abc feeds, so a restored block that is finished
// at once must give one of these.
const char* const MD5_ABC = "900150983cd24fb0d6963f7d28e17f72";
const char* const SHA1_ABC = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Offsets in the block.
constexpr size_t MECHANISM = 4, CONTEXT = 8, FOUND_COUNT = 100, FOUND_HANDLES = 104;
// The MD5 context is 16 bytes of chaining value, 8 of bit count and 64 of buffer, so it ends at 8
// + 88 = 96, four bytes before FOUND_COUNT.
constexpr size_t MD5_COUNT = CONTEXT + 16, MD5_BUFFER = CONTEXT + 24;
// SHA-1 chains 20 bytes, which moves its count to 28 and its buffer to 36; that buffer ends at
// 100, right where the search stack begins.
constexpr size_t SHA1_COUNT = CONTEXT + 20;

// Writes the lowest byte first whatever the host's byte order: 0x401 becomes 01 04 00 00. The four
// bytes must lie inside the block, as nothing here checks the offset.
void put_word(Bytes& block, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int; the lower three always fit.
uint32_t word_at(const Bytes& block, size_t offset) {
    return block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 | uint32_t{block[offset + 3]} << 24;
}

class SavedStateTest : public SessionTest {
protected:
    // Uses EXPECT_RV since an ASSERT cannot stand in a function that returns a value. The digest
    // is still active after the save, and callers may either finish it or start another over it.
    Bytes block_after_abc(CK_MECHANISM_TYPE mechanism) {
        EXPECT_RV(CKR_OK, start_digest(p11, session, mechanism));
        EXPECT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));
        return save_state(p11, session);
    }
};

// Expected start of a block saved after "abc", one row for each mechanism.
struct FreshBlock {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    const char* head;  // flag, mechanism, chaining value
};

// The words are stored lowest byte first, so 10020000 is 0x210, the value of CKM_MD5. The chaining
// values are still the initial ones, because three bytes do not fill a 64-byte block and nothing
// has been compressed yet.
const FreshBlock FRESH_BLOCKS[] = {
    {"Md5", CKM_MD5, "00040000 10020000 0123456789abcdeffedcba9876543210"},
    {"Sha1", CKM_SHA_1, "00040000 20020000 0123456789abcdeffedcba9876543210f0e1d2c3"},
};

void PrintTo(const FreshBlock& b, std::ostream* os) { *os << b.name; }

class FreshBlockTest : public SavedStateTest, public ::testing::WithParamInterface<FreshBlock> {};

TEST_P(FreshBlockTest, AfterAbc) {
    // The count (24 bits) and the pending bytes follow; the rest is as the
    // module was loaded.
    Bytes expected = from_hex(std::string(GetParam().head) + "1800000000000000 616263");
    // For MD5 the head has 24 bytes, so with 8 of count and 3 of text 35 bytes are given and 85
    // zeros follow; for SHA-1 it is 39 and 81. The zeros cover the unused buffer and the empty
    // search stack, so no earlier digest or search may have run in the loaded module.
    expected.resize(SAVED_STATE_SIZE, 0);
    EXPECT_EQ(to_hex(block_after_abc(GetParam().mechanism)), to_hex(expected));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, FreshBlockTest, ::testing::ValuesIn(FRESH_BLOCKS),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through the three uses of the length argument: asking for the size with a null buffer,
// offering too little room, and offering more than needed.
TEST_F(SavedStateTest, LengthProtocol) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    CK_ULONG length = 0;
    EXPECT_RV(CKR_OK, p11->C_GetOperationState(session, nullptr, &length));
    EXPECT_EQ(length, SAVED_STATE_SIZE);

    Bytes buffer(200, 0xAA);
    // One byte short of the block: the call must report the needed size and leave the buffer as it
    // was, not write a part.
    length = 119;
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_GetOperationState(session, buffer.data(), &length));
    EXPECT_EQ(length, SAVED_STATE_SIZE);
    EXPECT_EQ(buffer, Bytes(200, 0xAA));

    length = buffer.size();
    EXPECT_RV(CKR_OK, p11->C_GetOperationState(session, buffer.data(), &length));
    EXPECT_EQ(length, SAVED_STATE_SIZE);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), from_hex("00040000"));
    // The 80 bytes behind the block keep their pattern, so the call writes 120 bytes and does not
    // use up the larger length it was given.
    EXPECT_EQ(Bytes(buffer.begin() + 120, buffer.end()), Bytes(80, 0xAA));

    // Without a length pointer there is nowhere to report the size, so the call is refused with or
    // without a buffer.
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetOperationState(session, nullptr, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_GetOperationState(session, buffer.data(), nullptr));
}

TEST_F(SavedStateTest, SaveFinishRestoreAndResume) {
    const struct {
        CK_MECHANISM_TYPE mechanism;
        const char* abc;
        const char* abcdef;
    } cases[] = {
        {CKM_MD5, MD5_ABC, "e80b5017098950fc58aad83c8c14978e"},
        {CKM_SHA_1, SHA1_ABC, "1f8ac10f23c5b5bc1167bda84b833e5c057a77d2"},
    };
    // Finishing ends the live digest, so the digest of "abcdef" can only come out right if the
    // restore brings back chaining value, count and pending bytes together.
    for (const auto& c : cases) {
        const Bytes block = block_after_abc(c.mechanism);
        EXPECT_EQ(to_hex(finish_digest(p11, session)), c.abc);
        ASSERT_RV(CKR_OK, restore_state(p11, session, block));
        ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("def")));
        EXPECT_EQ(to_hex(finish_digest(p11, session)), c.abcdef);
        // The same block again yields the same digest again.
        ASSERT_RV(CKR_OK, restore_state(p11, session, block));
        EXPECT_EQ(to_hex(finish_digest(p11, session)), c.abc);
    }
}

TEST_F(SavedStateTest, RestoresInALaterSessionAnyNumberOfTimes) {
    const Bytes block = block_after_abc(CKM_SHA_1);
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    // The new handle goes into the fixture's own variable, so that the helpers below work on the
    // new session.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // A new session has no active digest, and that is noticed before the null length pointer,
    // which would give CKR_DATA_INVALID otherwise.
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_GetOperationState(session, nullptr, nullptr));
    // Each round ends with the digest finished, so each needs its own restore. Saving straight
    // after a restore must give back the same 120 bytes.
    for (int i = 0; i < 3; ++i) {
        ASSERT_RV(CKR_OK, restore_state(p11, session, block));
        EXPECT_EQ(save_state(p11, session), block);
        EXPECT_EQ(to_hex(finish_digest(p11, session)), SHA1_ABC);
    }
}

TEST_F(SavedStateTest, SearchStackTravelsWithTheDigest) {
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_ATTRIBUTE byClass = {CKA_CLASS, &certificate, sizeof certificate};
    // The certificate is object 3, so this leaves a stack with a single entry, which the words of
    // the block show further down.
    ASSERT_RV(CKR_OK, p11->C_FindObjectsInit(session, &byClass, 1));
    // A search alone cannot be saved.
    CK_ULONG length = SAVED_STATE_SIZE;
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_GetOperationState(session, nullptr, &length));

    // Starting a digest leaves the pending search alone; the two share only the saved block.
    const Bytes block = block_after_abc(CKM_MD5);
    EXPECT_EQ(word_at(block, FOUND_COUNT), 1u);
    EXPECT_EQ(word_at(block, FOUND_HANDLES), 3u);

    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    // Empties the live stack and ends the digest, so that whatever is found after the restore has
    // come from the block.
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    ASSERT_EQ(count, 1u);
    ASSERT_RV(CKR_OK, p11->C_FindObjectsFinal(session));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_ABC);

    ASSERT_RV(CKR_OK, restore_state(p11, session, block));
    // Reset so that the 1 of the earlier search cannot pass for a new result.
    count = 0;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(found[0], 3u);
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_ABC);
}

// The last four context bytes belong to SHA-1 only; MD5 keeps what was there.
TEST_F(SavedStateTest, Md5LeavesTheLastFourContextBytesAlone) {
    Bytes block = block_after_abc(CKM_SHA_1);
    // Offset 96 is CONTEXT + 88, the last four bytes of the SHA-1 buffer. The value is written
    // backwards because put_word stores the low byte first: the bytes become de ad be ef.
    put_word(block, 96, 0xEFBEADDE);
    ASSERT_RV(CKR_OK, restore_state(p11, session, block));
    const Bytes md5 = block_after_abc(CKM_MD5);
    EXPECT_EQ(to_hex(md5.data() + 96, 4), "deadbeef");
}

// An init keeps the buffer, so the last padded block of the previous
// digest shows behind the new pending bytes.
TEST_F(SavedStateTest, InitKeepsTheBytesOfEarlierWork) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("0123456789")));
    // Padding is done in the buffer itself, which is what leaves the bytes that the next block
    // shows.
    finish_digest(p11, session);
    const Bytes block = block_after_abc(CKM_MD5);

    // The ten digits with their first three replaced by "abc"; the 0x80 after them is the start of
    // the old padding.
    Bytes buffer = text_bytes("abc3456789");
    buffer.push_back(0x80);
    // Zeros up to byte 56 leave the last 8 of the 64 bytes for the bit count.
    buffer.resize(56, 0);
    const Bytes count = from_hex("5000000000000000");  // 80 bits
    buffer.insert(buffer.end(), count.begin(), count.end());
    EXPECT_EQ(to_hex(block.data() + MD5_BUFFER, 64), to_hex(buffer));
}

TEST_F(SavedStateTest, BitCountCarriesPastTwoToThe32Bits) {
    for (auto [mechanism, countOffset] : {std::pair{CKM_MD5, MD5_COUNT}, std::pair{CKM_SHA_1, SHA1_COUNT}}) {
        Bytes block = block_after_abc(mechanism);
        // 0xFFFFFFE8 bits are 0x1FFFFFFD bytes, and modulo 64 that is 61. The 8 new bytes add 64
        // bits: the low word wraps to 0x28 and the high word goes from 7 to 8. One block is
        // completed and 5 bytes, 0x28 bits, stay pending.
        put_word(block, countOffset, 0xFFFFFFE8);  // 61 bytes pending
        put_word(block, countOffset + 4, 7);
        ASSERT_RV(CKR_OK, restore_state(p11, session, block));
        ASSERT_RV(CKR_OK, feed_digest(p11, session, pattern(8)));
        const Bytes after = save_state(p11, session);
        EXPECT_EQ(word_at(after, countOffset), 0x28u) << mechanism;
        EXPECT_EQ(word_at(after, countOffset + 4), 8u) << mechanism;
    }
}

TEST_F(SavedStateTest, UnknownMechanismWordKeepsTheDigestActiveButUnusable) {
    Bytes block = block_after_abc(CKM_MD5);
    // The restore does not check this word, so the block is accepted and the refusal comes only
    // when the digest is used.
    put_word(block, MECHANISM, 0x250);
    ASSERT_RV(CKR_OK, restore_state(p11, session, block));

    CK_BYTE out[20];
    CK_ULONG length = sizeof out;
    CK_BYTE data = 'd';
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_DigestUpdate(session, &data, 1));
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_Digest(session, &data, 1, out, &length));
    // Even the question for the size, with a null output, is refused, since the size depends on
    // the mechanism.
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_Digest(session, &data, 1, nullptr, &length));
    EXPECT_RV(CKR_MECHANISM_INVALID, p11->C_DigestFinal(session, out, &length));
    // None of the refused calls changed the length or, as the save shows, ended the digest or
    // touched its record.
    EXPECT_EQ(length, sizeof out);
    EXPECT_EQ(save_state(p11, session), block);

    // A new start writes the mechanism afresh and so makes the session usable again.
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_ABC);
}

// The checks come in the documented order, and none of these calls changes
// the restored state.
class UnknownMechanismOrder : public SavedStateTest, public ::testing::WithParamInterface<UnknownMechanismCase> {};

TEST_P(UnknownMechanismOrder, NullDataFirstThenTheMechanismThenNullLengths) {
    const Bytes block = with_unknown_mechanism(block_after_abc(CKM_MD5));
    ASSERT_RV(CKR_OK, restore_state(p11, session, block));
    EXPECT_RV(GetParam().expected, GetParam().call(p11, session));
    EXPECT_EQ(to_hex(save_state(p11, session)), to_hex(block));
}

INSTANTIATE_TEST_SUITE_P(Calls, UnknownMechanismOrder, ::testing::ValuesIn(UnknownMechanismCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each refused block leaves the record as it was.
struct Refusal {
    const char* name;
    CK_RV expected;
    // The length handed to the call; the test sizes its buffer to match, so even 121 is backed by
    // real bytes.
    size_t length;
    bool nullBlock;
    CK_OBJECT_HANDLE encryptionKey, authenticationKey;
    // Runs on the full 120-byte block, before the test cuts or extends it, so the offsets are in
    // range for each row.
    void (*spoil)(Bytes& block);
};

// For rows whose fault lies in the arguments and not in the bytes.
void keep(Bytes&) {}

// Rows with two faults fix the order of the checks. A bad length wins over a null block, a null
// block wins over a key handle, and a bad first word or search stack also wins over a key handle;
// CKR_KEY_NOT_NEEDED is left for blocks that are otherwise good.
const Refusal REFUSALS[] = {
    {"Length119", CKR_SAVED_STATE_INVALID, 119, false, 0, 0, keep},
    {"Length121", CKR_SAVED_STATE_INVALID, 121, false, 0, 0, keep},
    {"Length0", CKR_SAVED_STATE_INVALID, 0, false, 0, 0, keep},
    {"BadLengthWithKey", CKR_SAVED_STATE_INVALID, 119, false, 1, 0, keep},
    {"FirstWord401", CKR_SAVED_STATE_INVALID, 120, false, 0, 0, [](Bytes& b) { put_word(b, 0, 0x401); }},
    {"FirstWord600", CKR_SAVED_STATE_INVALID, 120, false, 0, 0, [](Bytes& b) { put_word(b, 0, 0x600); }},
    {"FirstWordZero", CKR_SAVED_STATE_INVALID, 120, false, 0, 0, [](Bytes& b) { put_word(b, 0, 0); }},
    {"FirstWordBigEndian", CKR_SAVED_STATE_INVALID, 120, false, 0, 0, [](Bytes& b) { put_word(b, 0, 0x40000); }},
    {"BadFirstWordWithKey", CKR_SAVED_STATE_INVALID, 120, false, 1, 1, [](Bytes& b) { put_word(b, 0, 0x401); }},
    {"EncryptionKey", CKR_KEY_NOT_NEEDED, 120, false, 1, 0, keep},
    {"AuthenticationKey", CKR_KEY_NOT_NEEDED, 120, false, 0, 1, keep},
    {"NullBlock", CKR_DATA_INVALID, 120, true, 0, 0, keep},
    {"NullBlockWithKey", CKR_DATA_INVALID, 120, true, 1, 0, keep},
    {"NullBlockBadLength", CKR_SAVED_STATE_INVALID, 119, true, 0, 0, keep},
    {"FoundCount5", CKR_SAVED_STATE_INVALID, 120, false, 0, 0, [](Bytes& b) { put_word(b, FOUND_COUNT, 5); }},
    {"FoundCountHuge", CKR_SAVED_STATE_INVALID, 120, false, 0, 0,
     [](Bytes& b) { put_word(b, FOUND_COUNT, 0xFFFFFFFF); }},
    {"FoundHandle0", CKR_SAVED_STATE_INVALID, 120, false, 0, 0,
     [](Bytes& b) {
         // The first entry is good and the second is 0, so looking at the first entry alone would
         // miss the fault.
         put_word(b, FOUND_COUNT, 2);
         put_word(b, FOUND_HANDLES, 1);
         put_word(b, FOUND_HANDLES + 4, 0);
     }},
    {"FoundHandle5", CKR_SAVED_STATE_INVALID, 120, false, 0, 0,
     [](Bytes& b) {
         put_word(b, FOUND_COUNT, 4);
         // Gives 1, 2, 3, 5: only the last entry is beyond the four objects, so the check has to
         // reach the full count.
         for (uint32_t i = 0; i < 4; ++i) put_word(b, FOUND_HANDLES + 4 * i, i == 3 ? 5 : i + 1);
     }},
    // The stack is a check of the block, made before the key handles.
    {"BadStackWithKey", CKR_SAVED_STATE_INVALID, 120, false, 1, 0, [](Bytes& b) { put_word(b, FOUND_COUNT, 5); }},
    // No search leaves a stack that names one object twice, and a search
    // from it would return that handle twice (found by the fuzz targets).
    {"FoundHandleTwice", CKR_SAVED_STATE_INVALID, 120, false, 0, 0,
     [](Bytes& b) {
         // All three handles name existing objects and the count is in range, so only the repeated
         // 2 can cause the refusal.
         put_word(b, FOUND_COUNT, 3);
         put_word(b, FOUND_HANDLES, 2);
         put_word(b, FOUND_HANDLES + 4, 2);
         put_word(b, FOUND_HANDLES + 8, 3);
     }},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedBlockTest : public SavedStateTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedBlockTest, LeavesTheRecordAsItWas) {
    const Refusal& r = GetParam();
    Bytes block = block_after_abc(CKM_SHA_1);
    r.spoil(block);
    // At least one byte is kept because data() of an empty vector may be null, which would turn
    // Length0 into a null-block case; the call still gets a length of 0.
    block.resize(std::max<size_t>(r.length, 1), 0);
    // The live digest differs from the block in both mechanism and text, so even a partly applied
    // block would show in the comparison.
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("ab")));
    const Bytes before = save_state(p11, session);

    EXPECT_RV(r.expected, p11->C_SetOperationState(session, r.nullBlock ? nullptr : block.data(), r.length,
                                                   r.encryptionKey, r.authenticationKey));
    EXPECT_EQ(save_state(p11, session), before);
    // The search stack stays as empty as it was.
    CK_OBJECT_HANDLE found[4] = {};
    // Starts at 99 so that the 0 expected below must have been written by the call.
    CK_ULONG count = 99;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    EXPECT_EQ(count, 0UL);
    // Completes "ab" to "abc": the digest not only looks unchanged but still works.
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("c")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_ABC);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RefusedBlockTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the entries in use must name objects; the others travel as they are.
TEST_F(SavedStateTest, AcceptsAnySoundSearchStack) {
    for (uint32_t count = 0; count <= 4; ++count) {
        Bytes block = block_after_abc(CKM_SHA_1);
        put_word(block, FOUND_COUNT, count);
        // With a count of 2 the entries are 4, 3 and twice 0xDEADBEEF. The used ones run
        // downwards, opposite to what a search leaves, so order is no ground for refusal.
        for (uint32_t i = 0; i < 4; ++i) put_word(block, FOUND_HANDLES + 4 * i, i < count ? 4 - i : 0xDEADBEEF);
        ASSERT_RV(CKR_OK, restore_state(p11, session, block)) << count;
        EXPECT_EQ(save_state(p11, session), block);
    }
}

// A restored stack is popped from its top, the last entry in use.
TEST_F(SavedStateTest, RestoredStackIsPoppedFromTheTop) {
    Bytes block = block_after_abc(CKM_MD5);
    // The entries 2 and 3, bottom to top, come out as 3 and 2, the order in which a real search
    // returns its matches.
    put_word(block, FOUND_COUNT, 2);
    put_word(block, FOUND_HANDLES, 2);
    put_word(block, FOUND_HANDLES + 4, 3);
    ASSERT_RV(CKR_OK, restore_state(p11, session, block));
    CK_OBJECT_HANDLE found[4] = {};
    CK_ULONG count = 0;
    ASSERT_RV(CKR_OK, p11->C_FindObjects(session, found, 4, &count));
    ASSERT_EQ(count, 2UL);
    EXPECT_EQ(found[0], 3UL);
    EXPECT_EQ(found[1], 2UL);
}

}  // namespace
