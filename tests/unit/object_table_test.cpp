// The stored objects record by record: order, the three conditions of a
// record, values, and the lookups that the object calls rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "object_contents.h"
#include "objects/certificate.h"
#include "objects/object_table.h"
#include "objects/object_visibility.h"

namespace {

class StoredObjectTest : public ::testing::TestWithParam<ExpectedObject> {};

// Compares by index, not by type, because the order of the records is part of what is checked. The
// count is asserted first, since the loop indexes the object's records by the expected list.
TEST_P(StoredObjectTest, HoldsEveryAttributeInItsOrderAndCondition) {
    const ExpectedObject& expected = GetParam();
    const ObjectEntry* object = find_object(expected.handle);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->attributeCount, expected.attributes.size());
    for (size_t i = 0; i < expected.attributes.size(); ++i) {
        const ExpectedAttribute& want = expected.attributes[i];
        const AttributeRecord& record = object->attributes[i];
        SCOPED_TRACE(std::to_string(i + 1) + " " + want.name);
        EXPECT_EQ(record.type, want.type);
        EXPECT_EQ(record.length, want.length());
        switch (want.held) {
            case Held::bytes:
                ASSERT_NE(record.value, nullptr);
                EXPECT_EQ(std::memcmp(record.value, want.bytes.data(), want.bytes.size()), 0);
                break;
            // An empty value has a pointer and length 0, while a sensitive one has a null pointer;
            // the pointer alone tells them apart.
            case Held::empty: EXPECT_NE(record.value, nullptr); break;
            case Held::sensitive: EXPECT_EQ(record.value, nullptr); break;
            // The record must point into the shared certificate bytes at the expected offset. A
            // copy with equal content would fail.
            case Held::certificate: EXPECT_EQ(record.value, certificateValue + want.offset); break;
            // The record must point at clockValue itself, so that a refresh shows through the
            // table without any change to the record.
            case Held::clock: EXPECT_EQ(record.value, clockValue); break;
        }
    }
}

TEST_P(StoredObjectTest, SizeIsOneAttributeRecordPerAttributePlusValueLengths) {
    EXPECT_EQ(object_size(*find_object(GetParam().handle)), GetParam().size());
}

TEST_P(StoredObjectTest, PrivacyFollowsItsPrivateAttribute) {
    EXPECT_EQ(is_private_object(*find_object(GetParam().handle)), GetParam().isPrivate);
}

TEST_P(StoredObjectTest, HiddenExactlyWhenPrivateAndNoUserIsLoggedIn) {
    const ObjectEntry& object = *find_object(GetParam().handle);
    for (LabelForm form : {LabelForm::stored, LabelForm::plain}) {
        EXPECT_EQ(is_hidden_object(object, {false, form}), GetParam().isPrivate);
        EXPECT_FALSE(is_hidden_object(object, {true, form}));
    }
}

INSTANTIATE_TEST_SUITE_P(Objects, StoredObjectTest, ::testing::ValuesIn(expected_objects()),
                         [](const auto& info) { return std::string(info.param.name); });

// Handles count from 1 and the table from 0, so handle 1 is ObjectTable[0]. Zero must be refused
// before the subtraction, which would otherwise wrap around.
TEST(ObjectHandles, OnlyOneToFourNameObjects) {
    for (CK_OBJECT_HANDLE handle = 1; handle <= 4; ++handle) EXPECT_EQ(find_object(handle), &ObjectTable[handle - 1]);
    for (CK_OBJECT_HANDLE handle : {0UL, 5UL, 0xFFFFFFFFUL, ~0UL}) EXPECT_EQ(find_object(handle), nullptr) << handle;
    if constexpr (sizeof(CK_OBJECT_HANDLE) > 4) {
        // A wide handle is not cut down to its low 32 bits.
        EXPECT_EQ(find_object(static_cast<CK_OBJECT_HANDLE>(0x100000001ULL)), nullptr);
    }
}

// A missing attribute gives no record, an empty one a record with a pointer and length 0, and a
// sensitive one a record with a null pointer. Callers must therefore test the record before its
// value, and cannot use the length to tell empty from sensitive.
TEST(FindAttribute, TellsTheThreeConditionsApart) {
    const ObjectEntry& key = ObjectTable[0];
    EXPECT_EQ(find_attribute(key, CKA_VALUE), nullptr);

    const AttributeRecord* subject = find_attribute(key, CKA_SUBJECT);
    ASSERT_NE(subject, nullptr);
    EXPECT_NE(subject->value, nullptr);
    EXPECT_EQ(subject->length, 0UL);

    const AttributeRecord* prime = find_attribute(key, CKA_PRIME_1);
    ASSERT_NE(prime, nullptr);
    EXPECT_EQ(prime->value, nullptr);
    EXPECT_EQ(prime->length, 0UL);
}

TEST(FindAttribute, ReturnsTheFirstRecordOfItsType) {
    const AttributeRecord records[] = {{CKA_LABEL, "a", 1}, {CKA_LABEL, "bb", 2}};
    const ObjectEntry object{records, 2, true};
    EXPECT_EQ(find_attribute(object, CKA_LABEL), &records[0]);
    // The count bounds the search, not the array behind it: with a count of 0 the matching first
    // record is not looked at.
    EXPECT_EQ(find_attribute(ObjectEntry{records, 0, true}, CKA_LABEL), nullptr);
}

TEST(FindAttribute, ComparesTheWholeTypeValue) {
    if constexpr (sizeof(CK_ATTRIBUTE_TYPE) > 4) {
        // The low 32 bits equal CKA_VALUE, which this object does hold, as the last check shows. A
        // comparison cut to 32 bits would therefore find a record here.
        const auto wide = static_cast<CK_ATTRIBUTE_TYPE>(0x100000000ULL | CKA_VALUE);
        EXPECT_EQ(find_attribute(ObjectTable[1], wide), nullptr);
    }
    EXPECT_NE(find_attribute(ObjectTable[1], CKA_VALUE), nullptr);
}

struct PrivacyCase {
    const char* name;
    AttributeRecord privateRecord;
    bool isPrivate;
};

// The two-byte case starts at the first byte and so holds 0x00 0x01. Its leading zero must not be
// taken for a false value.
const CK_BYTE privacyBytes[] = {0x00, 0x01, 0x02};

// The rule leans towards private: only a CKA_PRIVATE record of exactly one byte with the value
// zero makes an object public. A wrong length, a null value or a missing record all count as
// private.
const PrivacyCase PrivacyCases[] = {
    {"FalseByte", {CKA_PRIVATE, &privacyBytes[0], 1}, false},
    {"TrueByte", {CKA_PRIVATE, &privacyBytes[1], 1}, true},
    {"AnyNonzeroByte", {CKA_PRIVATE, &privacyBytes[2], 1}, true},
    {"TwoBytesCountAsPrivate", {CKA_PRIVATE, &privacyBytes[0], 2}, true},
    {"EmptyValueCountsAsPrivate", {CKA_PRIVATE, &privacyBytes[0], 0}, true},
    {"NoValueCountsAsPrivate", {CKA_PRIVATE, nullptr, 0}, true},
    {"NoPrivateRecordCountsAsPrivate", {CKA_TOKEN, &privacyBytes[0], 1}, true},
};

void PrintTo(const PrivacyCase& c, std::ostream* os) { *os << c.name; }

class PrivacyTest : public ::testing::TestWithParam<PrivacyCase> {};

TEST_P(PrivacyTest, AnswersTheOneBytePrivateAttributeOnly) {
    EXPECT_EQ(private_by_records(&GetParam().privateRecord, 1), GetParam().isPrivate);
}

// The table holds the rule's answer for each of its objects.
TEST(Privacy, TheTableHoldsTheAnswerOfItsRecords) {
    // The answer is stored in each table entry beside its records, so a change to a CKA_PRIVATE
    // record must be matched there. This comparison catches the two drifting apart.
    for (const ObjectEntry& object : ObjectTable)
        EXPECT_EQ(is_private_object(object), private_by_records(object.attributes, object.attributeCount));
}

INSTANTIATE_TEST_SUITE_P(Records, PrivacyTest, ::testing::ValuesIn(PrivacyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table's clock value is a placeholder that no reading shows: a call
// reads the time in its place.
TEST(ClockValue, AReadingShowsTheTimeInPlaceOfThePlaceholder) {
    const AttributeRecord* value = find_attribute(*find_object(4), CKA_VALUE);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->value), 16), "YYYYMMDDhhmmssxx");
    ClockReading reading;
    const void* shown = reading.value_of(*value);
    EXPECT_NE(shown, value->value);
    const std::string stamp(static_cast<const char*>(shown), 16);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_EQ(stamp.substr(14), "00");
    EXPECT_EQ(reading.value_of(*value), shown) << "one call reads the time once";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->value), 16), "YYYYMMDDhhmmssxx");
}

}  // namespace
