#include "objects/object_table.h"

#include <cstddef>
#include <type_traits>

#include "objects/certificate.h"

namespace {

// CK_ULONG-valued attributes are stored in the width of the platform's
// CK_ULONG, little-endian, so that a template built from a CK_ULONG matches.
struct UlongValue {
    CK_BYTE bytes[sizeof(CK_ULONG)];
};

constexpr UlongValue ulong_le(CK_ULONG value) {
    UlongValue out{};
    for (std::size_t i = 0; i < sizeof(CK_ULONG); ++i) out.bytes[i] = static_cast<CK_BYTE>(value >> (8 * i));
    return out;
}

template <std::size_t N>
constexpr AttributeRecord bytes(CK_ATTRIBUTE_TYPE type, const CK_BYTE (&value)[N]) {
    return {type, value, N};
}

constexpr AttributeRecord ulong(CK_ATTRIBUTE_TYPE type, const UlongValue& value) {
    return {type, value.bytes, sizeof value.bytes};
}

// Labels and the application name keep their terminating zero.
template <std::size_t N>
constexpr AttributeRecord zero_terminated(CK_ATTRIBUTE_TYPE type, const char (&value)[N]) {
    return {type, value, N};
}

// Dates are the eight digits alone.
template <std::size_t N>
constexpr AttributeRecord digits(CK_ATTRIBUTE_TYPE type, const char (&value)[N]) {
    static_assert(N == sizeof(CK_DATE) + 1);
    return {type, value, N - 1};
}

constexpr AttributeRecord sensitive(CK_ATTRIBUTE_TYPE type) { return {type, nullptr, 0}; }

constexpr AttributeRecord certificate_slice(CK_ATTRIBUTE_TYPE type, CK_ULONG offset, CK_ULONG length) {
    return {type, certificateValue + offset, length};
}

constexpr CK_BYTE trueByte[] = {CK_TRUE};
constexpr CK_BYTE falseByte[] = {CK_FALSE};
constexpr CK_BYTE pairingId[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
constexpr CK_BYTE dataValue[] = {0xCA, 0xFE, 0xBA, 0xBE, 0xDE, 0xAD, 0xBE, 0xEF};

constexpr UlongValue classData = ulong_le(CKO_DATA);
constexpr UlongValue classCertificate = ulong_le(CKO_CERTIFICATE);
constexpr UlongValue classPrivateKey = ulong_le(CKO_PRIVATE_KEY);
constexpr UlongValue classHwFeature = ulong_le(CKO_HW_FEATURE);
constexpr UlongValue keyTypeRsa = ulong_le(CKK_RSA);
constexpr UlongValue certificateTypeX509 = ulong_le(CKC_X_509);
constexpr UlongValue hwFeatureClock = ulong_le(CKH_CLOCK);
constexpr UlongValue noPinFlags = ulong_le(0);

constexpr CK_BYTE keyModulus[] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
constexpr CK_BYTE keyPublicExponent[] = {0x01, 0x00, 0x01};
// The data object's OID is the complete DER encoding of 1.2.840.113549.1.7.1.
constexpr CK_BYTE dataObjectId[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

constexpr AttributeRecord PrivateKeyAttributes[] = {
    ulong(CKA_CLASS, classPrivateKey),
    bytes(CKA_TOKEN, trueByte),
    bytes(CKA_PRIVATE, trueByte),
    bytes(CKA_MODIFIABLE, falseByte),
    zero_terminated(CKA_LABEL, "An RSA private key object"),
    ulong(CKA_KEY_TYPE, keyTypeRsa),
    bytes(CKA_ID, pairingId),
    digits(CKA_START_DATE, "19990101"),
    digits(CKA_END_DATE, "19991231"),
    bytes(CKA_DERIVE, falseByte),
    bytes(CKA_LOCAL, falseByte),
    // An empty value, not a sensitive one: stored bytes, length 0.
    {CKA_SUBJECT, dataValue, 0},
    bytes(CKA_SENSITIVE, trueByte),
    bytes(CKA_SECONDARY_AUTH, falseByte),
    ulong(CKA_AUTH_PIN_FLAGS, noPinFlags),

    bytes(CKA_DECRYPT, trueByte),
    bytes(CKA_SIGN, trueByte),
    bytes(CKA_SIGN_RECOVER, trueByte),
    bytes(CKA_UNWRAP, trueByte),
    bytes(CKA_EXTRACTABLE, falseByte),
    bytes(CKA_ALWAYS_SENSITIVE, falseByte),
    bytes(CKA_NEVER_EXTRACTABLE, falseByte),

    bytes(CKA_MODULUS, keyModulus),
    bytes(CKA_PUBLIC_EXPONENT, keyPublicExponent),
    sensitive(CKA_PRIVATE_EXPONENT),
    sensitive(CKA_PRIME_1),
    sensitive(CKA_PRIME_2),
    sensitive(CKA_EXPONENT_1),
    sensitive(CKA_EXPONENT_2),
    sensitive(CKA_COEFFICIENT),
};

constexpr AttributeRecord DataObjectAttributes[] = {
    ulong(CKA_CLASS, classData),
    bytes(CKA_TOKEN, trueByte),
    bytes(CKA_PRIVATE, falseByte),
    bytes(CKA_MODIFIABLE, falseByte),
    zero_terminated(CKA_LABEL, "A data object"),
    zero_terminated(CKA_APPLICATION, "An Application"),
    bytes(CKA_OBJECT_ID, dataObjectId),
    bytes(CKA_VALUE, dataValue),
};

constexpr AttributeRecord CertificateAttributes[] = {
    ulong(CKA_CLASS, classCertificate),
    bytes(CKA_TOKEN, trueByte),
    bytes(CKA_PRIVATE, falseByte),
    bytes(CKA_MODIFIABLE, falseByte),
    zero_terminated(CKA_LABEL, "A certificate object"),
    ulong(CKA_CERTIFICATE_TYPE, certificateTypeX509),
    certificate_slice(CKA_SUBJECT, CERTIFICATE_SUBJECT_OFFSET, CERTIFICATE_SUBJECT_SIZE),
    bytes(CKA_ID, pairingId),
    certificate_slice(CKA_ISSUER, CERTIFICATE_ISSUER_OFFSET, CERTIFICATE_ISSUER_SIZE),
    certificate_slice(CKA_SERIAL_NUMBER, CERTIFICATE_SERIAL_OFFSET, CERTIFICATE_SERIAL_SIZE),
    certificate_slice(CKA_VALUE, 0, CERTIFICATE_SIZE),
};

// No CKA_PRIVATE record, so the clock counts as private; no CKA_TOKEN either.
constexpr AttributeRecord ClockAttributes[] = {
    ulong(CKA_CLASS, classHwFeature),
    ulong(CKA_HW_FEATURE_TYPE, hwFeatureClock),
    {CKA_VALUE, clockValue, UTC_TIME_SIZE},
};

constexpr const AttributeRecord* find_record(const AttributeRecord* attributes, CK_ULONG count,
                                             CK_ATTRIBUTE_TYPE type) {
    for (CK_ULONG i = 0; i < count; ++i) {
        if (attributes[i].type == type) return &attributes[i];
    }
    return nullptr;
}

// Not constexpr, so that reaching it while the table is built stops the
// build. Reached at run time it would count the object as private.
CK_BYTE not_a_stored_boolean() { return CK_TRUE; }

// The byte of a one-byte record. The compiler cannot read through a record's
// untyped pointer, so when the table is built a one-byte CKA_PRIVATE must be
// one of the two stored booleans, known by its address.
constexpr CK_BYTE only_byte(const AttributeRecord& record) {
    if (std::is_constant_evaluated()) {
        if (record.value == trueByte) return CK_TRUE;
        if (record.value == falseByte) return CK_FALSE;
        return not_a_stored_boolean();
    }
    return *static_cast<const CK_BYTE*>(record.value);
}

constexpr bool private_rule(const AttributeRecord* attributes, CK_ULONG count) {
    const AttributeRecord* record = find_record(attributes, count, CKA_PRIVATE);
    if (record == nullptr || record->value == nullptr || record->length != 1) return true;
    return only_byte(*record) != CK_FALSE;
}

template <std::size_t N>
constexpr ObjectEntry entry(const AttributeRecord (&attributes)[N]) {
    return {attributes, N, private_rule(attributes, N)};
}

}  // namespace

// Never seen by a caller: every call reads the time in its place.
constexpr CK_BYTE clockValue[UTC_TIME_SIZE] = {'Y', 'Y', 'Y', 'Y', 'M', 'M', 'D', 'D',
                                     'h', 'h', 'm', 'm', 's', 's', 'x', 'x'};

constexpr ObjectEntry ObjectTable[OBJECT_COUNT] = {
    entry(PrivateKeyAttributes),
    entry(DataObjectAttributes),
    entry(CertificateAttributes),
    entry(ClockAttributes),
};

static_assert(ObjectTable[0].attributeCount == 30);
static_assert(ObjectTable[1].attributeCount == 8);
static_assert(ObjectTable[2].attributeCount == 11);
static_assert(ObjectTable[3].attributeCount == 3);
static_assert(ObjectTable[0].isPrivate && !ObjectTable[1].isPrivate && !ObjectTable[2].isPrivate &&
              ObjectTable[3].isPrivate);
static_assert(std::is_trivially_destructible_v<ObjectEntry>);

// Object sizes in 32-bit builds, where a CK_ATTRIBUTE is 12 bytes and a
// CK_ULONG 4; 64-bit builds count their wider records and values.
static_assert(sizeof(CK_ATTRIBUTE) != 12 || object_size(ObjectTable[0]) == 446);
static_assert(sizeof(CK_ATTRIBUTE) != 12 || object_size(ObjectTable[1]) == 151);
static_assert(sizeof(CK_ATTRIBUTE) != 12 || object_size(ObjectTable[2]) == 1805);
static_assert(sizeof(CK_ATTRIBUTE) != 12 || object_size(ObjectTable[3]) == 60);

const ObjectEntry* find_object(CK_OBJECT_HANDLE handle) {
    if (handle < 1 || handle > OBJECT_COUNT) return nullptr;
    return &ObjectTable[handle - 1];
}

const AttributeRecord* find_attribute(const ObjectEntry& object, CK_ATTRIBUTE_TYPE type) {
    return find_record(object.attributes, object.attributeCount, type);
}

bool private_by_records(const AttributeRecord* attributes, CK_ULONG count) { return private_rule(attributes, count); }
