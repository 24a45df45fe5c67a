// What the tests expect of the token's four objects: every attribute in its
// stored order, with its value. Written out here, not taken from the module.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cryptoki.h"

// How an attribute holds its value.
enum class Held {
    bytes,        // the bytes below
    empty,        // a value of length 0
    sensitive,    // no value: it can never be read
    certificate,  // a slice of the certificate's CKA_VALUE
    clock,        // the 16-character UTC time of the last read or search
};

struct ExpectedAttribute {
    const char* name;
    CK_ATTRIBUTE_TYPE type;
    Held held;
    std::vector<CK_BYTE> bytes;  // Held::bytes
    CK_ULONG offset = 0;         // Held::certificate
    CK_ULONG sliceLength = 0;    // Held::certificate

    // length is what C_GetAttributeValue reports for a readable attribute.
    CK_ULONG length() const {
        switch (held) {
            case Held::bytes: return static_cast<CK_ULONG>(bytes.size());
            case Held::certificate: return sliceLength;
            case Held::clock: return 16;
            case Held::empty:
            case Held::sensitive: break;
        }
        return 0;
    }
};

// CK_ULONG values are stored in the width of CK_ULONG, little-endian.
inline std::vector<CK_BYTE> ulong_bytes(CK_ULONG value) {
    std::vector<CK_BYTE> out(sizeof(CK_ULONG));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<CK_BYTE>(value >> (8 * i));
    return out;
}

inline std::vector<CK_BYTE> text_bytes(const std::string& text, bool withZero) {
    std::vector<CK_BYTE> out(text.begin(), text.end());
    if (withZero) out.push_back(0);
    return out;
}

#define EXPECT_ULONG(type, value) {#type, type, Held::bytes, ulong_bytes(value)}
#define EXPECT_BYTES(type, ...) {#type, type, Held::bytes, std::vector<CK_BYTE>{__VA_ARGS__}}
#define EXPECT_LABEL(type, text) {#type, type, Held::bytes, text_bytes(text, true)}
#define EXPECT_DATE(type, text) {#type, type, Held::bytes, text_bytes(text, false)}
#define EXPECT_EMPTY(type) {#type, type, Held::empty, {}}
#define EXPECT_SENSITIVE(type) {#type, type, Held::sensitive, {}}
#define EXPECT_SLICE(type, offset, length) {#type, type, Held::certificate, {}, offset, length}
#define EXPECT_CLOCK(type) {#type, type, Held::clock, {}}

struct ExpectedObject {
    const char* name;
    CK_OBJECT_HANDLE handle;
    bool isPrivate;
    std::vector<ExpectedAttribute> attributes;

    // size is sizeof(CK_ATTRIBUTE) for every record plus the value lengths.
    CK_ULONG size() const {
        CK_ULONG total = static_cast<CK_ULONG>(sizeof(CK_ATTRIBUTE) * attributes.size());
        for (const ExpectedAttribute& attribute : attributes) total += attribute.length();
        return total;
    }
};

inline void PrintTo(const ExpectedObject& object, std::ostream* os) { *os << object.name; }

inline const std::vector<ExpectedObject>& expected_objects() {
    static const std::vector<ExpectedObject> objects = {
        {"PrivateKey", 1, true, {
            EXPECT_ULONG(CKA_CLASS, CKO_PRIVATE_KEY),
            EXPECT_BYTES(CKA_TOKEN, 0x01),
            EXPECT_BYTES(CKA_PRIVATE, 0x01),
            EXPECT_BYTES(CKA_MODIFIABLE, 0x00),
            EXPECT_LABEL(CKA_LABEL, "An RSA private key object"),
            EXPECT_ULONG(CKA_KEY_TYPE, CKK_RSA),
            EXPECT_BYTES(CKA_ID, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09),
            EXPECT_DATE(CKA_START_DATE, "19990101"),
            EXPECT_DATE(CKA_END_DATE, "19991231"),
            EXPECT_BYTES(CKA_DERIVE, 0x00),
            EXPECT_BYTES(CKA_LOCAL, 0x00),
            EXPECT_EMPTY(CKA_SUBJECT),
            EXPECT_BYTES(CKA_SENSITIVE, 0x01),
            EXPECT_BYTES(CKA_SECONDARY_AUTH, 0x00),
            EXPECT_ULONG(CKA_AUTH_PIN_FLAGS, 0),
            EXPECT_BYTES(CKA_DECRYPT, 0x01),
            EXPECT_BYTES(CKA_SIGN, 0x01),
            EXPECT_BYTES(CKA_SIGN_RECOVER, 0x01),
            EXPECT_BYTES(CKA_UNWRAP, 0x01),
            EXPECT_BYTES(CKA_EXTRACTABLE, 0x00),
            EXPECT_BYTES(CKA_ALWAYS_SENSITIVE, 0x00),
            EXPECT_BYTES(CKA_NEVER_EXTRACTABLE, 0x00),
            EXPECT_BYTES(CKA_MODULUS, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16),
            EXPECT_BYTES(CKA_PUBLIC_EXPONENT, 0x01, 0x00, 0x01),
            EXPECT_SENSITIVE(CKA_PRIVATE_EXPONENT),
            EXPECT_SENSITIVE(CKA_PRIME_1),
            EXPECT_SENSITIVE(CKA_PRIME_2),
            EXPECT_SENSITIVE(CKA_EXPONENT_1),
            EXPECT_SENSITIVE(CKA_EXPONENT_2),
            EXPECT_SENSITIVE(CKA_COEFFICIENT),
        }},
        {"DataObject", 2, false, {
            EXPECT_ULONG(CKA_CLASS, CKO_DATA),
            EXPECT_BYTES(CKA_TOKEN, 0x01),
            EXPECT_BYTES(CKA_PRIVATE, 0x00),
            EXPECT_BYTES(CKA_MODIFIABLE, 0x00),
            EXPECT_LABEL(CKA_LABEL, "A data object"),
            EXPECT_LABEL(CKA_APPLICATION, "An Application"),
            EXPECT_BYTES(CKA_OBJECT_ID, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01),
            EXPECT_BYTES(CKA_VALUE, 0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF),
        }},
        {"Certificate", 3, false, {
            EXPECT_ULONG(CKA_CLASS, CKO_CERTIFICATE),
            EXPECT_BYTES(CKA_TOKEN, 0x01),
            EXPECT_BYTES(CKA_PRIVATE, 0x00),
            EXPECT_BYTES(CKA_MODIFIABLE, 0x00),
            EXPECT_LABEL(CKA_LABEL, "A certificate object"),
            EXPECT_ULONG(CKA_CERTIFICATE_TYPE, CKC_X_509),
            EXPECT_SLICE(CKA_SUBJECT, 285, 265),
            EXPECT_BYTES(CKA_ID, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09),
            EXPECT_SLICE(CKA_ISSUER, 46, 207),
            EXPECT_SLICE(CKA_SERIAL_NUMBER, 15, 16),
            EXPECT_SLICE(CKA_VALUE, 0, 1144),
        }},
        {"Clock", 4, true, {
            EXPECT_ULONG(CKA_CLASS, CKO_HW_FEATURE),
            EXPECT_ULONG(CKA_HW_FEATURE_TYPE, CKH_CLOCK),
            EXPECT_CLOCK(CKA_VALUE),
        }},
    };
    return objects;
}

// The handles the object calls are tried with: the four objects and three
// that name none.
struct HandleCase {
    const char* name;
    CK_OBJECT_HANDLE handle;
};

inline void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<HandleCase>& handle_cases() {
    static const std::vector<HandleCase> cases = {
        {"PrivateKey", 1}, {"DataObject", 2}, {"Certificate", 3}, {"Clock", 4},
        {"HandleZero", 0}, {"HandleFive", 5}, {"HandleAllOnes", ~0UL},
    };
    return cases;
}

// visible: the handle names an object, and a private one only while the
// user is logged in.
inline bool visible(CK_OBJECT_HANDLE handle, bool loggedIn) {
    if (handle < 1 || handle > expected_objects().size()) return false;
    return loggedIn || !expected_objects()[handle - 1].isPrivate;
}

#undef EXPECT_ULONG
#undef EXPECT_BYTES
#undef EXPECT_LABEL
#undef EXPECT_DATE
#undef EXPECT_EMPTY
#undef EXPECT_SENSITIVE
#undef EXPECT_SLICE
#undef EXPECT_CLOCK
