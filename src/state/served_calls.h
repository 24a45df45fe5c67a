// The token's 68 calls from their guard on: what each serves once its guard
// has passed, with the records it is given. Each takes the token's shared
// state; a call on a session (and C_OpenSession) also the session's record,
// in place of the handle, which the guard has used; a call on the slot
// takes no slot ID, which the guard has checked. The token's entry points
// (entry/entry_points.cpp) run the guard and make one of these calls; the
// bridge makes the same calls on records of its own. Each subsystem defines
// the calls it owns in its *_calls.cpp.
#pragma once

#include "cryptoki.h"
#include "state/call_routes.h"
#include "state/session_record.h"
#include "state/token_state.h"

namespace served {

#define SERVED_free(name, parameters) [[nodiscard]] CK_RV name(TokenState& token WITH_ALL parameters);
#define SERVED_library(name, parameters) [[nodiscard]] CK_RV name(TokenState& token WITH_ALL parameters);
#define SERVED_slot(name, parameters) [[nodiscard]] CK_RV name(TokenState& token WITH_REST parameters);
#define SERVED_opens(name, parameters) \
    [[nodiscard]] CK_RV name(TokenState& token, SessionRecord& session WITH_REST parameters);
#define SERVED_session(name, parameters) \
    [[nodiscard]] CK_RV name(TokenState& token, SessionRecord& session WITH_REST parameters);

#define CK_FUNCTION(name, parameters, arguments) ROUTE_PASTE_OF(SERVED_, ROUTE_GUARD(name))(name, parameters)
#include "cryptoki_functions.h"
#undef CK_FUNCTION

#undef SERVED_free
#undef SERVED_library
#undef SERVED_slot
#undef SERVED_opens
#undef SERVED_session

}  // namespace served
