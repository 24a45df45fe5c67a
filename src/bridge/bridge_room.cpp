#include "bridge/bridge_room.h"

namespace {

constinit TokenState token = token_at_load();
constinit BridgeLock tokenLock = BRIDGE_LOCK_INITIALIZER;

}  // namespace

TokenState& bridge_token() { return token; }

BridgeLock& token_lock() { return tokenLock; }
