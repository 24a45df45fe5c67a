// What the bridge may reach of the token, and nothing else: the token's
// calls without their trace line, the trace printer, the hand-out of a
// function list, the rule of what asks for locking, the operation record of
// a session, the checks the token makes of a session request, and the two
// object calls that show labels without their terminating zero.
#pragma once

#include "cryptoki.h"
#include "frame/function_list.h"
#include "frame/initialize_args.h"
#include "frame/operation_state.h"
#include "frame/trace.h"
#include "frame/untraced_calls.h"
#include "objects/plain_label_calls.h"
#include "session/session.h"
