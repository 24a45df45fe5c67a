// The module's 68 exported entry points. Every one has the same shape: its
// trace line, the guard its route names (state/call_routes.h), then the
// call the token serves from its guard on (state/served_calls.h), given the
// module's records: its shared state and its one session.
#include "cryptoki.h"
#include "entry/module_records.h"
#include "state/guards.h"
#include "state/served_calls.h"
#include "state/trace.h"

#define ENTRY_free(name, parameters, arguments)           \
    CK_RV CK_CALL name parameters {                       \
        debug_trace(#name "()");                          \
        return served::name(moduleToken WITH_ALL arguments); \
    }

#define ENTRY_library(name, parameters, arguments)                         \
    CK_RV CK_CALL name parameters {                                        \
        debug_trace(#name "()");                                           \
        if (CK_RV rv = module_guard(moduleToken); rv != CKR_OK) return rv; \
        return served::name(moduleToken WITH_ALL arguments);               \
    }

#define ENTRY_slot(name, parameters, arguments)                                               \
    CK_RV CK_CALL name parameters {                                                           \
        debug_trace(#name "()");                                                              \
        if (CK_RV rv = slot_guard(moduleToken, FIRST_ITEM arguments); rv != CKR_OK) return rv; \
        return served::name(moduleToken WITH_REST arguments);                                 \
    }

#define ENTRY_opens(name, parameters, arguments)                                              \
    CK_RV CK_CALL name parameters {                                                           \
        debug_trace(#name "()");                                                              \
        if (CK_RV rv = slot_guard(moduleToken, FIRST_ITEM arguments); rv != CKR_OK) return rv; \
        return served::name(moduleToken, moduleSession WITH_REST arguments);                  \
    }

#define ENTRY_session(name, parameters, arguments)                                               \
    CK_RV CK_CALL name parameters {                                                              \
        debug_trace(#name "()");                                                                 \
        if (CK_RV rv = session_guard(moduleToken, FIRST_ITEM arguments); rv != CKR_OK) return rv; \
        return served::name(moduleToken, moduleSession WITH_REST arguments);                     \
    }

#define CK_FUNCTION(name, parameters, arguments) \
    ROUTE_PASTE_OF(ENTRY_, ROUTE_GUARD(name))(name, parameters, arguments)
#include "cryptoki_functions.h"
#undef CK_FUNCTION
