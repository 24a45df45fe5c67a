// The bridge's token room: the token's shared state as the bridge serves it
// (state/token_state.h says who may change what, and under which lock), and
// the token lock, which orders the calls that change that state with each
// other and with the calls that read the counts or the PIN's counter. Calls
// that read only the login state read it once, without the lock.
#pragma once

#include "bridge/bridge_locks.h"
#include "entry/token_interface.h"

extern TokenState bridgeToken;
extern BridgeLock tokenLock;

[[nodiscard]] inline TokenState& bridge_token() { return bridgeToken; }
[[nodiscard]] inline BridgeLock& token_lock() { return tokenLock; }
