#include "bridge/bridge_room.h"

constinit TokenState bridgeToken = token_at_load();
constinit BridgeLock tokenLock = BRIDGE_LOCK_INITIALIZER;
