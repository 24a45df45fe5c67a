#include "digest/digest.h"

#include "base/long_lengths.h"
#include "base/narrow.h"
#include "digest/saved_block.h"
#include "engines/md5.h"
#include "engines/sha1.h"

namespace {

// The digest size of a mechanism word, or 0 for a word that is neither of
// the two: a restored block can carry any word.
uint32_t digest_size(uint32_t mechanism) {
    switch (mechanism) {
        case CKM_MD5: return MD5_DIGEST_SIZE;
        case CKM_SHA_1: return SHA1_DIGEST_SIZE;
        default: return 0;
    }
}

void set_digest_flag(OperationState& op, bool on) {
    uint32_t& active = op.activeOperations;
    active = on ? active | OP_DIGEST : active & ~OP_DIGEST;
}

// absorb_piece, absorb and finish run the engine of the active mechanism,
// which the caller has checked.
void absorb_piece(OperationState& op, const uint8_t* piece, uint32_t size) {
    if (op.digestMechanism == CKM_MD5) {
        md5_update(op.digestContext.md5, piece, size);
    } else {
        sha1_update(op.digestContext.sha1, piece, size);
    }
}

// A length beyond 32 bits, in pieces; out of line, so that the short update
// keeps nothing of this loop.
[[gnu::noinline]] void absorb_in_pieces(OperationState& op, const uint8_t* data, CK_ULONG length) {
    feed_in_pieces(data, length, [&op](const uint8_t* piece, uint32_t size) { absorb_piece(op, piece, size); });
}

void absorb(OperationState& op, const uint8_t* data, CK_ULONG length) {
    uint32_t whole;
    if (narrow_u32(length, whole)) {
        absorb_piece(op, data, whole);
    } else {
        absorb_in_pieces(op, data, length);
    }
}

void finish(OperationState& op, uint8_t* out) {
    if (op.digestMechanism == CKM_MD5) {
        md5_final(out, op.digestContext.md5);
    } else {
        sha1_final(out, op.digestContext.sha1);
    }
    set_digest_flag(op, false);
}

// deliver is the length protocol shared by C_Digest and C_DigestFinal; the
// data (none for C_DigestFinal) is absorbed only with the digest delivered.
CK_RV deliver(OperationState& op, const uint8_t* data, CK_ULONG dataLength, CK_BYTE_PTR pDigest,
              CK_ULONG_PTR pulDigestLen) {
    const uint32_t size = digest_size(op.digestMechanism);
    if (size == 0) return CKR_MECHANISM_INVALID;
    if (pulDigestLen == nullptr) return CKR_DATA_INVALID;
    if (pDigest == nullptr) {
        *pulDigestLen = size;
        return CKR_OK;
    }
    if (*pulDigestLen < size) {
        *pulDigestLen = size;
        return CKR_BUFFER_TOO_SMALL;
    }
    *pulDigestLen = size;
    if (data != nullptr) absorb(op, data, dataLength);
    finish(op, pDigest);
    return CKR_OK;
}

}  // namespace

bool digest_active(const OperationState& op) { return (op.activeOperations & OP_DIGEST) != 0; }

CK_RV digest_init(OperationState& op, CK_MECHANISM_PTR pMechanism) {
    if (pMechanism == nullptr) return CKR_DATA_INVALID;
    const CK_MECHANISM_TYPE mechanism = pMechanism->mechanism;
    if (mechanism != CKM_MD5 && mechanism != CKM_SHA_1) return CKR_MECHANISM_INVALID;
    settle_context_words(op);
    if (mechanism == CKM_MD5) {
        md5_init(op.digestContext.md5);
    } else {
        sha1_init(op.digestContext.sha1);
    }
    // Both mechanism values fit the 32-bit word of the saved state.
    op.digestMechanism = static_cast<uint32_t>(mechanism);
    set_digest_flag(op, true);
    return CKR_OK;
}

CK_RV digest_update(OperationState& op, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    if (!digest_active(op)) return CKR_OPERATION_NOT_INITIALIZED;
    if (pPart == nullptr) return CKR_DATA_INVALID;
    if (digest_size(op.digestMechanism) == 0) return CKR_MECHANISM_INVALID;
    absorb(op, pPart, ulPartLen);
    return CKR_OK;
}

CK_RV digest(OperationState& op, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
             CK_ULONG_PTR pulDigestLen) {
    if (!digest_active(op)) return CKR_OPERATION_NOT_INITIALIZED;
    if (pData == nullptr) return CKR_DATA_INVALID;
    return deliver(op, pData, ulDataLen, pDigest, pulDigestLen);
}

CK_RV digest_final(OperationState& op, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    if (!digest_active(op)) return CKR_OPERATION_NOT_INITIALIZED;
    return deliver(op, nullptr, 0, pDigest, pulDigestLen);
}
