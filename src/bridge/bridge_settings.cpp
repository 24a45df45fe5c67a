#include "bridge/bridge_settings.h"

// The message of a long value says the bound in words.
static_assert(BRIDGE_SETTINGS_LIMIT == 256);

namespace {

struct SettingWord {
    std::string_view word;
    bool BridgeSettings::*setting;
};

constexpr SettingWord SettingWords[] = {
    {"rw-sessions", &BridgeSettings::rwSessions},
    {"plain-labels", &BridgeSettings::plainLabels},
};

constexpr const char* Variable = "QUORBELLANE_BRIDGE";
constexpr const char* Accepted = "the words are rw-sessions and plain-labels, separated by commas without spaces";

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

}  // namespace

bool parse_bridge_settings(std::string_view value, BridgeSettings& out, SettingError& error) {
    out = {};
    if (value.size() > BRIDGE_SETTINGS_LIMIT) {
        error = {Variable, nullptr, 0, 0, "the value is longer than the 256 bytes it may be", nullptr, {}, Accepted};
        return false;
    }
    const bool read = read_list(value, [&](std::string_view word, size_t offset, unsigned number) {
        if (turn_on(word, out)) return true;
        error = {Variable, "word", number, offset, word.empty() ? "empty word" : "unknown word", nullptr, word,
                 Accepted};
        return false;
    });
    if (!read) out = {};
    return read;
}

void use_bridge_settings(const BridgeSettings& chosen) { settings = chosen; }

const BridgeSettings& bridge_settings() { return settings; }
