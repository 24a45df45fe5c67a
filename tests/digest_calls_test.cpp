// The digest calls: the length protocol, restarting and abandoning digests,
// and the refusals, each of which leaves the operation record as it was.
#include <tuple>
#include <vector>

#include "digest_calls.h"
#include "support/fixtures.h"

namespace {

// Drives one session through the module's function list and checks return codes, reported lengths
// and digest bytes against fixed answers. Tests that hold for both mechanisms take the type, size
// and expected hex from a table row; the others name their mechanism. The usual path is to start a
// digest, feed it, provoke a refusal or a length query, and then show the running digest unharmed,
// by comparing saved state blocks or by finishing it to the known answer. A successful finish ends
// the operation, so further input needs a new C_DigestInit.
const char* const MD5_ABC = "900150983cd24fb0d6963f7d28e17f72";
const char* const SHA1_ABC = "a9993e364706816aba3e25717850c26c9cd0d89d";
const char* const MD5_EMPTY = "d41d8cd98f00b204e9800998ecf8427e";

struct Mechanism {
    const char* name;
    CK_MECHANISM_TYPE type;
    CK_ULONG size;
    const char* abc;  // digest of "abc"
};

// Sizes are in bytes, so the expected hex has twice as many digits: 32 for MD5, 40 for SHA-1.
const Mechanism MECHANISMS[] = {
    {"Md5", CKM_MD5, 16, MD5_ABC},
    {"Sha1", CKM_SHA_1, 20, SHA1_ABC},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Mechanism; without it a failure would print the parameter as raw bytes.
void PrintTo(const Mechanism& m, std::ostream* os) { *os << m.name; }

class DigestCallsTest : public SessionTest {
protected:
    // An empty out is passed as a null pointer, which makes the call a length query. The caller
    // sets length itself: it carries the capacity in and the digest size out, and is not taken
    // from out.size().
    CK_RV digest(const Bytes& data, Bytes& out, CK_ULONG& length) {
        return p11->C_Digest(session, data_of(data), data.size(), out.empty() ? nullptr : out.data(), &length);
    }
};

class EachMechanismTest : public DigestCallsTest, public ::testing::WithParamInterface<Mechanism> {};

TEST_P(EachMechanismTest, ShortBufferReportsTheSizeAndTheDigestGoesOn) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, GetParam().type));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));

    // The 0xAA filler shows whether the refused call wrote part of the digest.
    Bytes digest(GetParam().size, 0xAA);
    // One byte short: 15 for MD5, 19 for SHA-1.
    CK_ULONG length = GetParam().size - 1;
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, p11->C_DigestFinal(session, digest.data(), &length));
    EXPECT_EQ(length, GetParam().size);
    EXPECT_EQ(digest, Bytes(GetParam().size, 0xAA));

    // The refusal left the needed size in length, so the retry passes it on unchanged.
    EXPECT_RV(CKR_OK, p11->C_DigestFinal(session, digest.data(), &length));
    EXPECT_EQ(length, GetParam().size);
    EXPECT_EQ(to_hex(digest), GetParam().abc);

    length = GetParam().size;
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_DigestFinal(session, digest.data(), &length));
}

TEST_P(EachMechanismTest, LengthQueryAbsorbsNothing) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, GetParam().type));
    Bytes none;
    CK_ULONG length = 0;
    EXPECT_RV(CKR_OK, digest(text_bytes("abc"), none, length));
    EXPECT_EQ(length, GetParam().size);
    length = 3;
    // A non-empty buffer gives a non-null pointer, so this is the short-buffer case and not a
    // second length query.
    Bytes small(3, 0xAA);
    EXPECT_RV(CKR_BUFFER_TOO_SMALL, digest(text_bytes("abc"), small, length));
    EXPECT_EQ(length, GetParam().size);
    EXPECT_EQ(small, Bytes(3, 0xAA));

    Bytes out(GetParam().size);
    // Had either earlier call absorbed its input, this would be the digest of "abcabc" or longer.
    EXPECT_RV(CKR_OK, digest(text_bytes("abc"), out, length));
    EXPECT_EQ(to_hex(out), GetParam().abc);
}

TEST_P(EachMechanismTest, LargerBufferKeepsItsOtherBytes) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, GetParam().type));
    Bytes out(64, 0xAA);
    CK_ULONG length = out.size();
    // This must stop the test on failure, because length is used below as an offset into out. On
    // success it drops from 64 to 16 or 20, leaving 48 or 44 filler bytes to compare.
    ASSERT_RV(CKR_OK, digest(text_bytes("abc"), out, length));
    EXPECT_EQ(length, GetParam().size);
    EXPECT_EQ(to_hex(out.data(), length), GetParam().abc);
    EXPECT_EQ(Bytes(out.begin() + length, out.end()), Bytes(64 - length, 0xAA));
}

TEST_P(EachMechanismTest, DigestIncludesEarlierUpdates) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, GetParam().type));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("ab")));
    Bytes out(GetParam().size);
    CK_ULONG length = out.size();
    EXPECT_RV(CKR_OK, digest(text_bytes("c"), out, length));
    EXPECT_EQ(to_hex(out), GetParam().abc);
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, feed_digest(p11, session, text_bytes("c")));
}

TEST_P(EachMechanismTest, UnknownMechanismLeavesTheActiveDigestRunning) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, GetParam().type));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("ab")));
    const Bytes before = save_state(p11, session);
    for (CK_MECHANISM_TYPE other : {0x250UL, 0x0UL, 0x200UL, 0x211UL, 0x80000210UL}) {
        EXPECT_RV(CKR_MECHANISM_INVALID, start_digest(p11, session, other)) << other;
    }
    EXPECT_RV(CKR_DATA_INVALID, p11->C_DigestInit(session, nullptr));
    // Comparing the whole block also catches a change that the final digest might not show.
    EXPECT_EQ(save_state(p11, session), before);
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("c")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), GetParam().abc);
}

TEST_P(EachMechanismTest, MechanismParameterIsNotLookedAt) {
    CK_BYTE parameter[4] = {1, 2, 3, 4};
    // The length claims far more than the four bytes present, so a module that followed it would
    // read past the array.
    CK_MECHANISM mechanism = {GetParam().type, parameter, 0xFFFFFFFF};
    ASSERT_RV(CKR_OK, p11->C_DigestInit(session, &mechanism));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), GetParam().abc);
}

// The generator's names become part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mechanisms, EachMechanismTest, ::testing::ValuesIn(MECHANISMS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DigestCallsTest, InitAbandonsTheActiveDigestForEitherMechanism) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_SHA_1));
    // 100 bytes are one full 64-byte block and 36 bytes over, so both the chaining values and the
    // buffered input have changed before the restart.
    ASSERT_RV(CKR_OK, feed_digest(p11, session, pattern(100)));
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_ABC);

    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, pattern(100)));
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    // No input follows the restart, so anything kept from the 100 bytes would spoil the
    // empty-message digest.
    EXPECT_EQ(to_hex(finish_digest(p11, session)), MD5_EMPTY);
}

// Without an active digest the four calls refuse before they look at their
// pointers, null or not.
TEST_F(DigestCallsTest, CallsNeedAnActiveDigest) {
    CK_BYTE data[64] = {};
    CK_ULONG length = sizeof data;
    for (bool null : {false, true}) {
        CK_BYTE_PTR p = null ? nullptr : data;
        CK_ULONG_PTR pl = null ? nullptr : &length;
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_DigestUpdate(session, p, 3));
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_Digest(session, p, 3, p, pl));
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_DigestFinal(session, p, pl));
        EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, p11->C_GetOperationState(session, p, pl));
    }
    EXPECT_EQ(length, sizeof data);
}

TEST_F(DigestCallsTest, NullPointersAreRefusedAndChangeNothing) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("ab")));
    const Bytes before = save_state(p11, session);
    CK_BYTE out[16];
    CK_ULONG length = sizeof out;
    CK_BYTE c = 'c';

    EXPECT_RV(CKR_DATA_INVALID, p11->C_DigestUpdate(session, nullptr, 0));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_DigestUpdate(session, nullptr, 5));
    // A null output would ask for the length, but the null data pointer is refused first, even
    // with size 0.
    EXPECT_RV(CKR_DATA_INVALID, p11->C_Digest(session, nullptr, 0, nullptr, &length));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_Digest(session, nullptr, 1, out, &length));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_Digest(session, &c, 1, out, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_Digest(session, &c, 1, nullptr, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_DigestFinal(session, out, nullptr));
    EXPECT_RV(CKR_DATA_INVALID, p11->C_DigestFinal(session, nullptr, nullptr));
    EXPECT_EQ(length, sizeof out);
    EXPECT_EQ(save_state(p11, session), before);

    // length still holds 16 and the context still holds "ab", so adding "c" gives the known
    // answer.
    EXPECT_RV(CKR_OK, p11->C_Digest(session, &c, 1, out, &length));
    EXPECT_EQ(to_hex(out, length), MD5_ABC);
}

TEST_F(DigestCallsTest, UpdateOfLengthZeroChangesNothing) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_SHA_1));
    ASSERT_RV(CKR_OK, feed_digest(p11, session, text_bytes("abc")));
    const Bytes before = save_state(p11, session);
    // The pointer is valid, so only the zero length is tested; a null pointer with length 0 is
    // refused instead.
    CK_BYTE byte = 0x55;
    EXPECT_RV(CKR_OK, p11->C_DigestUpdate(session, &byte, 0));
    EXPECT_EQ(save_state(p11, session), before);
    EXPECT_EQ(to_hex(finish_digest(p11, session)), SHA1_ABC);
}

TEST_F(DigestCallsTest, NewSessionEndsTheDigest) {
    ASSERT_RV(CKR_OK, start_digest(p11, session, CKM_MD5));
    ASSERT_RV(CKR_OK, p11->C_CloseSession(session));
    // The new handle overwrites session, so the update below addresses the new session and not the
    // closed one.
    ASSERT_RV(CKR_OK, p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_RV(CKR_OPERATION_NOT_INITIALIZED, feed_digest(p11, session, text_bytes("abc")));
}

}  // namespace
