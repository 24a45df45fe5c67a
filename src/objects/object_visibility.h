// What a call sees of the objects: private objects only while the normal
// user is logged in, and labels in the form of its session. A call takes its
// view once, at its start, so that a login or logout in another session
// lands before or after it, never in its middle.
#pragma once

#include "cryptoki.h"
#include "objects/object_table.h"
#include "state/session_record.h"
#include "state/token_state.h"

struct ObjectView {
    bool userLoggedIn;
    LabelForm labelForm;
};

// view_of is the view of a call on `session`.
[[nodiscard]] inline ObjectView view_of(const TokenState& token, const SessionRecord& session) {
    return {user_logged_in(token), session.labelForm};
}

// is_hidden_object is true for a private object (is_private_object) while
// the user is not logged in.
[[nodiscard]] inline bool is_hidden_object(const ObjectEntry& object, const ObjectView& view) {
    return is_private_object(object) && !view.userLoggedIn;
}

// find_visible_object is the object check of the calls that take a handle:
// it stores the entry of hObject in object and answers CKR_OK, or answers
// CKR_OBJECT_HANDLE_INVALID alike for a handle outside 1 to 4 and for a
// hidden object, leaving object alone.
[[nodiscard]] CK_RV find_visible_object(CK_OBJECT_HANDLE hObject, const ObjectView& view, const ObjectEntry*& object);
