#include "objects/object_search.h"

#include <cstdint>
#include <cstring>

#include "objects/label_form.h"
#include "objects/object_table.h"

namespace {

// The length test must come first: it bounds memcmp and keeps a clock entry of the wrong length
// from refreshing the clock.
bool value_equals(const CK_ATTRIBUTE& entry, const AttributeRecord& record, ClockReading& clock) {
    return entry.ulValueLen == record.length && std::memcmp(entry.pValue, clock.value_of(record), record.length) == 0;
}

// In the plain form a label matches as stored or as shown, so that a host
// may give it with or without its terminating zero.
bool entry_matches(const ObjectEntry& object, const CK_ATTRIBUTE& entry, LabelForm form, ClockReading& clock) {
    const AttributeRecord* record = find_attribute(object, entry.type);
    // An empty stored value has a non-null pointer and passes this test, so it can match an entry
    // of length 0 whose pValue is not null.
    if (record == nullptr || record->value == nullptr || entry.pValue == nullptr) return false;
    const AttributeRecord shown = shown_record(*record, form);
    return value_equals(entry, *record, clock) || (shown.length != record->length && value_equals(entry, shown, clock));
}

// With ulCount 0 the loop never touches pTemplate, which may then be null.
bool template_matches(const ObjectEntry& object, const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount, LabelForm form,
                      ClockReading& clock) {
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        if (!entry_matches(object, pTemplate[i], form, clock)) return false;
    }
    return true;
}

}  // namespace

CK_RV find_objects_init(OperationState& record, const ObjectView& view, CK_ATTRIBUTE_PTR pTemplate,
                        CK_ULONG ulCount) {
    if (pTemplate == nullptr && ulCount > 0) return CKR_DATA_INVALID;
    ClockReading clock;
    uint32_t count = 0;
    for (uint32_t handle = 1; handle <= OBJECT_COUNT; ++handle) {
        if (template_matches(ObjectTable[handle - 1], pTemplate, ulCount, view.labelForm, clock)) {
            record.foundHandles[count++] = handle;
        }
    }
    record.foundCount = count;
    return CKR_OK;
}

CK_RV find_objects(OperationState& record, const ObjectView& view, CK_OBJECT_HANDLE_PTR phObject,
                   CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
    if (pulObjectCount == nullptr) return CKR_DATA_INVALID;
    if (phObject == nullptr && ulMaxObjectCount > 0) return CKR_DATA_INVALID;

    uint32_t remaining = record.foundCount;
    CK_ULONG written = 0;
    while (written < ulMaxObjectCount && remaining > 0) {
        --remaining;
        const uint32_t handle = record.foundHandles[remaining];
        if (is_hidden_object(ObjectTable[handle - 1], view)) continue;
        phObject[written++] = handle;
    }
    record.foundCount = remaining;
    *pulObjectCount = written;
    return CKR_OK;
}

CK_RV find_objects_final(OperationState& record) {
    record.foundCount = 0;
    return CKR_OK;
}

// The count is checked first because it bounds the index into foundHandles.
bool search_stack_valid(const OperationState& record) {
    const uint32_t count = record.foundCount;
    if (count > MAX_FOUND_HANDLES) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = record.foundHandles[i];
        if (find_object(handle) == nullptr) return false;
        for (uint32_t j = 0; j < i; ++j) {
            if (record.foundHandles[j] == handle) return false;
        }
    }
    return true;
}
