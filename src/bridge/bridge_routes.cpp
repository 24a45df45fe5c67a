// The bridge's entry points for every call that the bridge does not answer
// itself (bridge_entry.cpp, bridge_slot_calls.cpp, bridge_session_calls.cpp),
// each made from the call's route (state/call_routes.h): the harness while
// one is in force (bridge_harness_call.h), its trace line, then the lock
// and the guard of its route (bridge_calls.h), then the call the token
// serves, given the bridge's records.
#include "bridge/bridge_calls.h"
#include "bridge/bridge_harness_call.h"

// The calls that the bridge answers in files of its own: BRIDGE_OWN_<name>
// expands to a marker that BRIDGE_ROUTE(name) finds; every other call takes
// its route.
#define BRIDGE_OWN_C_Initialize ~, own
#define BRIDGE_OWN_C_Finalize ~, own
#define BRIDGE_OWN_C_GetFunctionList ~, own
#define BRIDGE_OWN_C_WaitForSlotEvent ~, own
#define BRIDGE_OWN_C_GetTokenInfo ~, own
#define BRIDGE_OWN_C_OpenSession ~, own
#define BRIDGE_OWN_C_CloseSession ~, own
#define BRIDGE_OWN_C_CloseAllSessions ~, own

#define BRIDGE_SECOND(a, b, ...) b
#define BRIDGE_SECOND_OF(...) BRIDGE_SECOND(__VA_ARGS__)
#define BRIDGE_ROUTE_OF(row) BRIDGE_ROUTE_PASTE(row)
#define BRIDGE_ROUTE_PASTE(guard, shared) guard##_##shared
#define BRIDGE_ROUTE(name) BRIDGE_SECOND_OF(BRIDGE_OWN_##name, BRIDGE_ROUTE_OF(ROUTE_##name), ~)

#define DEFINE_own(name, parameters, arguments)

// An entry point: its own way, a function of its own, which prints the
// trace line and runs the body, and the exported function that goes there
// or to the harness (ENTRY_POINT).
#define BRIDGE_ENTRY(name, parameters, arguments, ...)  \
    namespace {                                         \
    [[gnu::noinline]] CK_RV plainly_##name parameters { \
        debug_trace(#name "()");                        \
        __VA_ARGS__                                     \
    }                                                   \
    }                                                   \
    ENTRY_POINT(name, parameters, arguments)

#define DEFINE_library_untouched(name, parameters, arguments)                                  \
    BRIDGE_ENTRY(name, parameters, arguments,                                                  \
                 return on_library([&](TokenState& token) { return served::name(token WITH_ALL arguments); });)

#define DEFINE_slot_untouched(name, parameters, arguments)                                          \
    BRIDGE_ENTRY(name, parameters, arguments,                                                       \
                 return on_slot(FIRST_ITEM arguments,                                               \
                                [&](TokenState& token) { return served::name(token WITH_REST arguments); });)

// A call on a session: under its own lock, and the token lock too when it
// changes what all sessions share.
#define DEFINE_ON_SESSION(pattern, name, parameters, arguments)                                         \
    BRIDGE_ENTRY(name, parameters, arguments,                                                          \
                 return pattern(FIRST_ITEM arguments, [&](TokenState& token, BridgeSession& session) { \
                     return served::name(token, session.record WITH_REST arguments);                   \
                 });)
#define DEFINE_session_untouched(name, parameters, arguments) DEFINE_ON_SESSION(on_session, name, parameters, arguments)
#define DEFINE_session_changed(name, parameters, arguments) \
    DEFINE_ON_SESSION(on_session_and_token, name, parameters, arguments)

#define CK_FUNCTION(name, parameters, arguments) \
    ROUTE_PASTE_OF(DEFINE_, BRIDGE_ROUTE(name))(name, parameters, arguments)
#include "cryptoki_functions.h"
#undef CK_FUNCTION
