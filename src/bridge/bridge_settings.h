// The bridge's host settings: opt-in changes for hosts that the token's own
// answers shut out, read from the environment at C_Initialize.
#pragma once

#include "cryptoki.h"

struct BridgeSettings {
    // Sessions may be opened with CKF_RW_SESSION; they show the read/write
    // states. Every call that would write is still refused by the token.
    bool rwSessions;
    // CKA_LABEL is read without its terminating zero and matched with or
    // without it.
    bool plainLabels;
};

// bridge_read_settings reads QUORBELLANE_BRIDGE: a comma-separated list of
// the words rw-sessions and plain-labels, each exactly so (lower case, no
// spaces), in any order, a word given twice counting once. Without the
// variable, or with it empty, every setting is off. An unknown word, an
// empty word (a leading, trailing or doubled comma) or a space anywhere
// turns every setting off and answers CKR_GENERAL_ERROR; otherwise CKR_OK.
// Called by C_Initialize alone, with no other call inside the bridge.
[[nodiscard]] CK_RV bridge_read_settings();

// bridge_settings gives the settings of the current initialisation.
[[nodiscard]] const BridgeSettings& bridge_settings();
