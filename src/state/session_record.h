// SessionRecord: what one session keeps of its own. The token's module has
// exactly one (entry/module_records.h); the bridge one per session in its
// table. A call on a session is given its record, and touches no other.
#pragma once

#include <type_traits>

#include "cryptoki.h"
#include "state/operation_state.h"

// How the object calls show CKA_LABEL in a session: as stored, with its
// terminating zero (the token's form), or plain, without that zero (the
// bridge's plain-labels setting; objects/label_form.h applies it).
enum class LabelForm : unsigned char { stored, plain };

struct SessionRecord {
    CK_FLAGS flags;        // as C_OpenSession was given them, kept whole
    LabelForm labelForm;   // set when the session opens
    OperationState operation;  // the session's digest and search stack
};

static_assert(std::is_trivially_destructible_v<SessionRecord>);
static_assert(std::is_trivially_copyable_v<SessionRecord>);
