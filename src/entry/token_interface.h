// What the bridge may reach of the token, and nothing else: the calls the
// token serves from their guard on, with the records they are given, and
// their routes; the records themselves; the trace printer; the hand-out of
// a function list; the rules of initialising and finalising, and of what
// asks for locking; and the rules of opening and closing a session's record.
// The bridge keeps records of its own and never touches the module's.
#pragma once

#include "cryptoki.h"
#include "entry/function_list.h"
#include "entry/initialize_args.h"
#include "entry/library.h"
#include "session/session.h"
#include "state/call_routes.h"
#include "state/served_calls.h"
#include "state/session_record.h"
#include "state/token_state.h"
#include "state/trace.h"
