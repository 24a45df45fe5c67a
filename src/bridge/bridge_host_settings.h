// Everything C_Initialize reads from the environment for the bridge, read
// whole before any of it is used, so that a refused value leaves nothing
// partly applied:
//
//   QUORBELLANE_BRIDGE            the host settings' words (bridge_settings.h)
//   QUORBELLANE_BRIDGE_FAULTS     the fault rules (bridge_fault_rules.h)
//   QUORBELLANE_BRIDGE_LOG        the call log's file
//   QUORBELLANE_BRIDGE_LOG_TIMES  on (the default) or off: the calls'
//                                 durations in the log
#pragma once

#include "bridge/bridge_fault_rules.h"
#include "bridge/bridge_log_file.h"
#include "bridge/bridge_settings.h"

// LOG_PATH_LIMIT bounds the length of the log file's name.
constexpr size_t LOG_PATH_LIMIT = 4095;

struct LogSetting {
    bool wanted;
    bool times;
    char path[LOG_PATH_LIMIT + 1];
    size_t pathLength;
};

struct HostSettings {
    BridgeSettings bridge;
    FaultRules faults;
    LogSetting log;
};

// read_host_settings reads the four variables into `out` and gives true,
// or gives false with `error` naming the first value that is refused (in
// the order above). A set QUORBELLANE_BRIDGE_LOG must name a file: it may
// not be empty nor longer than LOG_PATH_LIMIT bytes. Nothing outside `out`
// changes, and the log is not opened yet.
[[nodiscard]] bool read_host_settings(HostSettings& out, SettingError& error);

// open_log_of opens the log that `settings` names, if any, into `file`;
// false with `error` when it cannot be opened.
[[nodiscard]] bool open_log_of(const HostSettings& settings, LogFile& file, SettingError& error);
