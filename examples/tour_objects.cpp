/*
 * Lists the token's objects before and after login, then looks closer at the certificate and the
 * clock. Attributes go through read_attribute, which sizes its buffer with a first call. The
 * certificate's subject is DER, so show_name walks it with read_element, a small bounds-checked
 * reader that returns positions in the buffer and copies nothing. Login happens between the two
 * listings, so their difference is what the PIN reveals.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tour.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

const char* class_name(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_DATA: return "CKO_DATA";
        case CKO_CERTIFICATE: return "CKO_CERTIFICATE";
        case CKO_PUBLIC_KEY: return "CKO_PUBLIC_KEY";
        case CKO_PRIVATE_KEY: return "CKO_PRIVATE_KEY";
        case CKO_SECRET_KEY: return "CKO_SECRET_KEY";
        case CKO_HW_FEATURE: return "CKO_HW_FEATURE";
        default: return "(other class)";
    }
}

// read_attribute asks for the length first, then reads the value; an
// attribute that cannot be read gives nothing.
bool read_attribute(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    CK_ATTRIBUTE_TYPE type, Bytes& value) {
    // A null value pointer makes the module fill in ulValueLen instead of copying.
    CK_ATTRIBUTE query{type, nullptr, 0};
    if (p11->C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return false;
    value.assign(query.ulValueLen, 0);
    CK_ATTRIBUTE entry{type, value.data(), query.ulValueLen};
    // If only this second read fails, value already has its new size but holds no usable data, so
    // callers must check the result.
    return p11->C_GetAttributeValue(session, object, &entry, 1) == CKR_OK;
}

void list_objects(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    // An empty template matches every object that the session may see.
    show("C_FindObjectsInit", p11->C_FindObjectsInit(session, nullptr, 0));
    CK_OBJECT_HANDLE handles[8] = {};
    CK_ULONG count = 0;
    // Fetches at most 8 handles, in a single call, so the count printed below cannot exceed 8.
    show("C_FindObjects", p11->C_FindObjects(session, handles, 8, &count));
    show("C_FindObjectsFinal", p11->C_FindObjectsFinal(session));
    std::printf("  %lu objects visible\n", static_cast<unsigned long>(count));
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_OBJECT_CLASS objectClass = 0;
        CK_ATTRIBUTE classEntry{CKA_CLASS, &objectClass, sizeof objectClass};
        p11->C_GetAttributeValue(session, handles[i], &classEntry, 1);
        std::printf("  handle %lu  %-16s ", static_cast<unsigned long>(handles[i]), class_name(objectClass));
        Bytes label;
        // The check for an empty label also protects size() - 1 below, which would wrap round at
        // zero.
        if (read_attribute(p11, session, handles[i], CKA_LABEL, label) && !label.empty()) {
            // Labels are stored with their terminating zero.
            std::printf("\"%.*s\"\n", static_cast<int>(label.size() - 1), reinterpret_cast<const char*>(label.data()));
        } else {
            std::printf("(no label)\n");
        }
    }
}

// One DER element: its tag and where its content lies in the buffer.
struct Element {
    CK_BYTE tag;
    // Counted from the beginning of the whole buffer, not from the enclosing element, so it can be
    // passed straight back to read_element.
    size_t start;
    size_t length;
};

// Reads the element at `at`, which must lie wholly before `end`; `end` must not go past the
// buffer. To descend into an element, callers pass its start and its end as the new limits. On
// false the element may be partly written.
bool read_element(const Bytes& der, size_t at, size_t end, Element& element) {
    if (at + 2 > end) return false;
    element.tag = der[at];
    size_t length = der[at + 1];
    size_t start = at + 2;
    // With the top bit set, the low seven bits count the length octets that follow: 82 01 2C means
    // two octets, 0x012C, so 300 bytes of content. Without it the byte is the length itself.
    if (length & 0x80) {
        const size_t octets = length & 0x7F;
        // Zero octets would be the indefinite form, which DER forbids. Two octets reach 65535,
        // ample for a name, and keep the shifts below from overflowing.
        if (octets == 0 || octets > 2 || start + octets > end) return false;
        length = 0;
        for (size_t i = 0; i < octets; ++i) length = length << 8 | der[start + i];
        start += octets;
    }
    if (start + length > end) return false;
    element = {element.tag, start, length};
    return true;
}

const char* attribute_name(const Bytes& der, const Element& oid) {
    struct Known {
        Bytes encoding;
        const char* name;
    };
    static const Known known[] = {
        {{0x55, 0x04, 0x0A}, "O"},
        {{0x55, 0x04, 0x0B}, "OU"},
        {{0x55, 0x04, 0x03}, "CN"},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, "emailAddress"},
    };
    const Bytes encoding(der.begin() + static_cast<long>(oid.start),
                         der.begin() + static_cast<long>(oid.start + oid.length));
    for (const Known& k : known) {
        if (k.encoding == encoding) return k.name;
    }
    return "?";
}

// show_name prints a DER Name one relative distinguished name a line.
void show_name(const Bytes& der) {
    Element name{};
    // 0x30 is the tag of a SEQUENCE, which a Name must be. The tags further in are not checked.
    if (!read_element(der, 0, der.size(), name) || name.tag != 0x30) return;
    for (size_t at = name.start; at < name.start + name.length;) {
        Element rdn{}, pair{}, oid{}, value{};
        // Each step goes one level down: the set, its first type-and-value pair, the identifier,
        // and the value right behind it. Further pairs in the same set are not shown.
        if (!read_element(der, at, der.size(), rdn) || !read_element(der, rdn.start, rdn.start + rdn.length, pair) ||
            !read_element(der, pair.start, pair.start + pair.length, oid) ||
            !read_element(der, oid.start + oid.length, pair.start + pair.length, value)) {
            return;
        }
        std::printf("    %-12s %s\n", attribute_name(der, oid),
                    std::string(der.begin() + static_cast<long>(value.start),
                                der.begin() + static_cast<long>(value.start + value.length))
                        .c_str());
        // Moves past the whole set. A set too short to hold a pair has already ended the function,
        // so the position grows on each round.
        at = rdn.start + rdn.length;
    }
}

void show_certificate(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    // Only the length is wanted here, so there is no second call for the value.
    CK_ATTRIBUTE query{CKA_VALUE, nullptr, 0};
    show("C_GetAttributeValue", p11->C_GetAttributeValue(session, 3, &query, 1));
    std::printf("  certificate (handle 3): CKA_VALUE is %lu bytes of DER\n",
                static_cast<unsigned long>(query.ulValueLen));
    Bytes subject;
    if (!read_attribute(p11, session, 3, CKA_SUBJECT, subject)) return;
    std::printf("  CKA_SUBJECT, %lu bytes:\n", static_cast<unsigned long>(subject.size()));
    show_name(subject);
}

void show_clock(CK_FUNCTION_LIST_PTR p11, CK_SESSION_HANDLE session) {
    CK_BYTE value[16] = {};
    CK_ATTRIBUTE entry{CKA_VALUE, value, sizeof value};
    show("C_GetAttributeValue", p11->C_GetAttributeValue(session, 4, &entry, 1));
    // The substrings below need all 16 characters, so a value of another length is not shown.
    if (entry.ulValueLen != sizeof value) return;
    const std::string t = text(value, sizeof value);
    // The layout is YYYYMMDDhhmmss and two more characters, which appear only in the quoted text.
    std::printf("  clock (handle 4): \"%s\" (%s-%s-%s %s:%s:%s UTC)\n", t.c_str(), t.substr(0, 4).c_str(),
                t.substr(4, 2).c_str(), t.substr(6, 2).c_str(), t.substr(8, 2).c_str(), t.substr(10, 2).c_str(),
                t.substr(12, 2).c_str());
}

}  // namespace

void tour_objects(CK_FUNCTION_LIST_PTR p11) {
    std::printf("\n== The token's objects\n");
    CK_SESSION_HANDLE session = 0;
    if (show("C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session)) != CKR_OK) {
        return;
    }
    std::printf("  -- before login: private objects stay hidden\n");
    list_objects(p11, session);

    // A failed login does not end the section; the second listing then shows what the session can
    // still see.
    show("C_Login", login(p11, session, user_pin()));
    std::printf("  -- after login\n");
    list_objects(p11, session);

    std::printf("\n== The certificate and the clock\n");
    show_certificate(p11, session);
    show_clock(p11, session);

    show("C_Logout", p11->C_Logout(session));
    show("C_CloseSession", p11->C_CloseSession(session));
}
