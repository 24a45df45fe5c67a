// What the bridge may reach of the token, and nothing else: the token's
// calls without their trace line, the trace printer, the hand-out of a
// function list, the operation record of a session, and the checks the
// token makes of a session request.
#pragma once

#include "cryptoki.h"
#include "frame/function_list.h"
#include "frame/operation_state.h"
#include "frame/trace.h"
#include "frame/untraced_calls.h"
#include "session/session.h"
