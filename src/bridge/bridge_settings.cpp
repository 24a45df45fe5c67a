#include "bridge/bridge_settings.h"

#include <cstdlib>
#include <string_view>

namespace {

struct SettingWord {
    std::string_view word;
    bool BridgeSettings::*setting;
};

constexpr SettingWord SettingWords[] = {
    {"rw-sessions", &BridgeSettings::rwSessions},
    {"plain-labels", &BridgeSettings::plainLabels},
};

constinit BridgeSettings settings = {};

// A misspelt word must not leave a host running without the setting it
// asked for, so anything but an exact word refuses the whole list.
bool turn_on(std::string_view word, BridgeSettings& out) {
    for (const SettingWord& known : SettingWords) {
        if (word == known.word) {
            out.*known.setting = true;
            return true;
        }
    }
    return false;
}

bool parse_settings(std::string_view list, BridgeSettings& out) {
    if (list.empty()) return true;
    while (true) {
        const size_t comma = list.find(',');
        if (!turn_on(list.substr(0, comma), out)) return false;
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

CK_RV bridge_read_settings() {
    settings = {};
    const char* list = std::getenv("QUORBELLANE_BRIDGE");
    if (list == nullptr) return CKR_OK;
    BridgeSettings read = {};
    if (!parse_settings(list, read)) return CKR_GENERAL_ERROR;
    settings = read;
    return CKR_OK;
}

const BridgeSettings& bridge_settings() { return settings; }
