// The bridge's host settings: opt-in changes for hosts that the token's own
// answers shut out, QUORBELLANE_BRIDGE, read at C_Initialize with the other
// host settings (bridge_host_settings.h).
#pragma once

#include <string_view>

#include "bridge/bridge_setting_text.h"
#include "cryptoki.h"

struct BridgeSettings {
    // Sessions may be opened with CKF_RW_SESSION; they show the read/write
    // states. Every call that would write is still refused by the token.
    bool rwSessions;
    // CKA_LABEL is read without its terminating zero and matched with or
    // without it.
    bool plainLabels;
};

// BRIDGE_SETTINGS_LIMIT bounds the length of QUORBELLANE_BRIDGE's value.
constexpr size_t BRIDGE_SETTINGS_LIMIT = 256;

// parse_bridge_settings reads a value of QUORBELLANE_BRIDGE: a
// comma-separated list of the words rw-sessions and plain-labels, each
// exactly so (lower case, no spaces), in any order, a word given twice
// counting once; the empty value turns every setting off. It sets `out`
// and gives true, or gives false with `error` saying what is wrong: an
// unknown word, an empty word (a leading, trailing or doubled comma), a
// space anywhere, a value longer than BRIDGE_SETTINGS_LIMIT.
[[nodiscard]] bool parse_bridge_settings(std::string_view value, BridgeSettings& out, SettingError& error);

// use_bridge_settings puts settings in force; C_Initialize alone calls it,
// with every call shut out. bridge_settings gives those in force.
void use_bridge_settings(const BridgeSettings& settings);
[[nodiscard]] const BridgeSettings& bridge_settings();
