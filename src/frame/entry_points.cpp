// The 68 exported entry points. Every one has the same shape: its trace
// line, then the token's call of the same name, which opens with its guard.
#include "cryptoki.h"
#include "frame/trace.h"
#include "frame/untraced_calls.h"

#define CK_FUNCTION(name, parameters, arguments) \
    CK_RV CK_CALL name parameters {              \
        debug_trace(#name "()");                 \
        return untraced::name arguments;         \
    }
#include "cryptoki_functions.h"
#undef CK_FUNCTION
