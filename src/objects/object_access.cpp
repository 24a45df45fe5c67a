#include "objects/object_access.h"

#include <cstring>

#include "objects/label_form.h"
#include "objects/object_table.h"
#include "objects/object_visibility.h"

namespace {

enum class EntryFailure { none, sensitive, typeInvalid, tooSmall };

EntryFailure serve_entry(const ObjectEntry& object, CK_ATTRIBUTE& entry, LabelForm form, ClockReading& clock) {
    const AttributeRecord* stored = find_attribute(object, entry.type);
    // A record that exists but has no value pointer marks a sensitive attribute; a missing record
    // means the object lacks the type.
    if (stored != nullptr && stored->value == nullptr) {
        entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return EntryFailure::sensitive;
    }
    if (stored == nullptr) {
        entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return EntryFailure::typeInvalid;
    }
    // All lengths below come from the shown record: a label stored in 12 bytes with its final zero
    // counts as 11 in the plain form, so an 11-byte buffer is enough.
    const AttributeRecord record = shown_record(*stored, form);
    if (entry.pValue == nullptr) {
        entry.ulValueLen = record.length;
        return EntryFailure::none;
    }
    if (entry.ulValueLen < record.length) {
        entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return EntryFailure::tooSmall;
    }
    // The clock is consulted only here, so a length query or a short buffer does not refresh it.
    std::memcpy(entry.pValue, clock.value_of(record), record.length);
    entry.ulValueLen = record.length;
    return EntryFailure::none;
}

}  // namespace

CK_RV get_attribute_value(const ObjectView& view, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
    const ObjectEntry* object = nullptr;
    if (CK_RV rv = find_visible_object(hObject, view, object); rv != CKR_OK) return rv;
    if (pTemplate == nullptr && ulCount > 0) return CKR_DATA_INVALID;
    ClockReading clock;

    bool sensitive = false;
    bool typeInvalid = false;
    bool tooSmall = false;
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        switch (serve_entry(*object, pTemplate[i], view.labelForm, clock)) {
            case EntryFailure::sensitive: sensitive = true; break;
            case EntryFailure::typeInvalid: typeInvalid = true; break;
            case EntryFailure::tooSmall: tooSmall = true; break;
            case EntryFailure::none: break;
        }
    }
    if (sensitive) return CKR_ATTRIBUTE_SENSITIVE;
    if (typeInvalid) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (tooSmall) return CKR_BUFFER_TOO_SMALL;
    return CKR_OK;
}

CK_RV get_object_size(const ObjectView& view, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
    const ObjectEntry* object = nullptr;
    if (CK_RV rv = find_visible_object(hObject, view, object); rv != CKR_OK) return rv;
    if (pulSize == nullptr) return CKR_DATA_INVALID;
    *pulSize = object_size(*object);
    return CKR_OK;
}

CK_RV refuse_object_change(const ObjectView& view, CK_OBJECT_HANDLE hObject) {
    const ObjectEntry* object = nullptr;
    if (CK_RV rv = find_visible_object(hObject, view, object); rv != CKR_OK) return rv;
    return CKR_TOKEN_WRITE_PROTECTED;
}

CK_RV refuse_object_creation() { return CKR_TOKEN_WRITE_PROTECTED; }
