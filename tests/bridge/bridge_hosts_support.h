// What the bridge's host tests share: loading the bridge under a given
// QUORBELLANE_BRIDGE value, opening sessions, and the four digests they
// check against (RFC 1321 A.5 and FIPS 180-1 for "abc"; "abcdef" as OpenSSL
// computes it).
#pragma once

#include <string>
#include <vector>

#include "support/fixtures.h"

using Bytes = std::vector<CK_BYTE>;

inline Bytes hex_bytes(const char* text) {
    Bytes bytes;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        unsigned value = 0;
        std::sscanf(text + i, "%2x", &value);
        bytes.push_back(static_cast<CK_BYTE>(value));
    }
    return bytes;
}

struct KnownDigest {
    CK_MECHANISM_TYPE mechanism;
    const char* message;
    Bytes digest;
};

inline const KnownDigest KnownDigests[] = {
    {CKM_MD5, "abc", hex_bytes("900150983cd24fb0d6963f7d28e17f72")},
    {CKM_MD5, "abcdef", hex_bytes("e80b5017098950fc58aad83c8c14978e")},
    {CKM_SHA_1, "abc", hex_bytes("a9993e364706816aba3e25717850c26c9cd0d89d")},
    {CKM_SHA_1, "abcdef", hex_bytes("1f8ac10f23c5b5bc1167bda84b833e5c057a77d2")},
};

// BridgeHostTest loads the bridge; initialize sets QUORBELLANE_BRIDGE to
// the given value (or removes it for nullptr) and calls C_Initialize.
class BridgeHostTest : public LoadedTest {
protected:
    CK_RV initialize(const char* settings, CK_VOID_PTR args = nullptr) {
        if (settings == nullptr) {
            unset_env("QUORBELLANE_BRIDGE");
        } else {
            set_env("QUORBELLANE_BRIDGE", settings);
        }
        return p11->C_Initialize(args);
    }

    CK_SESSION_HANDLE open(CK_FLAGS flags = CKF_SERIAL_SESSION) {
        CK_SESSION_HANDLE handle = 0;
        EXPECT_RV(CKR_OK, p11->C_OpenSession(0, flags, nullptr, nullptr, &handle));
        return handle;
    }

    CK_TOKEN_INFO token_info() {
        CK_TOKEN_INFO info{};
        EXPECT_RV(CKR_OK, p11->C_GetTokenInfo(0, &info));
        return info;
    }

    CK_SESSION_INFO session_info(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info{};
        EXPECT_RV(CKR_OK, p11->C_GetSessionInfo(session, &info));
        return info;
    }

    CK_RV update(CK_SESSION_HANDLE session, const std::string& part) {
        std::string copy = part;
        return p11->C_DigestUpdate(session, reinterpret_cast<CK_BYTE_PTR>(copy.data()),
                                   static_cast<CK_ULONG>(copy.size()));
    }

    Bytes final(CK_SESSION_HANDLE session) {
        CK_BYTE digest[20] = {};
        CK_ULONG length = sizeof digest;
        EXPECT_RV(CKR_OK, p11->C_DigestFinal(session, digest, &length));
        return Bytes(digest, digest + length);
    }
};
