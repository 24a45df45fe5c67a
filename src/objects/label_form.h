// How the object calls show CKA_LABEL: the token stores every label with its
// terminating zero and shows it as stored; the bridge, under its
// plain-labels setting, opens its sessions with the plain form, the label
// without that zero, which is what most hosts compare with the text a user
// types (LabelForm, state/session_record.h).
#pragma once

#include "cryptoki.h"
#include "objects/object_table.h"
#include "state/session_record.h"

// shown_record is record as form shows it: in the plain form a CKA_LABEL
// value whose last byte is zero loses that byte; every other record, and
// every record in the stored form, is shown exactly as stored.
[[nodiscard]] constexpr AttributeRecord shown_record(const AttributeRecord& record, LabelForm form) {
    if (form != LabelForm::plain || record.type != CKA_LABEL || record.value == nullptr || record.length == 0) {
        return record;
    }
    const auto* bytes = static_cast<const CK_BYTE*>(record.value);
    if (bytes[record.length - 1] != 0) return record;
    return {record.type, record.value, record.length - 1};
}
