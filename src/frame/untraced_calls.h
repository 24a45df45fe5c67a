// The token's 68 calls without their trace line: each is the call of its
// name from its guard on (the exported entry points in entry_points.cpp
// print the trace line and then make one of these calls). The bridge serves
// the same token through them, tracing on its own.
#pragma once

#include "cryptoki.h"

namespace untraced {

#define CK_FUNCTION(name, parameters, arguments) [[nodiscard]] CK_RV name parameters;
#include "cryptoki_functions.h"
#undef CK_FUNCTION

}  // namespace untraced
