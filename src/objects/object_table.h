// ObjectTable: the token's four built-in objects, fixed when the module is
// built. Handle h names entry h - 1: 1 the RSA private key, 2 the data
// object, 3 the certificate, 4 the clock.
#pragma once

#include "cryptoki.h"
#include "token/utc_time.h"

// One stored attribute. A record is in one of three conditions:
//  - a value: value points at length stored bytes;
//  - an empty value: value points at stored bytes and length is 0;
//  - no value: value is null and length is 0. The attribute exists but is
//    sensitive: it can never be read and never matches in a search.
struct AttributeRecord {
    CK_ATTRIBUTE_TYPE type;
    const void* value;
    CK_ULONG length;
};

struct ObjectEntry {
    const AttributeRecord* attributes;  // in their stored order
    CK_ULONG attributeCount;
    bool isPrivate;  // private_by_records of the attributes, taken when the table is built
};

constexpr CK_ULONG OBJECT_COUNT = 4;

extern const ObjectEntry ObjectTable[OBJECT_COUNT];

// clockValue stands for the clock object's CKA_VALUE in the table: its
// bytes are never shown. What a call sees in its place is the UTC time
// YYYYMMDDhhmmss00 of the moment it reads it (ClockReading).
extern const CK_BYTE clockValue[UTC_TIME_SIZE];

// ClockReading is one call's view of the stored values: value_of gives a
// record's value, and for the clock's the current time, read when this call
// first needs it and kept in the reading for the rest of the call. Every
// read of one call thus sees the time of that call, a call that reads no
// clock spends nothing on it, and calls on several sessions at once share no
// writable value. C_GetAttributeValue reads through one when it copies a
// value out, C_FindObjectsInit when it compares one.
class ClockReading {
public:
    [[nodiscard]] const void* value_of(const AttributeRecord& record) {
        if (record.value != clockValue) return record.value;
        if (!read_) {
            format_utc_time(time_);
            read_ = true;
        }
        return time_;
    }

private:
    bool read_ = false;
    CK_BYTE time_[UTC_TIME_SIZE];  // written before it is read
};

// find_object returns the entry that handle names, or nullptr for any handle
// outside 1 to 4, 0 included.
[[nodiscard]] const ObjectEntry* find_object(CK_OBJECT_HANDLE handle);

// find_attribute returns the object's first record of the given type, or
// nullptr when the object has none.
[[nodiscard]] const AttributeRecord* find_attribute(const ObjectEntry& object, CK_ATTRIBUTE_TYPE type);

// private_by_records answers the one-byte CKA_PRIVATE among the count
// records at attributes; without a CKA_PRIVATE record, or with one of another
// length or without a value, the object counts as private.
[[nodiscard]] bool private_by_records(const AttributeRecord* attributes, CK_ULONG count);

// is_private_object is private_by_records of the object's attributes, which
// the table holds as data.
[[nodiscard]] inline bool is_private_object(const ObjectEntry& object) { return object.isPrivate; }

// object_size is sizeof(CK_ATTRIBUTE) for each record plus the lengths of the
// records that have a value (a sensitive record adds no length).
[[nodiscard]] constexpr CK_ULONG object_size(const ObjectEntry& object) {
    CK_ULONG size = static_cast<CK_ULONG>(sizeof(CK_ATTRIBUTE)) * object.attributeCount;
    for (CK_ULONG i = 0; i < object.attributeCount; ++i) {
        if (object.attributes[i].value != nullptr) size += object.attributes[i].length;
    }
    return size;
}
