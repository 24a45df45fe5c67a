#include "bridge/bridge_host_settings.h"

#include <cstdlib>
#include <cstring>

// The message of a long name says the bound in words.
static_assert(LOG_PATH_LIMIT == 4095);

namespace {

constexpr const char* LogVariable = "QUORBELLANE_BRIDGE_LOG";
constexpr const char* TimesVariable = "QUORBELLANE_BRIDGE_LOG_TIMES";
constexpr const char* LogAccepted = "name a file that can be created or appended to, or leave the variable unset";

// The value of a variable, or an empty view with `set` false.
std::string_view variable(const char* name, bool& set) {
    const char* value = std::getenv(name);
    set = value != nullptr;
    return set ? std::string_view(value) : std::string_view();
}

bool read_log_setting(LogSetting& out, SettingError& error) {
    bool set = false;
    const std::string_view times = variable(TimesVariable, set);
    out.times = true;
    if (set) {
        if (times == "off") {
            out.times = false;
        } else if (times != "on") {
            error = {TimesVariable, nullptr, 0, 0, times.empty() ? "the value is empty" : "not on or off:", nullptr,
                     times, "on or off"};
            return false;
        }
    }
    const std::string_view path = variable(LogVariable, out.wanted);
    if (!out.wanted) return true;
    if (path.empty()) {
        error = {LogVariable, nullptr, 0, 0, "the value is empty", nullptr, {}, LogAccepted};
        return false;
    }
    if (path.size() > LOG_PATH_LIMIT) {
        error = {LogVariable, nullptr, 0, 0, "the value is longer than the 4095 bytes a file name may be", nullptr,
                 path, LogAccepted};
        return false;
    }
    std::memcpy(out.path, path.data(), path.size());
    out.path[path.size()] = 0;
    out.pathLength = path.size();
    return true;
}

}  // namespace

bool read_host_settings(HostSettings& out, SettingError& error) {
    bool set = false;
    if (!parse_bridge_settings(variable("QUORBELLANE_BRIDGE", set), out.bridge, error)) return false;
    if (!parse_fault_rules(variable("QUORBELLANE_BRIDGE_FAULTS", set), out.faults, error)) return false;
    return read_log_setting(out.log, error);
}

bool open_log_of(const HostSettings& settings, LogFile& file, SettingError& error) {
    file = LOG_FILE_CLOSED;
    if (!settings.log.wanted) return true;
    const char* reason = nullptr;
    if (open_log_file(settings.log.path, file, reason)) return true;
    error = {LogVariable, nullptr, 0, 0, "cannot open the file to append (%s):", reason,
             std::string_view(settings.log.path, settings.log.pathLength), LogAccepted};
    return false;
}
