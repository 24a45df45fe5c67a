// With a 64-bit CK_ULONG, a digest input of 4 GiB or more is absorbed whole.
#include "digest_calls.h"
#include "digest_long_mapping.h"

namespace {

TEST_F(LongLengthTest, DigestUpdateAbsorbsEveryByte) {
    RepeatedMapping input(LONG_LENGTH, false);
    ASSERT_TRUE(input.ok());
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_SHA_1));
    ASSERT_RV(CKR_OK, p11->C_DigestUpdate(session, input.data(), wide_length(LONG_LENGTH)));
    // 8 * (2^32 + 777) bits: 0x1848 in the low word, 8 in the high word.
    const Bytes block = save_state(p11, session);
    EXPECT_EQ(to_hex(block.data() + 28, 8), "4818000008000000");
    EXPECT_EQ(to_hex(finish_digest(p11, session)), LONG_SHA1);
}

TEST_F(LongLengthTest, DigestAbsorbsEveryByte) {
    RepeatedMapping input(LONG_LENGTH, false);
    ASSERT_TRUE(input.ok());
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    Bytes digest(16);
    CK_ULONG length = digest.size();
    ASSERT_RV(CKR_OK, p11->C_Digest(session, input.data(), wide_length(LONG_LENGTH), digest.data(), &length));
    EXPECT_EQ(to_hex(digest), LONG_MD5);
}

}  // namespace
