// The token module's records: its shared state and the record of its one
// session, with static storage. They hold their load values until
// C_Initialize; nothing survives an unload of the library. Only the
// module's entry points (entry_points.cpp) hand them to the calls; the
// bridge keeps records of its own.
#pragma once

#include "state/session_record.h"
#include "state/token_state.h"

extern TokenState moduleToken;
extern SessionRecord moduleSession;
