// The bridge's other entry points, one for every function of the list that
// bridge_entry.cpp does not answer itself. Each prints the token's trace
// line, takes the bridge's lock and makes the token's call; a call on a
// session is made with the token handle that serves the bridge session,
// after the bridge has put that session's operation record into the token.
#include <string_view>

#include "bridge/bridge_lock.h"
#include "bridge/bridge_sessions.h"
#include "frame/token_interface.h"

namespace {

// A call names a session when its first parameter is the session handle.
constexpr bool names_session(std::string_view parameters) {
    return parameters.starts_with("(CK_SESSION_HANDLE hSession");
}

template <bool OnSession, typename First, typename... Rest>
CK_RV forward(CK_RV (*call)(First, Rest...), First first, Rest... rest) {
    return under_lock([&] {
        if constexpr (OnSession) first = token_handle_for(first);
        return call(first, rest...);
    });
}

}  // namespace

// The functions that bridge_entry.cpp and bridge_label_calls.cpp define:
// BRIDGE_OWN_<name> expands to a marker that ROUTE(name) finds; every other
// name is forwarded.
#define BRIDGE_OWN_C_GetFunctionList ~, own
#define BRIDGE_OWN_C_Initialize ~, own
#define BRIDGE_OWN_C_Finalize ~, own
#define BRIDGE_OWN_C_WaitForSlotEvent ~, own
#define BRIDGE_OWN_C_OpenSession ~, own
#define BRIDGE_OWN_C_CloseSession ~, own
#define BRIDGE_OWN_C_CloseAllSessions ~, own
#define BRIDGE_OWN_C_GetSessionInfo ~, own
#define BRIDGE_OWN_C_GetTokenInfo ~, own
#define BRIDGE_OWN_C_GetAttributeValue ~, own
#define BRIDGE_OWN_C_FindObjectsInit ~, own

#define SECOND(a, b, ...) b
#define SECOND_OF(...) SECOND(__VA_ARGS__)
#define ROUTE(name) SECOND_OF(BRIDGE_OWN_##name, forwarded, ~)
#define PASTE(a, b) a##b
#define PASTE_OF(a, b) PASTE(a, b)
#define UNPACK(...) __VA_ARGS__

#define DEFINE_own(name, parameters, arguments)
#define DEFINE_forwarded(name, parameters, arguments)                                       \
    CK_RV CK_CALL name parameters {                                                        \
        debug_trace(#name "()");                                                           \
        return forward<names_session(#parameters)>(untraced::name, UNPACK arguments);      \
    }

#define CK_FUNCTION(name, parameters, arguments) PASTE_OF(DEFINE_, ROUTE(name))(name, parameters, arguments)
#include "cryptoki_functions.h"
#undef CK_FUNCTION
